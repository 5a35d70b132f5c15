// The whisper recogniser process (faster-whisper with the base model that
// scripts/setup-whisper installs), on real recordings: written text, the
// model's languages and tokenizer, language detection, windows decoded while
// a take is fed, aborts and a process that dies. One engine for the whole
// program, so the model loads once (twice with the live decoder's own).
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

#include "RecognitionFixtures.h"
#include "recognition/LiveRecognizer.h"
#include "recognition/PocketsphinxBackend.h"
#include "recognition/WhisperModel.h"
#include "recognition/WhisperProcessBackend.h"
#include "support/Scripts.h"

using namespace recognitiontest;

namespace {

struct Whisper {
    WhisperProcessBackend* model = nullptr;
    std::unique_ptr<WhisperEngine> engine;
};

Whisper& whisper() {
    static Whisper* w = [] {
        auto* made = new Whisper;
        auto backend = std::make_unique<WhisperProcessBackend>();
        made->model = backend.get();
        made->engine = std::make_unique<WhisperEngine>(NotificationCenter::shared(), std::move(backend),
                                                       std::make_unique<WhisperProcessBackend>());
        return made;
    }();
    return *w;
}

bool installed() {
    return WhisperProcessBackend::installedAt(WhisperProcessBackend::defaultModelFolder(),
                                              WhisperProcessBackend::defaultPython());
}

#define REQUIRE_WHISPER() \
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup"

std::vector<float> recording(const char* id) {
    const auto s = WhisperEngine::pcm16k(librivox(id));
    EXPECT_TRUE(s) << "pocketsphinx-testdata is missing: run scripts/setup";
    return s.value_or(std::vector<float>{});
}

// A sentence spoken by espeak-ng's voice for the language.
std::vector<float> spoken(const QString& language, const QString& text) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/said.wav";
    EXPECT_EQ(QProcess::execute("espeak-ng", {"-v", language, "-w", file, text}), 0);
    return WhisperEngine::pcm16k(file).value_or(std::vector<float>{});
}

}  // namespace

TEST(WhisperProcess, WithoutTheModelPocketsphinxServesAndSettingsSaysWhich) {
    const QByteArray chosen = qgetenv("QUORLINE_RECOGNISER");
    qunsetenv("QUORLINE_RECOGNISER");
    qputenv("QUORLINE_WHISPER_HOME", "/nonexistent/whisper");
    EXPECT_EQ(WhisperEngine::defaultRecogniser(), "pocketsphinx");
    EXPECT_TRUE(dynamic_cast<PocketsphinxBackend*>(WhisperEngine::defaultBackend().get()));
    EXPECT_TRUE(WhisperModel::recogniserNote().contains("pocketsphinx"));
    EXPECT_TRUE(WhisperModel::recogniserNote().contains("whisper speech model"));
    qunsetenv("QUORLINE_WHISPER_HOME");
    if (installed()) {
        EXPECT_EQ(WhisperEngine::defaultRecogniser(), "whisper");
        EXPECT_TRUE(dynamic_cast<WhisperProcessBackend*>(WhisperEngine::defaultBackend().get()));
        EXPECT_TRUE(WhisperModel::recogniserNote().startsWith("Speech is recognised by whisper"));
    }
    qputenv("QUORLINE_RECOGNISER", "pocketsphinx");
    EXPECT_EQ(WhisperEngine::defaultRecogniser(), "pocketsphinx") << "a chosen recogniser holds";
    qputenv("QUORLINE_RECOGNISER", chosen);
}

TEST(WhisperProcess, ReadSpeechComesOutAsWrittenText) {
    REQUIRE_WHISPER();
    // "he was not an ill disposed young man"
    const QString text = whisper().engine->transcribe(recording("0880"), "en");
    EXPECT_TRUE(text.startsWith("He was not")) << text.toStdString();
    EXPECT_TRUE(text.endsWith('.')) << text.toStdString();
    // "and mister john dashwood had then leisure to consider ..."
    const QString names = whisper().engine->transcribe(recording("0870"), "en");
    EXPECT_TRUE(names.contains("John")) << names.toStdString();
    EXPECT_TRUE(names.contains("Mr.") || names.contains("Mister")) << names.toStdString();
}

TEST(WhisperProcess, TheModelsLanguagesAndTokenizerAreItsOwn) {
    REQUIRE_WHISPER();
    const QStringList languages = whisper().engine->decodableLanguages();
    for (const char* code : {"en", "ko", "ja", "es", "zh"}) EXPECT_TRUE(languages.contains(code)) << code;
    EXPECT_GT(languages.size(), 90);
    auto& model = *whisper().model;
    const int hello = model.countTokens("Hello there.");
    EXPECT_GE(hello, 2);
    EXPECT_LE(hello, 4);
    EXPECT_GT(model.countTokens(QStringLiteral("안녕하세요, 반갑습니다.")), hello);
    EXPECT_EQ(model.countTokens(""), 0);
}

