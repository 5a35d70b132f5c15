// The recogniser over a scripted model: the sample limits, the prompt it
// builds, the echo redo, languages it cannot decode, detection shares and
// the undeclared rule, alignment times, and the model's life (idle and sleep
// unloads, load failures).
#include <QDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "RecognitionFixtures.h"
#include "platform/desktop/SystemSleep.h"
#include "platform/queues/RunLoop.h"
#include "recognition/MixedSpeech.h"

using namespace recognitiontest;
using Failure = WhisperEngine::Failure;
using Segment = SpeechModelBackend::Segment;

namespace {

// Runs fn and hands back the kind of the Failure it throws, so a test can compare kinds in one
// expression. An exception of another type is not caught here and goes on to the test framework.
Failure::Kind failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Failure& f) {
        return f.kind();
    }
    // ADD_FAILURE marks the test failed and carries on, which a function that returns a value
    // needs; the ASSERT macros work only in void functions. The decodeFailed returned next is a
    // filler: a test that expects decodeFailed still fails when nothing was thrown, because of
    // this mark.
    ADD_FAILURE() << "no failure";
    return Failure::Kind::decodeFailed;
}

// A take of n samples at a constant level of 0.1. At 16000 samples a second, 8000 is half a
// second. The words "heard" come from the script and not from these samples.
std::vector<float> speech(size_t n) { return std::vector<float>(n, 0.1f); }

}  // namespace

TEST(WhisperEngineDecode, TakesOfAtMostPointThreeSecondsAreTooShort) {
    ScriptedEngine s;
    // The blanks on both sides are deliberate: the text expected below has them trimmed.
    s.script().fallback = std::vector<Segment>{ScriptedSpeechBackend::said(" hello there ")};
    // 4800 samples are exactly 0.3 s and are still refused; one sample more, below, is decoded.
    // The pair pins the limit as inclusive.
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
    // Returns both the prompt the model was given and the decode's result, so that a call can
    // check either. One engine serves every call, hence the last entry of asked.
    const auto promptOf = [&](const QStringList& vocabulary, std::optional<QString> style,
                              std::optional<QString> context) {
        const auto d = s.engine->decode(speech(8000), "en", vocabulary, style, context, true);
        return std::make_pair(s.script().asked.back().prompt, d);
    };
    EXPECT_EQ(promptOf({"Alpha", "Beta"}, {}, {}).first, QString("Glossary: Alpha, Beta."));
    EXPECT_EQ(promptOf({"Alpha", "Beta"}, QString("Sample text."), {}).first,
              QString("Glossary: Alpha, Beta. Sample text."));
    // With all three given, the excerpt takes the place of the style sample and the glossary stays
    // in front.
    const auto [withContext, d] = promptOf({"Alpha", "Beta"}, QString("Sample text."), QString("the text before"));
    EXPECT_EQ(withContext, QString("Glossary: Alpha, Beta. the text before")) << "never a style sample with an excerpt";
    EXPECT_EQ(d.context, QString("the text before"));
    // The counts agree with the words between blanks: "the text before" is 3, and "Glossary:
    // Alpha, Beta. the text before" is 6. The prompt's count therefore includes the excerpt's.
    EXPECT_EQ(d.contextTokens, 3);
    EXPECT_EQ(d.promptTokens, 6);

    // Replaces the step that fits an excerpt into the prompt with one that finds no room. The
    // replacement stays on this engine for the calls that follow, none of which depends on an
    // excerpt being used.
    s.engine->fitContext = [](const QString&, int, const std::function<int(const QString&)>&) { return std::nullopt; };
    const auto [fallback, none] = promptOf({}, QString("Sample text."), QString("nothing fits"));
    EXPECT_EQ(fallback, QString("Sample text.")) << "no excerpt: the style sample instead";
    EXPECT_FALSE(none.context);
    // With nothing to say the prompt is absent, not an empty string, and counts as 0 tokens.
    EXPECT_EQ(promptOf({}, {}, {}).first, std::nullopt);
    EXPECT_EQ(promptOf({}, {}, {}).second.promptTokens, 0);
}

