// The session controller as a client sees it: a read handed to the router,
// the events the owner receives, what the playback and the host are told,
// controls, endings, streamed text and the application's own controls.
#include "connect-sessions/ConnectSessionController.h"
#include "connect-sessions/SessionEventMapper.h"
#include "connect-selfcheck/ConnectTestsBRig.h"
#include "connect/ConnectConnection.h"
#include "connect-sessions/ConnectRouter.h"
#include "core/L10n.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace ConnectTestsB {

namespace {

QString typeList(const QList<ConnectMessage>& messages) { return Describe::textList(types(messages)); }

std::optional<QString> member(const std::optional<ConnectMessage>& message, const char* key) {
    if (!message) return std::nullopt;
    return message->string(QString::fromLatin1(key));
}

ConnectMessage msg(std::initializer_list<std::pair<QString, JSONValue>> members) { return ConnectMessage(members); }

}  // namespace

// One rig serves all parts, with a connection for each: c1 for controls, c2 for endings, c3 for
// streamed text, c4 for the application's controls. The fake raises no events by itself, so the
// test calls the playback's callbacks by hand, each behind a test that it is set.
void session() {
    Rig rig;
    const auto c1 = conn(1), c2 = conn(2), c3 = conn(3), c4 = conn(4);

    rig.send(c1, msg({{"type", "read"}, {"id", 1}, {"sessionId", "s"}, {"text", fixture()}}));
    // Everything below dereferences the first playback and the active session, so the test records
    // one failure and leaves if either is missing.
    if (rig.playbacks().empty() || !rig.router->activeSession) {
        check(QStringLiteral("connect: session: read starts a session"), false);
        return;
    }
    const auto first = rig.playbacks().front();
    check(QStringLiteral("connect: session: Reader started at 0 with both sentences"),
          first->startedAt == 0 && first->sentences().size() == 2);
    // The first sentence covers 22 units: 20 for "Revenue reached $5B." and 2 for the line breaks
    // after it. The second starts at 22 and has the other 25 of the 47.
    first->play({0, 22});
    // The word "Revenue": 7 units from offset 0, in sentence 0, as word 0.
    if (first->onTimedWord) first->onTimedWord({0, 7}, 0, 0);
    check(QStringLiteral("connect: session: sentence, playing, word"),
          types(c1->sentForTests()) == QStringList{"ok", "state:loading", "sentence", "state:playing", "word", "progress"},
          [&] { return typeList(c1->sentForTests()); });
    // Compares the whole history, so telling the host twice would fail as well.
    check(QStringLiteral("connect: session: host told it is speaking"), rig.host->speaking == std::vector<bool>{true});
    // Later checks count from here: the seek adds 3 messages, the two pauses 3, the resume 2,
    // hence mark + 3, + 6 and + 8. An added or lost message in one step shifts all the following
    // ones.
    const qsizetype mark = c1->sentForTests().size();

    rig.send(c1, msg({{"type", "seek"}, {"id", 2}, {"sessionId", "s"}, {"offset", 22}}));
    // Stands in for what a real playback would report after the jump: the second sentence, then
    // its first word, "Next". The session was playing and still is, so no state may be announced
    // in between.
    if (first->onSentence) first->onSentence(TextRange{22, 25});
    if (first->onTimedWord) first->onTimedWord({22, 4}, 1, 0);
    const auto seekTypes = sent(c1, mark);
    check(QStringLiteral("connect: session: seek → ok, no paused, no second playing (S23)"),
          types(seekTypes) == QStringList{"ok", "sentence", "word"}, [&] { return typeList(seekTypes); });
    check(QStringLiteral("connect: session: seek reached the Reader"), first->calls.contains("seek 22"));
    rig.send(c1, msg({{"type", "pause"}, {"id", 3}, {"sessionId", "s"}}));
    // A repeated pause is acknowledged but changes nothing, so neither the client nor the host
    // hears of it a second time.
    rig.send(c1, msg({{"type", "pause"}, {"id", 4}, {"sessionId", "s"}}));
    check(QStringLiteral("connect: session: pause → ok, paused; again → ok only"),
          types(sent(c1, mark + 3)) == QStringList{"ok", "state:paused", "ok"}, [&] { return typeList(sent(c1, mark + 3)); });
    check(QStringLiteral("connect: session: host told it stopped speaking"),
          rig.host->speaking == std::vector<bool>{true, false});
    // Marks sound as running, so that the resume is announced as playing. A session that has had
    // no audio yet goes back to loading instead, as the toggle near the end shows.
    first->playing = true;
    rig.send(c1, msg({{"type", "resume"}, {"id", 5}, {"sessionId", "s"}}));
    check(QStringLiteral("connect: session: resume → ok, playing"),
          types(sent(c1, mark + 6)) == QStringList{"ok", "state:playing"}, [&] { return typeList(sent(c1, mark + 6)); });
    rig.send(c1, msg({{"type", "setRate"}, {"id", 6}, {"sessionId", "s"}, {"rate", 100}}));
    // A rate of 100 is accepted and cut to 4.0. Both sides must get the cut value: the client in
    // the rate message and the playback in its speed call.
    check(QStringLiteral("connect: session: setRate clamped and announced (S24)"),
          types(sent(c1, mark + 8)) == QStringList{"ok", "rate"} && last(c1) &&
              last(c1)->number(QStringLiteral("rate")) == 4.0 && first->calls.contains("speed 4.0"));

    const qsizetype stopMark = c1->sentForTests().size();
    // Taken before the stop because the router's own pointer is empty afterwards, and the phase of
    // the ended session is still to be read.
    const auto firstSession = rig.router->activeSession;
    rig.send(c1, msg({{"type", "stop"}, {"id", 7}, {"sessionId", "s"}}));
    // Late callbacks: a word ("year", 4 units at 27), a state and a finish arriving after the
    // stop. None may reach the client, since ended has to be the last message of a session.
    if (first->onTimedWord) first->onTimedWord({27, 4}, 1, 1);
    if (first->onState) first->onState(true);
    if (first->onFinish) first->onFinish();
    check(QStringLiteral("connect: session: stop → ok, ended{stopped}, then nothing (S25)"),
          types(sent(c1, stopMark)) == QStringList{"ok", "ended"} && member(last(c1), "reason") == QStringLiteral("stopped"),
          [&] { return typeList(sent(c1, stopMark)); });
    // The order counts: playback stops first and its audio is deleted after that.
    check(QStringLiteral("connect: session: the Reader stopped and its audio deleted"),
          first->calls.size() >= 2 && first->calls.mid(first->calls.size() - 2) == QStringList{"stop", "deleteAudio"},
          [&] { return Describe::textList(first->calls); });
    check(QStringLiteral("connect: session: no active session after stop"),
          !rig.router->activeSession && firstSession && firstSession->phase() == SessionPhase::ended);
    rig.send(c1, msg({{"type", "pause"}, {"id", 8}, {"sessionId", "s"}}));
    check(QStringLiteral("connect: session: control after ended → noSession"), code(last(c1)) == QStringLiteral("noSession"));

    // Endings.
    rig.send(c2, msg({{"type", "read"}, {"sessionId", "f"}, {"text", "One. Two."}}));
    if (auto p = rig.playbacks().back(); p->onFinish) p->onFinish();
    check(QStringLiteral("connect: session: finish → ended{finished}"), member(last(c2), "reason") == QStringLiteral("finished"));
    rig.send(c2, msg({{"type", "read"}, {"sessionId", "g"}, {"text", "One."}}));
    if (auto p = rig.playbacks().back(); p->onError) p->onError(QStringLiteral("boom"), PlaybackError::synthesisFailed);
    {
        // Keeps the start index from going below 0 when fewer than two messages were sent.
        const auto tail = sent(c2, std::max<qsizetype>(0, c2->sentForTests().size() - 2));
        check(QStringLiteral("connect: session: engine error → error{engineError} then ended{error}"),
              types(tail) == QStringList{"error", "ended"} && code(tail.front()) == QStringLiteral("engineError"));
    }
    rig.send(c2, msg({{"type", "read"}, {"sessionId", "h"}, {"text", "One."}}));
    const auto skipping = rig.playbacks().back();
    // Comes through the same callback as the engine error above, but this kind means that some
    // text was passed over, so the session has to go on.
    if (skipping->onError)
        skipping->onError(L(QString::fromUtf8("Some text is in a language you have not added — skipped.")),
                          PlaybackError::skippedLanguage);
    check(QStringLiteral("connect: session: an undeclared-language skip does not end the session"),
          rig.router->activeSession && rig.router->activeSession->sessionId() == QStringLiteral("h"));
    // The sentences are shared objects, so the controller sees the marks set here. When playback
    // then finishes with nothing spoken, it must end as an error and not as finished.
    for (const SentencePtr& s : skipping->sentences()) s->failed = true;
    if (skipping->onFinish) skipping->onFinish();
    {
        const auto& all = c2->sentForTests();
        check(QStringLiteral("connect: session: every sentence failed → engineError"),
              all.size() >= 2 && code(all[all.size() - 2]) == QStringLiteral("engineError") &&
                  member(all.last(), "reason") == QStringLiteral("error"));
    }
    rig.send(c2, msg({{"type", "read"}, {"sessionId", "k"}, {"text", "One."}}));
    // Makes the fake report that there is nothing left to play from the requested place. Offset 4
    // is the end of the four-character "One.", which is still a valid offset, so the seek gets its
    // ok and the session then finishes.
    rig.playbacks().back()->seekResult = false;
    rig.send(c2, msg({{"type", "seek"}, {"id", 9}, {"sessionId", "k"}, {"offset", 4}}));
    {
        const auto tail = sent(c2, std::max<qsizetype>(0, c2->sentForTests().size() - 2));
        check(QStringLiteral("connect: session: seek to the end → ok, ended{finished}"),
              types(tail) == QStringList{"ok", "ended"} && member(last(c2), "reason") == QStringLiteral("finished"));
    }

    // Streamed text.
    rig.send(c3, msg({{"type", "read"}, {"id", 1}, {"sessionId", "w"}, {"text", "First chunk sentence. Second chunk sta"},
                      {"more", true}}));
    const auto streamed = rig.playbacks().back();
    // "First chunk sentence." is complete and handed over. "Second chunk sta" has no end yet and
    // is kept back until more text comes.
    check(QStringLiteral("connect: session: the Reader expects more"),
          streamed->expectsMore && streamed->sentences().size() == 1);
    if (streamed->onWaitingForText) streamed->onWaitingForText();
    check(QStringLiteral("connect: session: waiting → loading{Waiting for text…}"),
          member(last(c3), "detail") == SessionEventMapper::waitingDetail());
    // The kept part joins the new text to give "Second chunk starts here." and "Final words.",
    // hence extend 2. The last chunk must extend before it finishes, or the playback would be
    // closed without those sentences.
    rig.send(c3, msg({{"type", "append"}, {"id", 2}, {"sessionId", "w"}, {"text", "rts here. Final words."}, {"more", false}}));
    check(QStringLiteral("connect: session: append → ok, extend 2, finishAppending"),
          last(c3) && last(c3)->messageType() == QStringLiteral("ok") && streamed->calls.size() >= 2 &&
              streamed->calls.mid(streamed->calls.size() - 2) == QStringList{"extend 2", "finishAppending"},
          [&] { return Describe::textList(streamed->calls); });
    // The previous append said that nothing more follows, so the error names "more" as the field
    // at fault, although this text is valid.
    rig.send(c3, msg({{"type", "append"}, {"id", 3}, {"sessionId", "w"}, {"text", "More."}, {"more", false}}));
    check(QStringLiteral("connect: session: append after the last chunk → invalidArgument{more}"),
          code(last(c3)) == QStringLiteral("invalidArgument") && member(last(c3), "field") == QStringLiteral("more"));
    // Offset 35 is the start of "starts", the word split between the chunks at 38. Its sentence
    // could not be played before the append completed it.
    rig.send(c3, msg({{"type", "seek"}, {"id", 4}, {"sessionId", "w"}, {"offset", 35}}));
    check(QStringLiteral("connect: session: seek into the appended text is in range"),
          last(c3) && last(c3)->messageType() == QStringLiteral("ok"));

    // The application's own controls.
    rig.send(c4, msg({{"type", "read"}, {"sessionId", "p"}, {"text", "Hello there."}}));
    rig.router->toggleActive();
    check(QStringLiteral("connect: session: toggle while loading → paused"),
          member(last(c4), "state") == QStringLiteral("paused") && rig.playbacks().back()->calls.contains("pause") &&
              rig.router->activePhase() == SessionPhase::paused);
    rig.router->toggleActive();
    // The playback of p never played, so leaving the pause leads back to loading, not to playing.
    check(QStringLiteral("connect: session: toggle while paused, no audio yet → loading"),
          member(last(c4), "state") == QStringLiteral("loading"));
    rig.router->pauseForDictation();
    check(QStringLiteral("connect: session: dictation pauses the session"), rig.router->activePhase() == SessionPhase::paused);
    rig.router->connectionWillClose(c4);
    // The last message is still the paused state caused by dictation, which shows that no ended
    // was sent to the departing owner.
    check(QStringLiteral("connect: session: owner gone → ends silently"),
          !rig.router->activeSession && member(last(c4), "state") == QStringLiteral("paused"));
}

}  // namespace ConnectTestsB
