// Vocabulary terms the speech did not say leave the take's text, and the
// decode without the prompt that shows it is made only for a term the take's
// own decode leaves in doubt: a take that says its term clearly waits for
// one decode, not two.
#include <gtest/gtest.h>

#include "dictation/DictationController.h"
#include "dictation/UnsaidTerms.h"
#include "platform/queues/NotificationCenter.h"
#include "recognition/ScriptedSpeechBackend.h"
#include "selfcheck/UnitTests.h"

namespace {

using Segment = SpeechModelBackend::Segment;

TEST(UnsaidTerms, ATermIsCheckedAgainstADecodeWithoutThePromptOnlyWhenTheTakesDecodeLeavesItInDoubt) {
    const float sure = -0.2f, unsure = UnsaidTerms::sureLogprob - 0.3f;
    struct Case {
        const char* name;
        Segment first;
        std::optional<Segment> plain;  // none: no second decode is made
        const char* lands;
    } cases[] = {
        {"said clearly", ScriptedSpeechBackend::said("Ask Nguyen about it.", sure), std::nullopt,
         "Ask Nguyen about it."},
        {"unsure and not said", ScriptedSpeechBackend::said("Ask Nguyen about it.", unsure),
         ScriptedSpeechBackend::said("Ask about it."), "Ask about it."},
        {"unsure but said in its spoken form", ScriptedSpeechBackend::said("Ask Nguyen about it.", unsure),
         ScriptedSpeechBackend::said("Ask Win about it."), "Ask Nguyen about it."},
        {"the prompt's echo: a sentence of its own", ScriptedSpeechBackend::said("It is ill-disposed. Nguyen.", sure),
         ScriptedSpeechBackend::said("It is ill-disposed."), "It is ill-disposed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* backend = new ScriptedSpeechBackend();
        WhisperEngine whisper(NotificationCenter::shared(), std::unique_ptr<SpeechModelBackend>(backend));
        {
            std::lock_guard g(backend->lock);
            backend->script.decodes.push_back(std::vector<Segment>{c.first});
            if (c.plain) backend->script.decodes.push_back(std::vector<Segment>{*c.plain});
            // Any further decode hears no term.
            backend->script.fallback = std::vector<Segment>{ScriptedSpeechBackend::said("Ask about it.")};
        }
        Prefs prefs;
        prefs.languages = {LanguagePref{QStringLiteral("en"), Provider::apple, QString()}};
        prefs.vocabularyEntries = {VocabEntry{QStringLiteral("Nguyen"), QStringLiteral("Win"), QString()}};
        const auto decoded =
            DictationController::decodeTake(whisper, std::vector<float>(2 * 16000, 0.f), QStringLiteral("en"), prefs,
                                            std::nullopt, std::nullopt, true, std::nullopt);
        EXPECT_EQ(decoded.text.toStdString(), c.lands);
        std::lock_guard g(backend->lock);
        ASSERT_EQ(backend->script.asked.size(), c.plain ? 2u : 1u);
        ASSERT_TRUE(backend->script.asked[0].prompt);
        EXPECT_TRUE(backend->script.asked[0].prompt->contains(QStringLiteral("Nguyen")));
        if (c.plain) {
            EXPECT_FALSE(backend->script.asked[1].prompt) << "the second decode has no prompt";
        }
    }
}

// The check only takes a term away: a recogniser that fails on its decode
// leaves the take with the text it already had, not a failed take.
TEST(UnsaidTerms, AFailedCheckKeepsTheTakesText) {
    auto* backend = new ScriptedSpeechBackend();
    WhisperEngine whisper(NotificationCenter::shared(), std::unique_ptr<SpeechModelBackend>(backend));
    {
        std::lock_guard g(backend->lock);
        backend->script.decodes.push_back(
            std::vector<Segment>{ScriptedSpeechBackend::said("Ask Nguyen about it.", UnsaidTerms::sureLogprob - 0.3f)});
        backend->script.fallback = std::nullopt;  // every later decode fails
    }
    Prefs prefs;
    prefs.languages = {LanguagePref{QStringLiteral("en"), Provider::apple, QString()}};
    prefs.vocabularyEntries = {VocabEntry{QStringLiteral("Nguyen"), QStringLiteral("Win"), QString()}};
    std::optional<DictationController::Decoded> decoded;
    EXPECT_NO_THROW(decoded = DictationController::decodeTake(whisper, std::vector<float>(2 * 16000, 0.f),
                                                              QStringLiteral("en"), prefs, std::nullopt, std::nullopt,
                                                              true, std::nullopt));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text.toStdString(), "Ask Nguyen about it.");
    std::lock_guard g(backend->lock);
    EXPECT_GE(backend->script.asked.size(), 2u) << "the check's decode was never tried";
}

TEST(UnsaidTerms, TheSelfCheckTablePasses) {
    testing::internal::CaptureStdout();
    const int status = UnitTests::runOrder({"unsaidTerms"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(UnitTests::failures(), 0) << out;
    EXPECT_GE(UnitTests::passes(), 14) << out;
}

}  // namespace