TEST(WhisperEngineDecode, ADecodeThatEchoesTheStyleSampleIsDecodedAgainWithoutIt) {
    ScriptedEngine s;
    const QString sample = MixedSpeech::samples().at("ko");
    // Answers are handed out one per decode, in order: the first is taken for an echo of the
    // sample, the second is what the caller must get.
    s.script().decodes = {std::vector<Segment>{ScriptedSpeechBackend::said("Let's sync tomorrow morning.")},
                          std::vector<Segment>{ScriptedSpeechBackend::said("the real words")}};
    LogWatch log;
    const auto d = s.engine->decode(speech(8000), "en", {}, sample, {}, false);
    EXPECT_EQ(d.text, "the real words");
    // An ASSERT, since asked[1] is read next and would be out of range if there had been no second
    // decode.
    ASSERT_EQ(s.script().asked.size(), 2u);
    // There is no vocabulary here, so dropping the style sample leaves no prompt at all.
    EXPECT_EQ(s.script().asked[1].prompt, std::nullopt);
    EXPECT_EQ(log.lines().count("whisper: text echoed the style sample, decoding again without it"), 1);
}

// A repeat is cut only where the model wrote it back to back over audio that
// cannot hold it (quiet, or far too short), and what was cut is said; the
// model's own figures say nothing was heard only where every segment is
// taken for silence and unsure of its words. The take: speech for its first
// three seconds, quiet for the last two.
TEST(WhisperEngineDecode, OnlyARepeatOverAudioThatDoesNotHoldItIsCutAndNothingHeardIsTheModelsOwnRule) {
    // The defaults describe words plainly heard: low odds of silence and a fair log probability.
    // Both tokens get the same logprob, so their mean is that figure and a row can set it
    // directly.
    const auto seg = [](const char* text, double start, double end, float noSpeech = 0.1f, float logprob = -0.3f) {
        return Segment{QString::fromUtf8(text), start, end, noSpeech, {logprob, logprob}, false};
    };
    // Five seconds of zeros, of which the next line raises the first three to 0.1. A segment
    // placed after 3.0 s therefore lies over quiet.
    std::vector<float> take(5 * 16000, 0.0f);
    std::fill(take.begin(), take.begin() + 3 * 16000, 0.1f);
    // text is what remains after the cut and cut is what was removed, as the model wrote it.
    // nothingHeard defaults to false, so a row sets it only where it expects true.
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        const char* text;
        QStringList cut;
        bool nothingHeard = false;
    };
    // Rows work in pairs. A sentence copied over 3 to 5 s, all quiet, is cut; one copied over 0.4
    // s of sound after a first saying of 2 s is cut too, a fifth of the time. "Thank you." twice
    // at 1 s each stays. Matching ignores case and the final stop, and may start inside the
    // segment before. For silence, 0.8 with -1.5 and 0.7 with -1.2 together count as nothing
    // heard, yet the text is still returned; 0.7 with -0.3 does not count.
    const std::vector<Case> cases = {
        {"speech",
         {seg(" He was not an ill-disposed young man.", 0, 2, 0.16f, -0.43f), seg(" He might.", 2, 3)},
         "He was not an ill-disposed young man. He might.",
         {}},
        {"a sentence written again over the quiet after it",
         {seg(" Add the milk.", 0, 2.5), seg(" Add the milk.", 3, 5)},
         "Add the milk.",
         {"Add the milk."}},
        {"written again over far less audio than it took",
         {seg(" Add the milk to the bowl.", 0, 2), seg(" add the milk to the bowl", 2, 2.4)},
         "Add the milk to the bowl.",
         {"add the milk to the bowl"}},
        {"the end of the segment before written again over quiet",
         {seg(" Stir it, then add the milk.", 0, 3), seg(" Then add the milk.", 3, 4)},
         "Stir it, then add the milk.",
         {"Then add the milk."}},
        {"a sentence said again later, with what follows",
         {seg(" Add the milk.", 0, 1), seg(" Stir it.", 1, 2), seg(" add the MILK", 2, 2.8), seg(" Best, Ana", 2.8, 3)},
         "Add the milk. Stir it. add the MILK Best, Ana",
         {}},
        {"a Japanese sentence written again over the quiet after it",
         {seg("今日は良い天気です。", 0, 2.5), seg("今日は良い天気です。", 3, 5)},
         "今日は良い天気です。",
         {"今日は良い天気です。"}},
        {"a sentence said twice back to back",
         {seg(" Thank you.", 0, 1), seg(" Thank you.", 1, 2)},
         "Thank you. Thank you.",
         {}},
        {"a word said again over quiet is left alone", {seg(" No.", 0, 2), seg(" No.", 3, 4)}, "No. No.", {}},
        {"words the model is unsure of are heard",
         {seg(" The", 0, 1, 0.33f, -2.16f), seg(" Glossary.", 1, 2, 0.29f, -1.1f)},
         "The Glossary.",
         {}},
        {"taken for silence and unsure throughout",
         {seg(" Hm", 0, 1, 0.8f, -1.5f), seg(" you", 1, 2, 0.7f, -1.2f)},
         "Hm you",
         {},
         true},
        {"taken for silence, sure", {seg(" Yes.", 0, 1, 0.7f, -0.3f)}, "Yes.", {}},
        {"unsure and silent beside speech",
         {seg(" Hm", 0, 1, 0.8f, -1.5f), seg(" Call me.", 1, 2, 0.1f, -0.2f)},
         "Hm Call me.",
         {}},
        {"nothing written", {}, "", {}},
    };
    for (const Case& c : cases) {
        // A fresh engine for each row, so that no script or state carries over from the row
        // before.
        ScriptedEngine s;
        s.script().fallback = c.segments;
        // No vocabulary, style or context is passed, so neither a prompt nor the echo redo can
        // affect the outcome.
        const auto d = s.engine->decode(take, "en", {}, {}, {}, false);
        EXPECT_EQ(d.text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(d.repeats, c.cut) << c.what;
        EXPECT_EQ(d.nothingHeard(), c.nothingHeard) << c.what;
    }
}

