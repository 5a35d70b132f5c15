// The real recogniser, pocketsphinx with Debian's English model, on
// recordings of real human speech with known transcripts.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "RecognitionFixtures.h"
#include "recognition/PocketsphinxBackend.h"
#include "recognition/WhisperModel.h"

using namespace recognitiontest;

namespace {

// One engine for the whole program: the model loads once, as in the application.
WhisperEngine& engine() {
    // Allocated on first use and never deleted, so no destructor runs at exit. The tests that call
    // engine() share its state: a stream left open or a prompt that stuck would show in a later
    // one.
    static auto* e = new WhisperEngine();
    return *e;
}

// A missing recording is recorded as a failure and gives an empty vector, so the caller still goes
// on. ASSERT_TRUE can't be used here, since it needs a function that returns void.
std::vector<float> recording(const char* id) {
    const auto s = WhisperEngine::pcm16k(librivox(id));
    EXPECT_TRUE(s) << "pocketsphinx-testdata is missing: run scripts/setup";
    return s.value_or(std::vector<float>{});
}

}  // namespace

TEST(Pocketsphinx, ReadSpeechIsTranscribedWithItsWords) {
    ASSERT_TRUE(engine().modelIsInstalled()) << "pocketsphinx-en-us is missing: run scripts/setup";
    const QString text = engine().transcribe(recording("0920"), "en");
    // "had he married a more amiable woman he might have been made still more respectable than he was"
    for (const char* word : {"married", "amiable", "woman", "might", "respectable"})
        EXPECT_TRUE(text.split(' ').contains(QString::fromLatin1(word))) << word << " in: " << text.toStdString();
    // Nothing here calls warm(): using the engine is enough to load the model.
    EXPECT_TRUE(engine().isWarm());
}

TEST(Pocketsphinx, ThePromptsWordsBecomeLikelier) {
    const auto samples = recording("0880");  // "he was not an ill disposed young man"
    // The baseline. The three decodes below take the same samples and differ only in the prompt,
    // so a change of words can come from nothing else.
    const auto plain = engine().decode(samples, "en", {}, std::nullopt, std::nullopt, false);
    // Were the phrase heard without the prompt, the prompted decode would prove nothing.
    EXPECT_FALSE(plain.text.contains("ill disposed")) << "the general model alone hears it otherwise: " << plain.text.toStdString();
    const auto prompted = engine().decode(samples, "en", {}, std::nullopt,
                                          QString("He was not an ill disposed young man, they said."), false);
    EXPECT_TRUE(prompted.text.contains("ill disposed")) << prompted.text.toStdString();
    EXPECT_EQ(prompted.context, QString("He was not an ill disposed young man, they said."));
    const auto again = engine().decode(samples, "en", {}, std::nullopt, std::nullopt, false);
    // Compared with the first decode's own text, not a fixed one, so the check holds whatever the
    // general model hears.
    EXPECT_EQ(again.text, plain.text) << "the prompt's model is used for its own decode only";
}

TEST(Pocketsphinx, WordTimesAreInOrderAndInsideTheAudio) {
    const auto samples = recording("0930");  // "he might even have been made amiable himself"
    const auto words = engine().align(samples, "en");
    // The sentence has eight words, and five leave room for some misheard. It must be an ASSERT,
    // because front() below is undefined on an empty list.
    ASSERT_GE(words.size(), 5u);
    // The samples are at 16 kHz: 48000 of them would be 3.0 s.
    const double duration = static_cast<double>(samples.size()) / 16000.0;
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_LE(words[i].start, words[i].end);
        EXPECT_LE(words[i].end, duration + 0.01);
        if (i > 0) {
            EXPECT_GE(words[i].start, words[i - 1].start);
        }
        // The last word has no successor, so its end is held only by the duration check above.
        if (i + 1 < words.size()) {
            EXPECT_DOUBLE_EQ(words[i].end, words[i + 1].start) << "gaps are closed";
        }
    }
    EXPECT_EQ(words.front().text, "He") << "the words come written, as whisper writes them";
    // The silence before the speech is not counted into the first word.
    EXPECT_GT(words.front().start, 0.0);
}

TEST(Pocketsphinx, OnlyEnglishIsDecodedAndDetectionAnswersWithIt) {
    EXPECT_EQ(engine().decodableLanguages(), QStringList{"en"});
    const auto samples = recording("0880");
    // Korean is offered but is not decodable, so English is the one candidate left.
    const auto g = engine().detectLanguage(samples, {"ko", "en"}, true);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->code, "en");
    EXPECT_FALSE(engine().detectLanguage(samples, {"ko", "ja"}, true)) << "no declared language can be heard";
    try {
        engine().transcribe(samples, "ko");
        // Reached only when transcribe returns; the test passes only by way of the catch.
        ADD_FAILURE() << "Korean was decoded";
    } catch (const WhisperEngine::Failure& f) {
        EXPECT_EQ(f.kind(), WhisperEngine::Failure::Kind::languageUnavailable);
    }
}

TEST(Pocketsphinx, StreamingFeedsTheSameDecoder) {
    const auto samples = recording("0930");  // "he might even have been made amiable himself"
    engine().beginStream("en");
    // Half a second a chunk; std::min cuts the last one short, so no iterator passes the end of
    // the samples.
    for (size_t at = 0; at < samples.size(); at += 8000)
        ASSERT_TRUE(engine().feedStream(std::vector<float>(samples.begin() + static_cast<long>(at),
                                                           samples.begin() + static_cast<long>(std::min(at + 8000, samples.size())))));
    const auto end = engine().endStream();
    ASSERT_TRUE(end);
    // A stream started cold is less sure of its last words than a whole take.
    EXPECT_TRUE(end->text.startsWith("He might even have been made")) << end->text.toStdString();
    EXPECT_EQ(engine().streamText(), "") << "the stream has ended";
}

TEST(Pocketsphinx, TheModelReportedIsTheSystemsWithNothingToDownload) {
    EXPECT_TRUE(WhisperModel::isInstalled());
    EXPECT_EQ(WhisperModel::path(), engine().modelPath());
    EXPECT_FALSE(WhisperModel::downloadFraction()) << "installed: no download fraction";
}

TEST(Pocketsphinx, AMissingModelIsReportedWithItsFolder) {
    // An engine of its own, so the shared one keeps its loaded model.
    WhisperEngine missing(NotificationCenter::shared(), std::make_unique<PocketsphinxBackend>("/nonexistent/model"));
    EXPECT_FALSE(missing.modelIsInstalled());
    // warm() returns its failure instead of throwing it; an empty result means the model is
    // loaded.
    const auto f = missing.warm();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->errorDescription(), "Speech model not found at /nonexistent/model");
}
