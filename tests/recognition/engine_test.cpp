// The recogniser over a scripted model: the sample limits, the prompt it
// builds, the echo redo, languages it cannot decode, detection shares and
// the undeclared rule, alignment times, and the model's life (idle and sleep
// unloads, load failures).
#include <QDir>
#include <gtest/gtest.h>

#include "RecognitionFixtures.h"
#include "platform/desktop/SystemSleep.h"
#include "platform/queues/RunLoop.h"
#include "recognition/MixedSpeech.h"

using namespace recognitiontest;
using Failure = WhisperEngine::Failure;
using Segment = SpeechModelBackend::Segment;

namespace {

Failure::Kind failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Failure& f) {
        return f.kind();
    }
    ADD_FAILURE() << "no failure";
    return Failure::Kind::decodeFailed;
}

std::vector<float> speech(size_t n) { return std::vector<float>(n, 0.1f); }

}  // namespace

TEST(WhisperEngineDecode, TakesOfAtMostPointThreeSecondsAreTooShort) {
    ScriptedEngine s;
    s.script().fallback = std::vector<Segment>{ScriptedSpeechBackend::said(" hello there ")};
    EXPECT_EQ(failureOf([&] { s.engine->decode(speech(4800), "en", {}, {}, {}, false); }), Failure::Kind::tooShort);
    EXPECT_FALSE(s.engine->isWarm()) << "a short take is refused before the model is loaded";
    const auto d = s.engine->decode(speech(4801), "", {}, {}, {}, false);
    EXPECT_EQ(d.text, "hello there");
    EXPECT_EQ(s.script().asked.back().language, "en") << "an empty language decodes as English";
    EXPECT_EQ(s.script().sampleCounts.back(), 4801);
    EXPECT_EQ(d.tokens, 2);
    EXPECT_FLOAT_EQ(d.avgLogprob, -0.2f);
}

TEST(WhisperEngineDecode, ThePromptIsTheGlossaryThenTheExcerptOrElseTheStyle) {
    ScriptedEngine s;
    const auto promptOf = [&](const QStringList& vocabulary, std::optional<QString> style,
                              std::optional<QString> context) {
        const auto d = s.engine->decode(speech(8000), "en", vocabulary, style, context, true);
        return std::make_pair(s.script().asked.back().prompt, d);
    };
    EXPECT_EQ(promptOf({"Alpha", "Beta"}, {}, {}).first, QString("Glossary: Alpha, Beta."));
    EXPECT_EQ(promptOf({"Alpha", "Beta"}, QString("Sample text."), {}).first,
              QString("Glossary: Alpha, Beta. Sample text."));
    const auto [withContext, d] = promptOf({"Alpha", "Beta"}, QString("Sample text."), QString("the text before"));
    EXPECT_EQ(withContext, QString("Glossary: Alpha, Beta. the text before")) << "never a style sample with an excerpt";
    EXPECT_EQ(d.context, QString("the text before"));
    EXPECT_EQ(d.contextTokens, 3);
    EXPECT_EQ(d.promptTokens, 6);

    s.engine->fitContext = [](const QString&, int, const std::function<int(const QString&)>&) { return std::nullopt; };
    const auto [fallback, none] = promptOf({}, QString("Sample text."), QString("nothing fits"));
    EXPECT_EQ(fallback, QString("Sample text.")) << "no excerpt: the style sample instead";
    EXPECT_FALSE(none.context);
    EXPECT_EQ(promptOf({}, {}, {}).first, std::nullopt);
    EXPECT_EQ(promptOf({}, {}, {}).second.promptTokens, 0);
}

TEST(WhisperEngineDecode, ADecodeThatEchoesTheStyleSampleIsDecodedAgainWithoutIt) {
    ScriptedEngine s;
    const QString sample = MixedSpeech::samples().at("ko");
    s.script().decodes = {std::vector<Segment>{ScriptedSpeechBackend::said("Let's sync tomorrow morning.")},
                          std::vector<Segment>{ScriptedSpeechBackend::said("the real words")}};
    LogWatch log;
    const auto d = s.engine->decode(speech(8000), "en", {}, sample, {}, false);
    EXPECT_EQ(d.text, "the real words");
    ASSERT_EQ(s.script().asked.size(), 2u);
    EXPECT_EQ(s.script().asked[1].prompt, std::nullopt);
    EXPECT_EQ(log.lines().count("whisper: text echoed the style sample, decoding again without it"), 1);
}