// A window's words can come back as one segment: a sentence written again
// within it, with blanks between its words or without (Chinese, Japanese),
// is cut where the audio its copy falls on cannot hold it (quiet, or far
// less sound than the first saying had), and what was cut is said and
// logged; a sentence said twice over speech keeps both, and a word said
// again or laughter is left alone.
TEST(WhisperEngineDecode, ARepeatWithinOneSegmentIsCutOnlyOverAudioThatDoesNotHoldIt) {
    // Silence odds and log probability are fixed at plainly heard values here, so that the rows
    // differ only in text, timing and where the take sounds.
    const auto seg = [](const QString& text, double start, double end) {
        return Segment{text, start, end, 0.1f, {-0.3f, -0.3f}, false};
    };
    // 11 words, 33 letters: a second at every 11 letters of a segment below.
    const QString busy = QStringLiteral(" The man was so busy that he was not at work.");
    // Two words are enough to be cut as a repeated sentence; the row with a single longer word,
    // "Absolutely.", shows that one word is not. The leading blank lets copies be joined by plain
    // concatenation, which is why the expected texts are trimmed.
    const QString thanks = QStringLiteral(" Thank you.");
    // Nine characters and a full stop.
    const QString ja = QStringLiteral("今日は良い天気です。");
    // Seven characters and a word of six letters, in quotes.
    const QString zh = QStringLiteral("“我用Google搜索了一下。”");
    // cut holds one entry for a run of copies, not one for each. logged holds beginnings or whole
    // texts of the expected log lines, as they are matched by substring.
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> speech;  // the seconds of the take that sound
        std::vector<Segment> segments;
        QString text;
        QStringList cut;
        QStringList logged;
    };
    // Times inside a segment are shared out by its letters. In the first row 99 letters fill 1.5
    // to 10.5 s, 3 s a copy, so the first saying ends at 4.5 s, where the sound stops, and the
    // other two (22 words, 6 s) are cut. In the loop row 88 letters fill 8 s: 11 for "It was so
    // late." take 1 s, the first saying runs from 1 to 4 s, its copy from 4 to 7 s is cut, and
    // "Then he slept." falls on the sound at 7 s.
    const std::vector<Case> cases = {
        {"three times over the silence after the take's last sentence",
         {{0, 4.5}},
         {seg(" He came home.", 0, 1.5), seg(busy + busy + busy, 1.5, 10.5)},
         "He came home." + busy,
         {(busy + busy).trimmed()},
         {"whisper: cut 22 words at 4.50s: the model wrote them again over 6.00s of audio that does not hold them"}},
        {"said twice over speech, a pause between",
         {{0, 2.8}, {3.3, 6}},
         {seg(busy + busy, 0, 6)},
         (busy + busy).trimmed(),
         {},
         {}},
        {"said twice, the segment running on over the quiet after it",
         {{0, 6}},
         {seg(busy + busy, 0, 9)},
         (busy + busy).trimmed(),
         {},
         {}},
        {"written again over far less sound than the first saying had",
         {{0, 2.6}},
         {seg(busy + busy, 0, 4)},
         busy.trimmed(),
         {busy.trimmed()},
         {"whisper: cut 11 words at 2.00s"}},
        {"no repeat, over speech and quiet",
         {{0, 2}},
         {seg(" He was not an ill-disposed young man. He might.", 0, 4)},
         "He was not an ill-disposed young man. He might.",
         {},
         {}},
        {"the loop begins after other text and more text follows it",
         {{0, 4}, {7, 8}},
         {seg(" It was so late." + busy + busy + " Then he slept.", 0, 8)},
         "It was so late." + busy + " Then he slept.",
         {busy.trimmed()},
         {"whisper: cut 11 words at 4.00s: the model wrote them again over 3.00s"}},
        {"a sentence of two words written again over quiet",
         {{0, 1}},
         {seg(thanks + thanks + thanks, 0, 3)},
         "Thank you.",
         {"Thank you. Thank you."},
         {"whisper: cut 4 words at 1.00s"}},
        {"a word written again over quiet is left alone",
         {{0, 1}},
         {seg(" Absolutely. Absolutely. Absolutely. Absolutely.", 0, 8)},
         "Absolutely. Absolutely. Absolutely. Absolutely.",
         {},
         {}},
        {"a segment that is the one before it, twice, over quiet",
         {{0, 3}},
         {seg(busy, 0, 3), seg(busy + busy, 3, 9)},
         busy.trimmed(),
         {(busy + busy).trimmed()},
         {"whisper: cut 22 words at 3.00s"}},
        {"a Japanese sentence three times over the silence after it",
         {{0, 2}},
         {seg(ja + ja + ja, 0, 6)},
         ja,
         {ja + ja},
         {"whisper: cut 18 characters at 2.00s: the model wrote them again over 4.00s of audio that does not hold "
          "them"}},
        {"a Japanese sentence said twice at a fluent pace, the segment running on over the quiet after it",
         {{0, 1.2}, {1.4, 2.6}},
         {seg(ja + ja, 0, 6)},
         ja + ja,
         {},
         {}},
        {"a quoted Chinese sentence with a word of Latin letters, three times after other text, over quiet",
         {{0, 2}},
         {seg("他说：" + zh + zh + zh, 0, 8)},
         "他说：" + zh,
         {zh + zh},
         {"whisper: cut 2 words and 14 characters at 2.97s: the model wrote them again over 5.03s"}},
        {"a word of kana said again, and laughter, over quiet are left alone",
         {{0, 1}, {4, 5}},
         {seg(QStringLiteral("はい。").repeated(8), 0, 4), seg(QStringLiteral("は").repeated(16), 4, 8)},
         QStringLiteral("はい。").repeated(8) + QStringLiteral("は").repeated(16),
         {},
         {}},
        {"a Japanese segment that is the one before it, twice, over quiet",
         {{0, 2}},
         {seg(ja, 0, 2), seg(ja + ja, 2, 6)},
         ja,
         {ja + ja},
         {"whisper: cut 18 characters at 2.00s"}},
    };
    // The even split alone does not settle a cut. The Japanese sentence said twice in a segment of
    // 6 s has its second half over 3 to 6 s, all quiet, yet both stay because the sound before 2.6
    // s holds two fluent sayings. Counts in the log leave punctuation out: two copies of nine
    // characters and a stop are 18 characters, and two of the Chinese sentence are 2 words and 14
    // characters.
    for (const Case& c : cases) {
        // Twelve seconds of silence, longer than the latest segment end in the table (10.5 s); the
        // loop below fills in the spans that sound.
        std::vector<float> take(12 * 16000, 0.0f);
        for (const auto& [from, to] : c.speech)
            std::fill(take.begin() + long(from * 16000), take.begin() + long(to * 16000), 0.1f);
        ScriptedEngine s;
        s.script().fallback = c.segments;
        LogWatch log;
        // The language passed is English for the Chinese and Japanese rows too, so the rule for
        // text without blanks has to follow from the text itself.
        const auto d = s.engine->decode(take, "en", {}, {}, {}, false);
        EXPECT_EQ(d.text, c.text) << c.what;
        EXPECT_EQ(d.repeats, c.cut) << c.what;
        // Counting the lines catches a cut that was logged but not expected, which the substring
        // check below would miss. For rows that cut nothing the count must be 0.
        EXPECT_EQ(log.lines().count("whisper: cut "), c.logged.size()) << c.what;
        for (const QString& line : c.logged)
            EXPECT_TRUE(log.lines().contains(line)) << c.what << ": " << line.toStdString();
    }
}