// Detection is one pass of the model, with Japanese far ahead of English on
// espeak-ng's kana; the words are the decode's to choose, so only their
// script is checked. (espeak-ng's Korean is too far from speech for the base
// model: what it writes for it is its own sampled guess, and not a test.)
TEST(WhisperProcess, JapaneseSpeechIsToldFromEnglishAndWrittenInJapanese) {
    REQUIRE_WHISPER();
    // espeak-ng reads kana (no kanji); its Japanese is one the model hears.
    const auto japanese =
        spoken("ja", QStringLiteral("きょうは とても よい てんきです。 わたしは まいあさ コーヒーを のみます。"));
    ASSERT_FALSE(japanese.empty());
    const auto guess = whisper().engine->detectLanguage(japanese, {"en", "ja"}, true);
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->code, "ja") << guess->probability;
    const QString text = whisper().engine->transcribe(japanese, "ja");
    EXPECT_GE(scripts::japanese(text), 4) << text.toStdString();
    EXPECT_EQ(scripts::latin(text), 0) << text.toStdString();
    // English speech among the same two languages is English.
    const auto english = whisper().engine->detectLanguage(recording("0920"), {"en", "ja"}, true);
    ASSERT_TRUE(english);
    EXPECT_EQ(english->code, "en");
}

TEST(WhisperProcess, ATakeFedWhileHeldIsDecodedInWindowsAndOnlyItsEndAfterwards) {
    REQUIRE_WHISPER();
    std::vector<float> take;
    for (const char* id : {"0870", "0880", "0890", "0920"}) {
        const auto r = recording(id);
        take.insert(take.end(), r.begin(), r.end());
    }
    ASSERT_GT(take.size(), size_t(16000 * 15));
    auto& engine = *whisper().engine;
    engine.beginStream("en");
    for (size_t at = 0; at < take.size(); at += 8000)
        ASSERT_TRUE(engine.feedStream(
            std::vector<float>(take.begin() + long(at), take.begin() + long(std::min(take.size(), at + 8000)))));
    const QString live = engine.streamText();
    EXPECT_TRUE(live.contains("Dashwood") || live.contains("leisure")) << live.toStdString();
    ASSERT_TRUE(engine.endStream());
    LogWatch log;
    const QString text = engine.transcribe(take, "en");
    EXPECT_TRUE(log.lines().contains("were decoded while it was recorded")) << log.lines().toStdString();
    for (const char* word : {"John", "leisure", "young man", "selfish", "married"})
        EXPECT_TRUE(text.contains(word)) << word << " in: " << text.toStdString();
    // The same audio decoded again has nothing kept for it: a whole decode.
    LogWatch again;
    const QString whole = engine.transcribe(take, "en");
    EXPECT_FALSE(again.lines().contains("were decoded while it was recorded"));
    EXPECT_TRUE(whole.contains("selfish")) << whole.toStdString();
}

// A take streamed as the recorder hands it over, in chunks of 2048 frames at
// 48 kHz, then closed as a release closes it.
void streamAndClose(WhisperEngine& engine, const std::vector<float>& take) {
    engine.beginStream("en");
    for (size_t at = 0; at < take.size(); at += 683)
        ASSERT_TRUE(engine.feedStream(
            std::vector<float>(take.begin() + long(at), take.begin() + long(std::min(take.size(), at + 683)))));
    engine.closeStream();
}

