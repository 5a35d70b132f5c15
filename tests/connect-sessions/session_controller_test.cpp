// The session controller's decisions that the built-in suite does not pin:
// sentence skips up to the last sentence, errors told apart by their kind
// rather than their localised text, voice changes and the review count.
#include <gtest/gtest.h>

#include "connect-selfcheck/ConnectTestsBRig.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect/ConnectConnection.h"
#include "connect-sessions/ConnectRouter.h"

using namespace ConnectTestsB;

namespace {

// The sentences start at 0, 13 and 26, and the text is 40 units long, so offset 39 is its final
// full stop.
const QString kThree = QStringLiteral("One is here. Two is here. Three is here.");

// A reading already under way on a fake playback. Tests drive the controller through the router or
// the playback's callbacks, then look at the calls the playback recorded and the messages the
// owner was sent.
struct Started {
    Rig rig;
    std::shared_ptr<ConnectConnection> owner = conn(1);
    std::shared_ptr<FakePlayback> playback;
    std::shared_ptr<ConnectSessionController> session;

    explicit Started(const QString& text = kThree) {
        // The read has to go first: the playback and the active session picked up below exist only
        // once the router has handled it.
        rig.send(owner, ConnectMessage{{"type", "read"}, {"sessionId", "s"}, {"text", text}});
        playback = rig.playbacks().back();
        session = rig.router->activeSession;
    }
    // Looks at the newest message alone; nullopt means that there is no message yet or that it has
    // no such string.
    std::optional<QString> lastOf(const char* key) const {
        const auto m = last(owner);
        return m ? m->string(QString::fromLatin1(key)) : std::nullopt;
    }
};

}  // namespace

TEST(SessionController, SkipsReachTheLastSentenceButNotPastIt) {
    struct Case {
        int current;
        int by;
        std::optional<QString> seek;  // the playback call, none when nothing happens
    };
    // Sentences start at 0, 13 and 26.
    const std::vector<Case> cases = {
        {0, 1, "seek 13"}, {1, 1, "seek 26"}, {0, 2, "seek 26"}, {2, 1, std::nullopt},
        {1, 2, std::nullopt}, {2, -1, "seek 13"}, {1, -5, "seek 0"}, {7, -1, "seek 13"},
    };
    for (const Case& c : cases) {
        Started s;
        ASSERT_EQ(s.playback->sentences().size(), 3u);
        s.playback->currentIndex = c.current;
        // Starting the reading has already made calls, so only those added by the skip are
        // compared.
        const qsizetype before = s.playback->calls.size();
        s.rig.router->skipActiveSentence(c.by);
        const QStringList made = s.playback->calls.mid(before);
        if (c.seek) EXPECT_EQ(made, QStringList{*c.seek}) << "at " << c.current << " by " << c.by;
        else EXPECT_TRUE(made.isEmpty()) << "at " << c.current << " by " << c.by << ": " << made.join(", ").toStdString();
    }
}

TEST(SessionController, AnErrorEndsTheSessionByItsKindWhateverItsText) {
    const QString englishSkip = QString::fromUtf8("Some text is in a language you have not added — skipped.");
    const QString spanishSkip = QString::fromUtf8("Se omitió texto en un idioma que no has añadido.");
    struct Case {
        QString message;
        PlaybackError kind;
        bool engineDown;
        std::optional<QString> code;  // none: the session reads on
    };
    // The same English text appears with two kinds and ends the session under one of them, so the
    // text cannot be what decides. The last two rows show that the code follows `engineDown` and
    // not the kind: a kind of engineUnavailable with the engine up is still reported as
    // "engineError".
    const std::vector<Case> cases = {
        {spanishSkip, PlaybackError::skippedLanguage, false, std::nullopt},
        {englishSkip, PlaybackError::skippedLanguage, true, std::nullopt},
        {englishSkip, PlaybackError::synthesisFailed, false, "engineError"},
        {"boom", PlaybackError::synthesisFailed, true, "engineUnavailable"},
        {"x", PlaybackError::engineUnavailable, false, "engineError"},
    };
    for (const Case& c : cases) {
        Started s;
        // Replaced after the session has started, so the controller must ask at the time of the
        // error.
        s.session->engineDown = [down = c.engineDown] { return down; };
        s.playback->onError(c.message, c.kind);
        if (!c.code) {
            EXPECT_EQ(s.rig.router->activeSession, s.session) << c.message.toStdString();
            EXPECT_EQ(s.session->phase(), SessionPhase::loading);
            continue;
        }
        const auto& all = s.owner->sentForTests();
        // The error comes just before the closing "ended" message, so the code is in the last
        // message but one and the reason is in the last.
        ASSERT_GE(all.size(), 2);
        EXPECT_EQ(all[all.size() - 2].string(QStringLiteral("code")), *c.code);
        EXPECT_EQ(s.lastOf("reason"), QStringLiteral("error"));
        EXPECT_FALSE(s.rig.router->activeSession);
        // Playback is stopped before its audio is deleted; the other way round, files would go
        // while they could still be playing.
        EXPECT_EQ(s.playback->calls.mid(s.playback->calls.size() - 2), (QStringList{"stop", "deleteAudio"}));
    }
}