TEST(WhisperEngineDecode, ALanguageTheModelCannotDecodeIsRefusedNotDecodedAsEnglish) {
    ScriptedEngine s;
    // The scripted model cannot decode Korean. The empty asked list below shows that the refusal
    // comes before the model is given anything.
    const auto kind = failureOf([&] { s.engine->decode(speech(8000), "ko", {}, {}, {}, false); });
    EXPECT_EQ(kind, Failure::Kind::languageUnavailable);
    EXPECT_TRUE(s.script().asked.empty());
    // The description is built from the kind and the code alone, with the code turned into the
    // language's English name.
    EXPECT_EQ(Failure(Failure::Kind::languageUnavailable, "ko").errorDescription(),
              "Dictation in Korean is not available on this system");
    // Aligning applies the same refusal as decoding, so a caller has one kind to handle.
    EXPECT_EQ(failureOf([&] { s.engine->align(speech(8000), "ko"); }), Failure::Kind::languageUnavailable);
    s.engine->decode(speech(8000), "auto", {}, {}, {}, false);
    EXPECT_EQ(s.script().asked.back().language, "en") << "auto is the model's own language";
}

TEST(WhisperEngineDecode, AFailedDecodeOrModelLoadIsReportedWithItsText) {
    ScriptedEngine s;
    // No value stands for a decode that fails. It differs from an empty list of segments, which is
    // a decode that succeeded and wrote nothing.
    s.script().fallback = std::nullopt;
    EXPECT_EQ(failureOf([&] { s.engine->transcribe(speech(8000), "en"); }), Failure::Kind::decodeFailed);
    ScriptedEngine broken;
    // Here the model is present but does not load; further down, missing sets present to false
    // instead. The two give different messages.
    broken.script().loads = false;
    EXPECT_EQ(failureOf([&] { broken.engine->transcribe(speech(8000), "en"); }), Failure::Kind::loadFailed);
    EXPECT_EQ(broken.engine->lastError(), QString("Could not load the speech model at /scripted/model"));
    ScriptedEngine missing;
    missing.script().present = false;
    // warm() returns the failure, or nothing when the model is ready. Reading through the result
    // is valid here because the script has just made the model absent.
    EXPECT_EQ(missing.engine->warm()->errorDescription(), "Speech model not found at /scripted/model");
    missing.script().present = true;
    EXPECT_FALSE(missing.engine->warm()) << "the next attempt checks again";
    // A load that succeeds also clears the error kept from the attempt before.
    EXPECT_FALSE(missing.engine->lastError());
    EXPECT_EQ(failureOf([&] { s.engine->transcribe(QString("/nonexistent.wav"), "en"); }), Failure::Kind::decodeFailed);
}