// What white noise makes the model write: one sentence again and again,
// taken for silence but sure of its words, or words it is unsure of.
TEST(WhisperEngineDecode, ASentenceWrittenAgainIsCutAndTheModelsFiguresSayWhenNothingWasHeard) {
    const auto seg = [](const char* text, float noSpeech, float logprob) {
        return Segment{QString::fromUtf8(text), 0, 1, noSpeech, {logprob, logprob}, false};
    };
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        const char* text;
        bool looped, nothingHeard;
    };
    const std::vector<Case> cases = {
        {"speech",
         {seg(" He was not an ill-disposed young man.", 0.16f, -0.43f), seg(" He might.", 0.05f, -0.3f)},
         "He was not an ill-disposed young man. He might.",
         false,
         false},
        {"noise's loop", std::vector<Segment>(5, seg(" I'm going to use the air conditioner.", 0.72f, -0.5f)),
         "I'm going to use the air conditioner.", true, true},
        {"a sentence said again later, case and marks aside",
         {seg(" Add the milk.", 0.1f, -0.3f), seg(" Stir it.", 0.1f, -0.3f), seg(" add the MILK", 0.1f, -0.3f)},
         "Add the milk. Stir it.",
         true,
         false},
        {"two words twice in a row",
         {seg(" Thank you.", 0.1f, -0.3f), seg(" Thank you.", 0.1f, -0.3f)},
         "Thank you.",
         true,
         false},
        {"a word said again is speech", {seg(" No.", 0.1f, -0.3f), seg(" No.", 0.1f, -0.3f)}, "No. No.", false, false},
        {"only unsure words",
         {seg(" The", 0.33f, -2.16f), seg(" Glossary.", 0.29f, -1.1f)},
         "The Glossary.",
         false,
         true},
        {"taken for silence, sure, said once", {seg(" Yes.", 0.7f, -0.3f)}, "Yes.", false, false},
        {"unsure and silent beside speech",
         {seg(" Hm", 0.8f, -1.5f), seg(" Call me.", 0.1f, -0.2f)},
         "Hm Call me.",
         false,
         false},
        {"nothing written", {}, "", false, false},
    };
    for (const Case& c : cases) {
        ScriptedEngine s;
        s.script().fallback = c.segments;
        const auto d = s.engine->decode(speech(8000), "en", {}, {}, {}, false);
        EXPECT_EQ(d.text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(d.looped, c.looped) << c.what;
        EXPECT_EQ(d.nothingHeard(), c.nothingHeard) << c.what;
    }
}

TEST(WhisperEngineDecode, ALanguageTheModelCannotDecodeIsRefusedNotDecodedAsEnglish) {
    ScriptedEngine s;
    const auto kind = failureOf([&] { s.engine->decode(speech(8000), "ko", {}, {}, {}, false); });
    EXPECT_EQ(kind, Failure::Kind::languageUnavailable);
    EXPECT_TRUE(s.script().asked.empty());
    EXPECT_EQ(Failure(Failure::Kind::languageUnavailable, "ko").errorDescription(),
              "Dictation in Korean is not available on this system");
    EXPECT_EQ(failureOf([&] { s.engine->align(speech(8000), "ko"); }), Failure::Kind::languageUnavailable);
    s.engine->decode(speech(8000), "auto", {}, {}, {}, false);
    EXPECT_EQ(s.script().asked.back().language, "en") << "auto is the model's own language";
}

TEST(WhisperEngineDecode, AFailedDecodeOrModelLoadIsReportedWithItsText) {
    ScriptedEngine s;
    s.script().fallback = std::nullopt;
    EXPECT_EQ(failureOf([&] { s.engine->transcribe(speech(8000), "en"); }), Failure::Kind::decodeFailed);
    ScriptedEngine broken;
    broken.script().loads = false;
    EXPECT_EQ(failureOf([&] { broken.engine->transcribe(speech(8000), "en"); }), Failure::Kind::loadFailed);
    EXPECT_EQ(broken.engine->lastError(), QString("Could not load the speech model at /scripted/model"));
    ScriptedEngine missing;
    missing.script().present = false;
    EXPECT_EQ(missing.engine->warm()->errorDescription(), "Speech model not found at /scripted/model");
    missing.script().present = true;
    EXPECT_FALSE(missing.engine->warm()) << "the next attempt checks again";
    EXPECT_FALSE(missing.engine->lastError());
    EXPECT_EQ(failureOf([&] { s.engine->transcribe(QString("/nonexistent.wav"), "en"); }), Failure::Kind::decodeFailed);
}

