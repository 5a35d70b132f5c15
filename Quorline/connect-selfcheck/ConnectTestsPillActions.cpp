// What the pill's buttons do to the live session, what they save, and that
// the pill never reaches the wire.
#include <QStringList>
#include <algorithm>

#include "connect-selfcheck/ConnectTestsPillRig.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect-sessions/SessionEventMapper.h"
#include "connect/ConnectRecords.h"

namespace ConnectTestsPill {

namespace {
QString numbers(const std::vector<double>& list) {
    QStringList out;
    for (double v : list) out << QString::number(v);
    return "[" + out.join(", ") + "]";
}
// The log entry expected for a seek to this sentence, counted from 0. The index is not checked, so
// callers must know that the sentence exists.
QString seekTo(const ConnectTestsB::FakePlayback& p, int sentence) {
    return "seek " + QString::number(p.sentences()[static_cast<size_t>(sentence)]->range().location);
}
qsizetype seeks(const ConnectTestsB::FakePlayback& p) {
    return std::count_if(p.calls.begin(), p.calls.end(), [](const QString& c) { return c.startsWith("seek"); });
}
// Searches the connection's whole history, so a test can compare the exact number of states sent
// since it began.
QList<ConnectMessage> statesOf(const std::shared_ptr<ConnectConnection>& connection) {
    QList<ConnectMessage> out;
    for (const ConnectMessage& m : ConnectTestsB::sent(connection, 0))
        if (m.messageType() == QStringLiteral("state")) out << m;
    return out;
}
// An empty list also gives true, which is why both callers check the number of states as well.
bool noneCarryControls(const QList<ConnectMessage>& states) {
    return std::none_of(states.begin(), states.end(),
                        [](const ConnectMessage& m) { return m.member(QStringLiteral("controls")) != nullptr; });
}
}  // namespace

void actions() {
    Rig r;
    const auto owner = ConnectTestsB::conn(1);
    r.b.send(owner, read("x", threeSentences()));
    // Everything below indexes sentences 0 to 2 of the latest playback, so any other split stops
    // the test here. The detail prints the number of sentences found, or -1 when there was no
    // playback at all.
    if (r.b.playbacks().empty() || r.b.playbacks().back()->sentences().size() != 3) {
        check("connect pill: three sentences to read", false, [&] {
            return QString::number(r.b.playbacks().empty() ? -1 : int(r.b.playbacks().back()->sentences().size()));
        });
        return;
    }
    auto& p = *r.b.playbacks().back();
    const auto calls = [&] { return p.calls.join(", "); };
    p.play(p.sentences()[0]->range());

    // Here and below, m marks how many messages the owner already has, so each check sees only
    // what came after it. It must be taken again before every step whose messages are compared.
    qsizetype m = count(owner);
    r.pill->playPause();
    check("connect pill: pause → state{paused}, no ok",
          types(owner, m) == QStringList{"state:paused"} && !p.calls.isEmpty() && p.calls.last() == "pause",
          [&] { return types(owner, m).join(", "); });
    m = count(owner);
    p.playing = true;
    r.pill->playPause();
    check("connect pill: play → state{playing}", types(owner, m) == QStringList{"state:playing"},
          [&] { return types(owner, m).join(", "); });

    m = count(owner);
    r.pill->next();
    // Sentences count from 0, so index 1 is the second one.
    check("connect pill: next → seek to sentence 2's start", p.calls.last() == seekTo(p, 1), calls);
    const TextRange second = p.sentences()[1]->range();
    // The sentence callback is raised by hand, standing for the voice reaching sentence 2. As m
    // was taken before next(), the check after it also proves that the seek itself sent no
    // message.
    p.onSentence(second);
    // A sentence's range may include surrounding space, while the start sent to the client is that
    // of the trimmed range. When trimming leaves nothing, the message must have no start at all.
    const auto trimmed = SessionEventMapper::trimmed(second, threeSentences());
    const auto lastMessage = ConnectTestsB::last(owner);
    const auto start = lastMessage ? lastMessage->integer("start") : std::nullopt;
    check("connect pill: next → the owner gets sentence, nothing else",
          types(owner, m) == QStringList{"sentence"} &&
              (trimmed ? start == std::optional<qint64>(trimmed->location) : !start.has_value()),
          [&] { return types(owner, m).join(", "); });
    check("connect pill: the pill follows the sentence", r.pill->model() && r.pill->model()->sentence == 1);

    r.pill->previous();
    check("connect pill: previous → seek to the first sentence", p.calls.last() == seekTo(p, 0), calls);
    p.onSentence(p.sentences()[0]->range());
    // A restart logs the same "seek" text as the step back just before it, so looking at the last
    // call alone would pass even if nothing happened. The count must grow by exactly one.
    const qsizetype seeksBefore = seeks(p);
    r.pill->previous();
    check("connect pill: previous at the first sentence restarts it",
          seeks(p) == seeksBefore + 1 && p.calls.last() == seekTo(p, 0) && p.currentSentenceIndex() == 0, calls);

    // Walks from the first sentence to the third, with the callback moving the current position
    // after each seek.
    r.pill->next();
    p.onSentence(p.sentences()[1]->range());
    r.pill->next();
    p.onSentence(p.sentences()[2]->range());
    // Counts every call and not only seeks, so a stop or pause would be caught too. The session
    // must also still be active: next at the end does not finish the reading.
    const qsizetype callsBefore = p.calls.size();
    r.pill->next();
    check("connect pill: next on the last sentence does nothing",
          p.calls.size() == callsBefore && r.b.router->activeSession != nullptr, calls);

    m = count(owner);
    // 10.0 comes back as the upper limit 4.0, 0.01 as the lower limit 0.25, and 1.5 passes
    // unchanged. Keep 1.5 last, because the checks on the pill's rate and on the next reading's
    // speed rely on it.
    for (double rate : {10.0, 0.01, 1.5}) r.pill->setRate(rate);
    std::vector<double> rates;
    // A rate message without a number becomes -1, so it shows up as a mismatch instead of being
    // skipped.
    for (const ConnectMessage& msg : ConnectTestsB::sent(owner, m))
        if (msg.messageType() == QStringLiteral("rate")) rates.push_back(msg.number("rate").value_or(-1));
    check("connect pill: speed → rate events, clamped to limits",
          rates == std::vector<double>{4.0, 0.25, 1.5} && types(owner, m) == QStringList{"rate", "rate", "rate"},
          [&] { return numbers(rates); });
    check("connect pill: the pill shows the new rate", r.pill->model() && r.pill->model()->rate == 1.5);
    check("connect pill: speed: each pick is saved as the default, clamped",
          r.b.host->savedSpeeds == std::vector<double>{4.0, 0.25, 1.5}, [&] { return numbers(r.b.host->savedSpeeds); });
    // The rate of 2 arrives from the client here, not from the pill, so the saved list must still
    // hold just the three earlier picks.
    r.b.send(owner, ConnectMessage({{"type", "setRate"}, {"id", 90}, {"sessionId", "x"}, {"rate", 2}}));
    check("connect pill: speed: a client's setRate is not saved",
          r.b.host->savedSpeeds == std::vector<double>{4.0, 0.25, 1.5}, [&] { return numbers(r.b.host->savedSpeeds); });

    // Taken after the client's setRate, so that whatever it sent back is not counted with the
    // stop.
    m = count(owner);
    r.pill->stop();
    const auto ended = ConnectTestsB::last(owner);
    check("connect pill: stop → ended{stopped}",
          types(owner, m) == QStringList{"ended"} && ended && ended->string("reason") == QStringLiteral("stopped") &&
              !ended->member("by"),
          [&] { return types(owner, m).join(", "); });
    check("connect pill: stop → no active session", !r.b.router->activeSession);
    // All four controls are tried on the ended session. The owner's count may be only m + 1, the
    // single ended message, and three saved speeds show that setRate(2) stored nothing.
    r.pill->playPause();
    r.pill->next();
    r.pill->setRate(2);
    r.pill->stop();
    check("connect pill: controls after the end send nothing", count(owner) == m + 1 && r.b.host->savedSpeeds.size() == 3);
    // Runs whatever the stop left scheduled, so the display is checked after any delayed hiding
    // without a real wait.
    r.timers->fire();
    check("connect pill: stop → the pill goes", !r.display->visible);

    const auto next = ConnectTestsB::conn(2);
    // This second reading uses the same rig and gives no rate, so it must start at 1.5, the last
    // speed saved by the pill, and not at the client's 2.
    r.b.send(next, read("y", "Hello again."));
    check("connect pill: speed: the next read, with no rate of its own, starts at the pill's saved speed",
          r.b.router->activeSession && r.b.router->activeSession->rate == 1.5, [&] {
              return QString::number(r.b.router->activeSession ? r.b.router->activeSession->rate : -1.0);
          });
    m = count(next);
    r.pill->stop();
    check("connect pill: a fresh session is stoppable from its own pill", types(next, m) == QStringList{"ended"},
          [&] { return types(next, m).join(", "); });

    // A pill whose session is no longer the router's active one controls nothing.
    Rig other;
    const auto first = ConnectTestsB::conn(5);
    other.b.send(first, read("z1", threeSentences()));
    const auto stale = other.b.router->activeSession;
    // Clears the router's pointer directly without ending the session, so the pill was following
    // z1 but the router now has no active session. The session is put back at the end of the test.
    other.b.router->activeSession = nullptr;
    const qsizetype before = count(first);
    other.pill->playPause();
    other.pill->setRate(2);
    other.pill->stop();
    // Sending nothing is not enough: no speed may be saved and no voice choices offered either.
    check("connect pill: a pill not following the active session does nothing",
          count(first) == before && other.b.host->savedSpeeds.empty() && !other.pill->voiceChoices(),
          [&] { return types(first, before).join(", "); });
    other.b.router->activeSession = stale;
}

void noControlsFlag() {
    const auto& caps = ConnectLimits::serverCapabilities();
    check("connect pill: no controls: not a server capability",
          std::find(caps.begin(), caps.end(), QStringLiteral("controls")) == caps.end());
    Rig r;
    const auto c1 = ConnectTestsB::conn(1);
    // Carries an id, unlike the messages read() builds, because this test expects an ok reply
    // ahead of the first state.
    r.b.send(c1, ConnectMessage({{"type", "read"}, {"id", 1}, {"sessionId", "c1"}, {"text", threeSentences()}}));
    if (r.b.playbacks().empty()) {
        check("connect pill: no controls: a playback", false);
        return;
    }
    auto& p = *r.b.playbacks().back();
    p.play(p.sentences()[0]->range());
    // Pauses the session directly and not through the pill, which adds a third state to the
    // history.
    r.b.router->activeSession->pause();
    const QStringList all = types(c1, 0);
    check("connect pill: no controls: ok then state{loading}",
          all.size() >= 2 && all[0] == "ok" && all[1] == "state:loading", [&] { return all.join(", "); });
    // Loading, playing and paused make the three states. The exact count keeps the check from
    // passing on an empty list.
    const auto states1 = statesOf(c1);
    check("connect pill: no controls: setting on → no state carries controls",
          states1.size() == 3 && noneCarryControls(states1), [&] { return ConnectTestsB::printedList(states1); });

    Rig off;
    // Switched off before the read arrives, so the whole reading runs with the setting off. With
    // no pause here, two states are expected: loading and playing.
    off.enabled->on = false;
    const auto c2 = ConnectTestsB::conn(2);
    off.b.send(c2, read("c2", threeSentences()));
    if (!off.b.playbacks().empty()) {
        auto& q = *off.b.playbacks().back();
        q.play(q.sentences()[0]->range());
    }
    const auto states2 = statesOf(c2);
    check("connect pill: no controls: setting off → no state carries controls",
          states2.size() == 2 && noneCarryControls(states2), [&] { return ConnectTestsB::printedList(states2); });

    qsizetype m = count(c1);
    // The flag is a plain bool that notifies nobody, so settingsChanged() has to be called after
    // each change for the pill to look at it again.
    r.enabled->on = false;
    r.pill->settingsChanged();
    check("connect pill: no controls: setting off mid-session → pill hidden, nothing sent",
          !r.display->visible && count(c1) == m, [&] { return types(c1, m).join(", "); });
    p.playing = true;
    r.b.router->activeSession->resume();
    // Taken after the resume, so that the state it sends is not blamed on the setting.
    m = count(c1);
    r.enabled->on = true;
    r.pill->settingsChanged();
    check("connect pill: no controls: setting on mid-session → pill shown, nothing sent",
          r.display->visible && count(c1) == m, [&] { return types(c1, m).join(", "); });
}

}  // namespace ConnectTestsPill