TEST(WhisperEngineDetect, SharesAmongTheDeclaredLanguagesAndTheUndeclaredRule) {
    using Probabilities = std::map<QString, float>;
    // heard without a value makes the model fail; code without a value means no guess is expected,
    // and then the numbers in the row are not compared.
    struct Case {
        const char* name;
        size_t samples;
        QStringList among;
        std::optional<Probabilities> heard;
        std::optional<QString> code;
        // declaredP is the sum over the declared languages, and share is the winner's part of it:
        // with en 0.6 and de 0.2 the sum is 0.8 and the share 0.6 / 0.8 = 0.75.
        float probability, share, declaredP;
        std::optional<QString> undeclared;
    };
    // A single declared language is returned with certainty, even without audio. With several,
    // 12800 samples (0.8 s) are still too few and 12801 are enough. Korean at 0.99 is reported as
    // undeclared while the declared sum is 0.004, but not at 0.95 with a sum of 0.03. Even when it
    // is reported, code stays the best declared language.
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
        // An ASSERT, because g is read below; a mismatch ends the whole test, so later rows do not
        // run.
        ASSERT_EQ(g.has_value(), c.code.has_value()) << c.name;
        if (!g) continue;
        EXPECT_EQ(g->code, *c.code) << c.name;
        EXPECT_FLOAT_EQ(g->probability, c.probability) << c.name;
        EXPECT_FLOAT_EQ(g->share, c.share) << c.name;
        EXPECT_FLOAT_EQ(g->declaredP, c.declaredP) << c.name;
        EXPECT_EQ(g->undeclared, c.undeclared) << c.name;
    }
    // Checks the log line for the undeclared case. 0.004 prints as p=0.00, and the share is 1.00
    // because German has 0, which makes English the whole declared sum.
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
    // Aligning has its own, lower limit: 1600 samples, 0.1 s, are refused and 1601 pass, where a
    // decode needs more than 4800.
    EXPECT_EQ(failureOf([&] { s.engine->align(speech(1600), "en"); }), Failure::Kind::tooShort);
    // Each word is made to end where the next one starts. "one" is stretched from 0.30 to 0.50,
    // across the blank segment, which gives no word; "two" is pulled back from 0.70 to 0.60;
    // "three", which ends before it starts, becomes an empty span at 0.60; "four" is last and
    // keeps its own end.
    s.script().fallback = std::vector<Segment>{{" one", 0.10, 0.30, 0, {}},
                                               {" \t ", 0.30, 0.35, 0, {}},
                                               {"two ", 0.50, 0.70, 0, {}},
                                               {"three", 0.60, 0.55, 0, {}},
                                               {"four", 0.60, 0.90, 0, {}}};
    const auto words = s.engine->align(speech(1601), "en");
    // Aligning has to ask the model for word times.
    ASSERT_EQ(s.script().asked.back().wordTimes, true);
    const std::vector<WhisperEngine::AlignedWord> expected = {
        {"one", 0.10, 0.50}, {"two", 0.50, 0.60}, {"three", 0.60, 0.60}, {"four", 0.60, 0.90}};
    EXPECT_EQ(words, expected);
}