TEST(SessionController, SetVoiceReplacesTheSameLanguageOrItsFamilyAndReportsChanges) {
    Started s;
    // Neither entry is en-US, so the first change below has to find en-GB through the shared
    // language "en".
    s.playback->languageList = {{"en-GB", Provider::kokoro, "bf_emma"}, {"ko-KR", Provider::supertonic, "st_ko_F3"}};
    const LanguagePref american{"en-US", Provider::kokoro, "af_heart"};
    // The new voice takes the place of en-GB at the front and the Korean entry stays, and the
    // playback is given the whole list in one call.
    EXPECT_TRUE(s.session->setVoice(american));
    EXPECT_EQ(s.playback->languageList.front(), american);
    EXPECT_EQ(s.playback->calls.last(), QStringLiteral("languages en-US=af_heart,ko-KR=st_ko_F3"));
    EXPECT_FALSE(s.session->setVoice(american));  // nothing changed
    EXPECT_EQ(s.session->voiceLanguage(), american);
    const LanguagePref french{"fr-FR", Provider::kokoro, "ff_siwis"};
    // The list has no French entry to replace, and the new voice ends up last.
    EXPECT_TRUE(s.session->setVoice(french));
    EXPECT_EQ(s.playback->languageList.back(), french);
}

TEST(SessionController, OnlyASeekPastACompleteTextCountsForTheReviewPrompt) {
    int successes = 0;
    // This hook is static, so all sessions share it, and it refers to a local variable. It must be
    // cleared before the test returns.
    ConnectSessionController::noteReviewSuccess = [&successes] { ++successes; };
    {
        Started finished;
        finished.playback->onFinish();
        EXPECT_EQ(finished.lastOf("reason"), QStringLiteral("finished"));
    }
    EXPECT_EQ(successes, 0);
    {
        Started sought;
        // The fake now reports that the seek found nothing to play. As the text is complete, the
        // controller ends the reading as finished and counts one success; the natural finish above
        // counted none.
        sought.playback->seekResult = false;
        sought.rig.send(sought.owner, ConnectMessage{{"type", "seek"}, {"sessionId", "s"}, {"offset", 39}});
        EXPECT_EQ(sought.lastOf("reason"), QStringLiteral("finished"));
    }
    EXPECT_EQ(successes, 1);
    {
        Started streaming;
        // A second read from the same owner takes over from "s". With `more` set its text is still
        // open, so the same failed seek, here at offset 4, the end of "One.", must neither end the
        // session nor add to the count.
        streaming.rig.send(streaming.owner,
                           ConnectMessage{{"type", "read"}, {"sessionId", "t"}, {"text", "One."}, {"more", true}});
        const auto p = streaming.rig.playbacks().back();
        p->seekResult = false;
        streaming.rig.send(streaming.owner, ConnectMessage{{"type", "seek"}, {"sessionId", "t"}, {"offset", 4}});
        EXPECT_EQ(p->calls.last(), QStringLiteral("skipToEnd"));  // waits for more text instead
        EXPECT_EQ(streaming.rig.router->activeSession->sessionId(), QStringLiteral("t"));
    }
    EXPECT_EQ(successes, 1);
    ConnectSessionController::noteReviewSuccess = nullptr;
}

TEST(SessionController, TheShownVoiceIsDecidedOnTheOpeningTextOnly) {
    const LanguagePref english{"en-US", Provider::kokoro, "af_heart"};
    const LanguagePref korean{"ko-KR", Provider::supertonic, "st_ko_F3"};
    // 60 units repeated 400 times make 24,000, against 52,000 of Korean below. A decision over the
    // whole text would choose Korean in both cases; one on the opening follows the order.
    const QString englishPart = QStringLiteral("This part of the reading is written in plain English words. ").repeated(400);
    const QString koreanPart = QString::fromUtf8("이 부분은 한국어로 쓰여 있는 긴 문장입니다. ").repeated(2000);
    struct Case {
        QString text;
        QString shown;
    };
    // Over 20,000 units of English come first: the Korean after them is never
    // looked at, however much of it there is.
    for (const Case& c : {Case{englishPart + koreanPart, "en-US"}, Case{koreanPart + englishPart, "ko-KR"}}) {
        Started s(c.text);
        // Set before the voice is first asked for, because the answer is worked out on that first
        // call and then kept.
        s.playback->languageList = {english, korean};
        const auto shown = s.session->voiceLanguage();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->code, c.shown);
        EXPECT_EQ(s.session->voiceLanguage(), shown);  // kept once decided
    }
}