std::vector<float> joined(std::initializer_list<std::vector<float>> pieces) {
    std::vector<float> out;
    for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(WhisperProcess, ATakeReleasedInAPauseWasDecodedWhileHeldAsItsOwnDecodeWouldHave) {
    REQUIRE_WHISPER();
    auto& engine = *whisper().engine;
    const std::vector<float> quiet(9600, 0.0f), lead(4000, 0.0f);
    // A short take, and one longer than a window, whose window the pause holds back.
    for (const auto& take : {joined({lead, recording("0880"), quiet}), joined({recording("0870"), quiet})}) {
        const QString whole = engine.transcribe(take, "en");
        streamAndClose(engine, take);
        LogWatch log;
        EXPECT_EQ(engine.transcribe(take, "en"), whole);
        EXPECT_TRUE(log.lines().contains("all ")) << log.lines().toStdString();
    }
    // Speech after the pause, up to the release: the draft of the pause does
    // not stand, and the words after it are decoded.
    std::vector<float> cut = recording("0890");
    cut.resize(16000 * 3);
    const auto take = joined({recording("0880"), quiet, cut});
    streamAndClose(engine, take);
    LogWatch log;
    const QString text = engine.transcribe(take, "en");
    EXPECT_FALSE(log.lines().contains("all ")) << log.lines().toStdString();
    for (const char* word : {"young man", "cold"}) EXPECT_TRUE(text.contains(word)) << text.toStdString();
}

TEST(WhisperProcess, AReleaseKeepsTheSamplesItsStreamHadNotBeenFedYet) {
    REQUIRE_WHISPER();
    auto& engine = *whisper().engine;
    const std::vector<float> quiet(9600, 0.0f);
    const auto take = joined({recording("0880"), quiet});
    // Handed over at once, the chunks queue up behind the stream's decodes;
    // the release comes before most of them reached it.
    auto run = LiveRecognizer::make(engine);
    run->start("en", {}, {});
    LiveRecognizer::settle();  // the stream has begun
    for (size_t at = 0; at < take.size(); at += 683)
        run->accept(std::vector<float>(take.begin() + long(at), take.begin() + long(std::min(take.size(), at + 683))));
    run->close();
    LiveRecognizer::settle();
    LogWatch log;
    const QString queued = engine.transcribe(take, "en");
    EXPECT_TRUE(log.lines().contains("all ")) << log.lines().toStdString();
    // "he was not an ill disposed young man": its last words were in the
    // chunks still queued at the release.
    EXPECT_TRUE(queued.contains("young man")) << queued.toStdString();
    // The same take fed to its stream before the release, in larger pieces:
    // how the audio came does not change the words.
    engine.beginStream("en");
    for (size_t at = 0; at < take.size(); at += 8000)
        ASSERT_TRUE(engine.feedStream(
            std::vector<float>(take.begin() + long(at), take.begin() + long(std::min(take.size(), at + 8000)))));
    engine.closeStream();
    EXPECT_EQ(engine.transcribe(take, "en"), queued);
}

TEST(WhisperProcess, AnAbortedDecodeFailsAloneAndADeadProcessIsStartedAgainForTheDecode) {
    REQUIRE_WHISPER();
    auto& model = *whisper().model;
    ASSERT_FALSE(whisper().engine->warm());
    const auto samples = recording("0880");
    SpeechModelBackend::Params params;
    params.language = "en";
    int polls = 0;
    params.abort = [&] { return ++polls > 1; };
    // Called on this thread: the engine's queue is idle.
    EXPECT_FALSE(model.decode(samples.data(), int(samples.size()), params));
    EXPECT_EQ(model.processId(), 0) << "an aborted decode stops the process";
    const QString after = whisper().engine->transcribe(samples, "en");
    EXPECT_TRUE(after.contains("young man")) << after.toStdString();

    ASSERT_GT(model.processId(), 0);
    const int killed = model.processId();
    ::kill(killed, SIGKILL);
    EXPECT_TRUE(whisper().engine->transcribe(samples, "en").contains("young man"));
    EXPECT_NE(model.processId(), killed);
}

// A whole take of 15-30 s: a window cut just after the speech made the
// decoder say its last sentence again. The read-book sentences from the
// fourth on, wrapping round, make one that did (24.7 s).
TEST(WhisperProcess, ALongWholeTakeSaysEachSentenceOnce) {
    REQUIRE_WHISPER();
    const QString folder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");
    QFile list(folder + "/transcription");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "pocketsphinx-testdata is missing: run scripts/setup";
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.+)\\)\\s*$"));
    std::vector<std::pair<QString, QString>> sentences;  // words, id
    for (const QString& l : QString::fromUtf8(list.readAll()).split('\n'))
        if (const auto m = line.match(l); m.hasMatch())
            sentences.emplace_back(m.captured(1).simplified(), m.captured(2));
    ASSERT_GT(sentences.size(), 4u);
    std::vector<float> take;
    int said = 0;
    for (size_t i = 3; take.size() < 24 * 16000; ++i) {
        const auto& [words, id] = sentences[i % sentences.size()];
        const auto s = WhisperEngine::pcm16k(folder + "/" + id + ".wav");
        ASSERT_TRUE(s);
        take.insert(take.end(), s->begin(), s->end());
        said += int(words.split(' ').size());
    }
    const QString text = whisper().engine->transcribe(take, "en");
    const int heard = int(text.split(QRegularExpression(QStringLiteral("[\\s-]+")), Qt::SkipEmptyParts).size());
    // A sentence said again adds a fifth or more; the words themselves may differ a little.
    EXPECT_LE(heard, said * 21 / 20) << said << " words spoken: " << text.toStdString();
    EXPECT_GE(heard, said * 9 / 10) << said << " words spoken: " << text.toStdString();
}