// A long take on a busy machine can be held and decoded for longer than the
// idle time-out: the model stays while its stream is open and while a
// decode is under way, and goes a time-out after the take.
TEST(WhisperEngineLife, TheIdleTimeOutNeverUnloadsTheModelDuringATake) {
    // Short, but longer than a busy machine may hold the take's thread
    // between the stream's end and its decode: the product's is minutes.
    qputenv("QUORLINE_WHISPER_IDLE_SECONDS", "0.5");
    ScriptedEngine s;
    // The engine has taken its time-out by now, so the variable can go; it belongs to the whole
    // process and would otherwise reach engines made by later tests.
    qunsetenv("QUORLINE_WHISPER_IDLE_SECONDS");
    LogWatch log;
    ASSERT_FALSE(s.engine->warm());
    s.engine->beginStream("en");
    // Four time-outs with the stream open.
    for (int i = 0; i < 20; ++i) {
        s.engine->feedStream(speech(1600));
        // The condition is never true, so this runs the loop for its full 0.1 s and lets due
        // timers fire. Twenty rounds make 2 s, four time-outs of 0.5 s.
        RunLoop::spinUntil([] { return false; }, 0.1, 0.02);
    }
    EXPECT_TRUE(s.engine->isWarm()) << log.lines().toStdString();
    {
        // The engine is already in use, so the script is changed under the model's lock. The block
        // ends before the take starts, or its decode could wait on this lock.
        std::lock_guard<std::mutex> g(s.model->lock);
        s.script().decodeSeconds = 1.5;
    }
    std::atomic<bool> decoding{true};
    // The take has its own thread so that this one can keep its run loop turning during the
    // decode, which at 1.5 s lasts three time-outs. An idle unload that came due then would have
    // its chance to run.
    std::thread take([&] {
        s.engine->endStream();
        s.engine->transcribe(speech(16000), "en");
        decoding = false;
    });
    while (decoding) RunLoop::spinUntil([] { return false; }, 0.05, 0.01);
    // Joined before the checks, since destroying a thread that is still joinable ends the process.
    take.join();
    EXPECT_FALSE(log.lines().contains("whisper: model unloaded (idle)")) << log.lines().toStdString();
    EXPECT_EQ(s.script().unloadCount, 0);
    // The same line that had to be absent until now must appear once the take is over, which shows
    // that the time-out was held back and not lost.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return log.lines().contains("whisper: model unloaded (idle)"); }, 10.0, 0.02))
        << log.lines().toStdString();
}