TEST(WhisperEngineDetect, SharesAmongTheDeclaredLanguagesAndTheUndeclaredRule) {
    using Probabilities = std::map<QString, float>;
    struct Case {
        const char* name;
        size_t samples;
        QStringList among;
        std::optional<Probabilities> heard;
        std::optional<QString> code;
        float probability, share, declaredP;
        std::optional<QString> undeclared;
    };
    const std::vector<Case> cases = {
        {"none declared", 20000, {}, Probabilities{{"en", 1}}, std::nullopt, 0, 0, 0, std::nullopt},
        {"one declared, even with no audio", 0, {"ko"}, std::nullopt, QString("ko"), 1, 1, 1, std::nullopt},
        {"12800 samples are too few",
         12800,
         {"en", "ko"},
         Probabilities{{"en", 1}},
         std::nullopt,
         0,
         0,
         0,
         std::nullopt},
        {"12801 samples run the model",
         12801,
         {"en", "de"},
         Probabilities{{"en", 0.6f}, {"de", 0.2f}},
         QString("en"),
         0.6f,
         0.75f,
         0.8f,
         std::nullopt},
        {"a tie keeps the language declared first",
         16000,
         {"de", "en"},
         Probabilities{{"en", 0.4f}, {"de", 0.4f}},
         QString("de"),
         0.4f,
         0.5f,
         0.8f,
         std::nullopt},
        {"a clearly heard undeclared language",
         16000,
         {"en", "de"},
         Probabilities{{"en", 0.004f}, {"de", 0.0f}, {"ko", 0.99f}},
         QString("en"),
         0.004f,
         1,
         0.004f,
         QString("ko")},
        {"not while the declared ones keep weight",
         16000,
         {"en", "de"},
         Probabilities{{"en", 0.03f}, {"ko", 0.95f}},
         QString("en"),
         0.03f,
         1,
         0.03f,
         std::nullopt},
        {"languages the model does not know are skipped",
         16000,
         {"ko", "en"},
         Probabilities{{"en", 1}},
         QString("en"),
         1,
         1,
         1,
         std::nullopt},
        {"no declared language known",
         16000,
         {"ko", "ja"},
         Probabilities{{"en", 1}},
         std::nullopt,
         0,
         0,
         0,
         std::nullopt},
        {"the model failing", 16000, {"en", "de"}, std::nullopt, std::nullopt, 0, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        ScriptedEngine s;
        s.script().probabilities = c.heard;
        const auto g = s.engine->detectLanguage(std::vector<float>(c.samples, 0.1f), c.among, true);
        ASSERT_EQ(g.has_value(), c.code.has_value()) << c.name;
        if (!g) continue;
        EXPECT_EQ(g->code, *c.code) << c.name;
        EXPECT_FLOAT_EQ(g->probability, c.probability) << c.name;
        EXPECT_FLOAT_EQ(g->share, c.share) << c.name;
        EXPECT_FLOAT_EQ(g->declaredP, c.declaredP) << c.name;
        EXPECT_EQ(g->undeclared, c.undeclared) << c.name;
    }
    ScriptedEngine logged;
    logged.script().probabilities = Probabilities{{"en", 0.004f}, {"de", 0.0f}, {"ko", 0.99f}};
    LogWatch log;
    logged.engine->detectLanguage(std::vector<float>(16000, 0.1f), {"en", "de"}, false);
    EXPECT_TRUE(log.lines().contains(
        "whisper: language en (p=0.00 share=1.00 of en,de, 1.0s audio; heard ko p=0.99, not declared)"))
        << log.lines().toStdString();
}

TEST(WhisperEngineAlign, WordsInOrderWithGapsClosedAndBlankSegmentsSkipped) {
    ScriptedEngine s;
    EXPECT_EQ(failureOf([&] { s.engine->align(speech(1600), "en"); }), Failure::Kind::tooShort);
    s.script().fallback = std::vector<Segment>{{" one", 0.10, 0.30, 0, {}},
                                               {" \t ", 0.30, 0.35, 0, {}},
                                               {"two ", 0.50, 0.70, 0, {}},
                                               {"three", 0.60, 0.55, 0, {}},
                                               {"four", 0.60, 0.90, 0, {}}};
    const auto words = s.engine->align(speech(1601), "en");
    ASSERT_EQ(s.script().asked.back().wordTimes, true);
    const std::vector<WhisperEngine::AlignedWord> expected = {
        {"one", 0.10, 0.50}, {"two", 0.50, 0.60}, {"three", 0.60, 0.60}, {"four", 0.60, 0.90}};
    EXPECT_EQ(words, expected);
}

TEST(WhisperEngineLife, AnIdleTimeOutUnloadsTheModelAndRecordsIdle) {
    qputenv("QUORLINE_WHISPER_IDLE_SECONDS", "0.1");
    ScriptedEngine s;
    qunsetenv("QUORLINE_WHISPER_IDLE_SECONDS");
    EXPECT_DOUBLE_EQ(s.engine->idleTimeout(), 0.1);
    LogWatch log;
    ASSERT_FALSE(s.engine->warm());
    EXPECT_TRUE(s.engine->isWarm());
    EXPECT_TRUE(RunLoop::spinUntil([&] { return log.lines().contains("whisper: model unloaded (idle)"); }, 10.0, 0.02))
        << log.lines().toStdString();
    EXPECT_FALSE(s.engine->isWarm());
    EXPECT_EQ(s.engine->lastUnloadRequest(), QString("idle"));
    EXPECT_EQ(s.script().unloadCount, 1);

    for (const char* value : {"soon", "", "12abc"}) {
        qputenv("QUORLINE_WHISPER_IDLE_SECONDS", value);
        ScriptedEngine other;
        EXPECT_DOUBLE_EQ(other.engine->idleTimeout(), 900) << value;
    }
    qunsetenv("QUORLINE_WHISPER_IDLE_SECONDS");
}

TEST(WhisperEngineLife, SleepOnTheEnginesCentreUnloadsTheModel) {
    ScriptedEngine idle;
    LogWatch quiet;
    idle.center.post(SystemSleep::willSleepNotification());
    EXPECT_TRUE(RunLoop::spinUntil([&] { return idle.engine->lastUnloadRequest().has_value(); }, 10.0, 0.02));
    EXPECT_EQ(idle.engine->lastUnloadRequest(), QString("sleep"));
    EXPECT_FALSE(quiet.lines().contains("model unloaded")) << "nothing was loaded";

    ScriptedEngine loaded;
    ASSERT_FALSE(loaded.engine->warm());
    LogWatch log;
    NotificationCenter::shared().post(SystemSleep::willSleepNotification());
    RunLoop::spin(0.2);
    EXPECT_TRUE(loaded.engine->isWarm()) << "another centre's sleep is not this engine's";
    loaded.center.post(SystemSleep::willSleepNotification());
    // The resident flag drops before the line is written.
    EXPECT_TRUE(
        RunLoop::spinUntil([&] { return log.lines().contains("whisper: model unloaded (sleep)"); }, 10.0, 0.02));
    EXPECT_FALSE(loaded.engine->isWarm());
    EXPECT_FALSE(loaded.engine->warm()) << "a take after the sleep loads the model again";
    EXPECT_EQ(loaded.script().loadCount, 2);
}

TEST(WhisperEngineLife, TheModelLibrariesMessagesAreFiltered) {
    LogWatch log;
    using L = SpeechModelBackend::LogLevel;
    WhisperEngine::logFilter(L::info, "an information line");
    WhisperEngine::logFilter(L::warning, "  \n");
    WhisperEngine::logFilter(L::error, "Core ML is not here");
    WhisperEngine::logFilter(L::warning, nullptr);
    WhisperEngine::logFilter(L::warning, "  a warning line \n");
    const QString lines = log.lines();
    EXPECT_EQ(lines.count('\n'), 1) << lines.toStdString();
    EXPECT_TRUE(lines.endsWith(" whisper: a warning line\n")) << lines.toStdString();
}