TEST(WhisperEngineLife, AnIdleTimeOutUnloadsTheModelAndRecordsIdle) {
    qputenv("QUORLINE_WHISPER_IDLE_SECONDS", "0.1");
    ScriptedEngine s;
    qunsetenv("QUORLINE_WHISPER_IDLE_SECONDS");
    EXPECT_DOUBLE_EQ(s.engine->idleTimeout(), 0.1);
    LogWatch log;
    ASSERT_FALSE(s.engine->warm());
    EXPECT_TRUE(s.engine->isWarm());
    // Waits for the line itself and returns as soon as it appears; the 10 s is a ceiling for a
    // slow machine.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return log.lines().contains("whisper: model unloaded (idle)"); }, 10.0, 0.02))
        << log.lines().toStdString();
    EXPECT_FALSE(s.engine->isWarm());
    EXPECT_EQ(s.engine->lastUnloadRequest(), QString("idle"));
    EXPECT_EQ(s.script().unloadCount, 1);

    // A value that is not wholly a number gives the default of 900 s: "12abc" is not read as 12.
    // Each round makes a new engine, because the variable is read when an engine is made.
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
    // This engine was never warmed, yet the request is recorded all the same. That makes it
    // something to wait for before checking that no unload was logged.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return idle.engine->lastUnloadRequest().has_value(); }, 10.0, 0.02));
    EXPECT_EQ(idle.engine->lastUnloadRequest(), QString("sleep"));
    EXPECT_FALSE(quiet.lines().contains("model unloaded")) << "nothing was loaded";

    ScriptedEngine loaded;
    ASSERT_FALSE(loaded.engine->warm());
    LogWatch log;
    NotificationCenter::shared().post(SystemSleep::willSleepNotification());
    // A fixed wait, because the point is that nothing happens and there is no event to wait for.
    RunLoop::spin(0.2);
    EXPECT_TRUE(loaded.engine->isWarm()) << "another centre's sleep is not this engine's";
    loaded.center.post(SystemSleep::willSleepNotification());
    // The resident flag drops before the line is written.
    EXPECT_TRUE(
        RunLoop::spinUntil([&] { return log.lines().contains("whisper: model unloaded (sleep)"); }, 10.0, 0.02));
    EXPECT_FALSE(loaded.engine->isWarm());
    EXPECT_FALSE(loaded.engine->warm()) << "a take after the sleep loads the model again";
    // One load from the first warm() and one from the warm() after the sleep.
    EXPECT_EQ(loaded.script().loadCount, 2);
}

TEST(WhisperEngineLife, TheModelLibrariesMessagesAreFiltered) {
    LogWatch log;
    using L = SpeechModelBackend::LogLevel;
    // The filter is called without an engine. Of these five calls one gets through: information is
    // dropped whatever it says, and so are a blank text, an error that mentions Core ML and a null
    // pointer.
    WhisperEngine::logFilter(L::info, "an information line");
    WhisperEngine::logFilter(L::warning, "  \n");
    WhisperEngine::logFilter(L::error, "Core ML is not here");
    WhisperEngine::logFilter(L::warning, nullptr);
    WhisperEngine::logFilter(L::warning, "  a warning line \n");
    const QString lines = log.lines();
    // One line break means one line was written, so the four calls before the last left nothing,
    // not even an empty line.
    EXPECT_EQ(lines.count('\n'), 1) << lines.toStdString();
    EXPECT_TRUE(lines.endsWith(" whisper: a warning line\n")) << lines.toStdString();
}
