// Run synthesis against a stand-in engine on the real socket of a private
// test home, and through the real system synthesiser.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/SystemSynthesizer.h"
#include "support/TempDir.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Supervisor.h"

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// The test home, set before anything reads the constants.
const QString& home() {
    static const TempDir folder(QStringLiteral("ql-run-"));
    static const QString h = [] {
        const QString root = folder.path();
        QDir().mkpath(root + "/support");
        qputenv("QUORLINE_TEST_HOME", root.toLocal8Bit());
        return root;
    }();
    return h;
}

PCMBuffer tone(double seconds, double rate = 24000) {
    std::vector<float> s(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 200 * i / rate));
    return PCMBuffer::mono(std::move(s), rate);
}

// Answers each request with a fresh WAV in the support folder and, when
// given, a words file; records every request.
class FakeEngine {
public:
    struct Reply {
        double seconds = 1.0;
        nlohmann::json words;  // null: no words file
        bool garbage = false;  // an audio file that is no audio
    };
    FakeEngine() {
        (void)home();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = kSocketPath().toUtf8();
        ::unlink(p.constData());
        std::memcpy(a.sun_path, p.constData(), static_cast<size_t>(p.size()));
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeEngine() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        ::unlink(kSocketPath().toUtf8().constData());
    }
    void answer(std::vector<Reply> replies) {
        std::lock_guard<std::mutex> g(m_);
        replies_ = std::move(replies);
    }
    std::vector<nlohmann::json> requests() {
        std::lock_guard<std::mutex> g(m_);
        return requests_;
    }
    std::vector<QString> files() {
        std::lock_guard<std::mutex> g(m_);
        return files_;
    }

private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string line;
            char ch;
            while (::recv(c, &ch, 1, 0) == 1 && ch != '\n') line += ch;
            Reply r;
            {
                std::lock_guard<std::mutex> g(m_);
                requests_.push_back(nlohmann::json::parse(line, nullptr, false));
                if (!replies_.empty()) {
                    r = replies_.front();
                    replies_.erase(replies_.begin());
                }
            }
            const QString base = kSupportDir() + "/out-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
            if (r.garbage) {
                QFile f(base + ".wav");
                f.open(QIODevice::WriteOnly);
                f.write("not audio");
            } else {
                AudioFile::writeWAV(base + ".wav", tone(r.seconds));
            }
            nlohmann::json reply{{"status", "ok"}, {"audio_file", (base + ".wav").toStdString()}};
            if (!r.words.is_null()) {
                QFile f(base + ".json");
                f.open(QIODevice::WriteOnly);
                f.write(QByteArray::fromStdString(r.words.dump()));
                reply["words_file"] = (base + ".json").toStdString();
            }
            {
                std::lock_guard<std::mutex> g(m_);
                files_.push_back(base + ".wav");
            }
            const std::string out = reply.dump() + "\n";
            ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<Reply> replies_;
    std::vector<nlohmann::json> requests_;
    std::vector<QString> files_;
};

QString logText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

nlohmann::json words(std::initializer_list<std::tuple<const char*, double, double>> list) {
    nlohmann::json out = nlohmann::json::array();
    for (auto [t, s, e] : list) out.push_back({{"t", t}, {"s", s}, {"e", e}});
    return out;
}

const LanguagePref kHeart{"en-US", Provider::kokoro, "af_heart"};

}  // namespace

TEST(RunSynthesizer, KokoroRunsKeepEngineWordsOrFallBack) {
    FakeEngine engine;
    engine.answer({{1.0, words({{"Read", 0.0, 0.3}, {"this", 0.3, 0.6}}), false}});
    const auto timed = RunSynthesizer::synthesize("Read this.", 20, kHeart);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->words, (std::vector<Word>{{{20, 4}, 0.0, 0.3}, {{25, 4}, 0.3, 0.6}}));
    EXPECT_NEAR(timed->buffer.duration(), 1.0, 1e-6);
    EXPECT_FALSE(logText().contains("kokoro: no word times"));
    // The engine's file is removed once read.
    EXPECT_FALSE(QFileInfo::exists(engine.files().back()));
    EXPECT_FALSE(engine.requests().back().contains("romanize"));

    // No word times and no speech model: one block word, and the log says so.
    engine.answer({{1.5, nullptr, false}});
    const auto block = RunSynthesizer::synthesize("Read this.", 20, kHeart);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->words, (std::vector<Word>{{{20, 10}, 0.0, 1.5}}));
    EXPECT_TRUE(logText().contains("kokoro: no word times from the engine (en-US) — block in"));

    // Without asking for words: no words at all.
    engine.answer({{1.0, nullptr, false}});
    const auto sample = RunSynthesizer::synthesize("Read this.", 0, kHeart, false);
    ASSERT_TRUE(sample);
    EXPECT_TRUE(sample->words.empty());

    // An engine file that cannot be read is not left behind.
    engine.answer({{1.0, nullptr, true}});
    EXPECT_FALSE(RunSynthesizer::synthesize("Read this.", 0, kHeart));
    EXPECT_FALSE(QFileInfo::exists(engine.files().back()));
}

TEST(RunSynthesizer, ContinuationMarksAreSpokenButNotWritten) {
    FakeEngine engine;
    struct Case {
        QString text;
        QString voice;
        QString sent;
        bool trimmed;
    };
    const Case cases[] = {
        {"Read this", "af_heart", "Read this,", true},          {"Read this   ", "af_heart", "Read this,", true},
        {u("これを読む"), "jf_alpha", u("これを読む、"), true}, {u("读这个"), "zf_xiaobei", u("读这个，"), true},
        {"Read this.", "af_heart", "Read this.", false},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.text.trimmed().size());
        engine.answer({{2.0, words({{c.text.left(1).toUtf8().constData(), 0.0, 0.4}, {",", 0.5, 0.7}}), false}});
        const auto r =
            RunSynthesizer::synthesize(c.text, 0, {"xx", Provider::kokoro, c.voice}, true, std::nullopt, true);
        ASSERT_TRUE(r) << c.text.toStdString();
        EXPECT_EQ(QString::fromStdString(engine.requests().back()["text"].get<std::string>()), c.sent);
        for (const Word& w : r->words) EXPECT_LE(w.range.end(), n) << c.text.toStdString();
        if (c.trimmed) {
            EXPECT_NEAR(r->buffer.duration(), 0.4 + RunSynthesizer::continuationTail, 1.0 / 24000)
                << c.text.toStdString();
            // The last 0.01 s fades out.
            const auto& s = r->buffer.channelSamples(0);
            EXPECT_LT(std::fabs(s.back()), 0.3f / 240 + 1e-6);
        } else {
            EXPECT_NEAR(r->buffer.duration(), 2.0, 1e-6);
        }
    }
    EXPECT_FALSE(RunSynthesizer::continuation("   ", "af_heart"));
    EXPECT_EQ(RunSynthesizer::continuation("page 12 ", "af_heart"), QString(","));
}

// A run in which the speech model finds no words (a tone here) is never
// taken again: the engine's own word times serve, word by word, and later
// runs of that language do not wait for the model at all.
TEST(RunSynthesizer, SupertonicKeepsTheEngineWordsWhenNothingAligns) {
    FakeEngine engine;
    const LanguagePref english{"en-US", Provider::supertonic, "st_en_F1"};
    const auto readAhead = [&](const QString& text, int offset) {
        RunSynthesizer::Request run;
        run.text = text;
        run.offset = offset;
        run.pref = english;
        run.aheadOfPlayback = 60.0;  // time to align
        return run;
    };
    engine.answer({{1.0, words({{"Hello", 0.0, 0.4}, {"everyone", 0.4, 0.9}}), false}});
    const auto r = RunSynthesizer::synthesize(readAhead(u("Hello everyone"), 5));
    ASSERT_TRUE(r);
    EXPECT_EQ(engine.requests().size(), 1u);
    EXPECT_EQ(r->words, (std::vector<Word>{{{5, 5}, 0.0, 0.4}, {{11, 8}, 0.4, 0.9}}));
    QString log = logText();
    EXPECT_EQ(log.count("supertonic: synth "), 1);
    EXPECT_EQ(log.count("taking it again"), 0);
    EXPECT_EQ(log.count("one block"), 0);

    // One run that found nothing leaves alignment on: the next runs are
    // aligned until several in a row have found nothing.
    const int stop = RunSynthesizer::alignmentFailuresToStop;
    for (int k = 1; k < stop; ++k) {
        engine.answer({{1.0, words({{"Hello", 0.0, 0.4}, {"everyone", 0.4, 0.9}}), false}});
        ASSERT_TRUE(RunSynthesizer::synthesize(readAhead(u("Hello everyone"), 5)));
    }
    EXPECT_EQ(logText().count("supertonic: synth "), stop) << "each of those runs was aligned";

    // Then: one synthesis, no alignment; without engine times its words are
    // laid over the audio one by one.
    engine.answer({{1.2, nullptr, false}});
    const auto next = RunSynthesizer::synthesize(readAhead(u("Read this now"), 0));
    ASSERT_TRUE(next);
    EXPECT_EQ(engine.requests().size(), size_t(stop) + 1);
    log = logText();
    EXPECT_EQ(log.count("supertonic: synth "), stop) << "the model was asked again";
    ASSERT_EQ(next->words.size(), 3u);
    EXPECT_EQ(next->words[0].range, (TextRange{0, 4}));
    EXPECT_EQ(next->words[2].range, (TextRange{10, 3}));
    EXPECT_NEAR(next->words[2].end, 1.2, 1e-6);
    for (size_t i = 1; i < next->words.size(); ++i) EXPECT_NEAR(next->words[i].start, next->words[i - 1].end, 1e-9);
    for (const QString& f : engine.files()) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
}

// The aligner never holds a reading: a run a listener waits for, or one
// that playback reaches before the model could align it, keeps the engine's
// word times and is never handed to the model.
TEST(RunSynthesizer, SupertonicAlignsOnlyWhereItKeepsAheadOfPlayback) {
    FakeEngine engine;
    const LanguagePref english{"en-US", Provider::supertonic, "st_en_F1"};
    for (const std::optional<double> ahead : {std::optional<double>(), std::optional<double>(0.2)}) {
        const qsizetype asked = logText().count("supertonic: synth ");
        RunSynthesizer::Request soon;
        soon.text = u("Hello everyone");
        soon.pref = english;
        soon.aheadOfPlayback = ahead;
        engine.answer({{1.0, words({{"Hello", 0.0, 0.4}, {"everyone", 0.4, 0.9}}), false}});
        const auto r = RunSynthesizer::synthesize(soon);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->words, (std::vector<Word>{{{0, 5}, 0.0, 0.4}, {{6, 8}, 0.4, 0.9}}));
        EXPECT_EQ(logText().count("supertonic: synth "), asked) << "the model was not asked to align";
    }
}

// Alignment's pace: the seconds left against what aligning took so far.
TEST(AlignmentPace, AlignsWhereTheModelIsDoneWellBeforePlaybackReachesTheRun) {
    // Before any alignment the model is taken to need half the audio's length.
    EXPECT_FALSE(RunSynthesizer::alignmentKeepsUp(std::nullopt, 2.0));
    EXPECT_FALSE(RunSynthesizer::alignmentKeepsUp(2.0, 2.0));
    EXPECT_TRUE(RunSynthesizer::alignmentKeepsUp(2.5, 2.0));
    // A model measured slow (a busy machine: 15 s for 5 s of audio) is left
    // only what lies far ahead.
    for (int k = 0; k < 20; ++k) RunSynthesizer::noteAlignmentTook(15.0, 5.0);
    EXPECT_FALSE(RunSynthesizer::alignmentKeepsUp(10.0, 2.0));
    EXPECT_TRUE(RunSynthesizer::alignmentKeepsUp(13.0, 2.0));
    for (int k = 0; k < 40; ++k) RunSynthesizer::noteAlignmentTook(0.5, 5.0);
    EXPECT_TRUE(RunSynthesizer::alignmentKeepsUp(1.0, 2.0)) << "quick again, it aligns what is near";
}

TEST(RunSynthesizer, SupertonicKeepsTheEngineWordsWhereTheModelCannotAlign) {
    // The speech model here decodes English only: Korean and German runs are
    // timed by the engine's words file, from one synthesis.
    (void)home();
    ASSERT_FALSE(Supervisor::shared().whisper().decodableLanguages().contains("ko"));
    FakeEngine engine;
    struct Case {
        QString text;
        LanguagePref pref;
        nlohmann::json words;
        std::vector<Word> expected;
    };
    const Case cases[] = {
        {u("안녕하세요 민지 씨"),
         {"ko-KR", Provider::supertonic, "st_ko_F1"},
         words({{"안녕하세요", 0.0, 0.8}, {"민지", 0.8, 1.1}, {"씨", 1.1, 1.4}}),
         {{{5, 5}, 0.0, 0.8}, {{11, 2}, 0.8, 1.1}, {{14, 1}, 1.1, 1.4}}},
        // A word the engine left out still gets its stretch of the audio.
        {u("Guten Morgen, Minji."),
         {"de-DE", Provider::supertonic, "st_de_F1"},
         words({{"Guten", 0.0, 0.4}, {"Minji", 0.9, 1.3}}),
         {{{5, 5}, 0.0, 0.4}, {{11, 8}, 0.4, 0.9}, {{19, 5}, 0.9, 1.3}}},
    };
    for (const Case& c : cases) {
        const int before = static_cast<int>(logText().count("no alignment for"));
        engine.answer({{1.5, c.words, false}});
        const size_t asked = engine.requests().size();
        const auto r = RunSynthesizer::synthesize(c.text, 5, c.pref);
        ASSERT_TRUE(r) << c.text.toStdString();
        EXPECT_EQ(engine.requests().size(), asked + 1) << c.text.toStdString();
        EXPECT_EQ(r->words, c.expected) << c.text.toStdString();
        EXPECT_EQ(logText().count("no alignment for"), before + 1);
    }
    EXPECT_EQ(logText().count("taking it again"), 0);
    for (const QString& f : engine.files()) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
}

TEST(RunSynthesizer, SystemVoiceRunsAreRespelledAndMarked) {
    (void)home();
    RunSynthesizer::vocabulary() = [] { return std::vector<VocabEntry>{}; };
    const QString text = u("長い文章を読むときは、Quorlineに読み上げて");
    const auto r = RunSynthesizer::synthesize(text, 7, {"ja-JP", Provider::apple, "jpx/ja"});
    ASSERT_TRUE(r);
    ASSERT_GT(r->buffer.frameLength(), 0);
    const int at = static_cast<int>(text.indexOf("Quorline"));
    // Some word lights the written name, whole.
    bool lit = false;
    double last = -1;
    for (const Word& w : r->words) {
        if (w.range.location <= 7 + at && w.range.end() >= 7 + at + 8) lit = true;
        EXPECT_GE(w.start, last);
        EXPECT_LE(w.end, r->buffer.duration() + 1e-9);
        last = w.start;
    }
    EXPECT_TRUE(lit);

    // A voice that is not installed and no voice for the language: nothing, and a log line.
    EXPECT_FALSE(RunSynthesizer::synthesize("Hello", 0, {"qq-QQ", Provider::apple, ""}));
    EXPECT_TRUE(logText().contains("run: apple voice  produced nothing"));
}

TEST(RunSynthesizer, TrimmingAndWritingFiles) {
    const PCMBuffer b = tone(1.0);
    EXPECT_EQ(RunSynthesizer::trimmed(b, 1.0).frameLength(), b.frameLength());
    EXPECT_EQ(RunSynthesizer::trimmed(b, 5.0).frameLength(), b.frameLength());
    EXPECT_EQ(RunSynthesizer::trimmed(b, 0).frameLength(), b.frameLength());
    PCMBuffer stereo(AudioFormat{24000, 2}, 24000);
    EXPECT_EQ(RunSynthesizer::trimmed(stereo, 0.5).frameLength(), 24000);
    const PCMBuffer cut = RunSynthesizer::trimmed(PCMBuffer::mono(std::vector<float>(24000, 1.0f), 24000), 0.5);
    ASSERT_EQ(cut.frameLength(), 12000);
    EXPECT_FLOAT_EQ(cut.channel(0)[12000 - 240 - 1], 1.0f);
    EXPECT_FLOAT_EQ(cut.channel(0)[12000 - 1], 1.0f / 240);

    const auto first = RunSynthesizer::writeWAV(b), second = RunSynthesizer::writeWAV(b);
    ASSERT_TRUE(first && second);
    EXPECT_NE(QFileInfo(*first).absolutePath(), QFileInfo(*second).absolutePath());
    for (const QString& p : {*first, *second}) {
        EXPECT_TRUE(QFileInfo(p).absolutePath().section('/', -1).startsWith("quorline-stitch-"));
        EXPECT_EQ(QFileInfo(p).fileName(), "run.wav");
        const auto back = RunSynthesizer::readWAV(p);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->frameLength(), b.frameLength());
        QDir(QFileInfo(p).absolutePath()).removeRecursively();
    }
    EXPECT_FALSE(RunSynthesizer::readWAV(home() + "/missing.wav"));
}

// A run starts at its first word's sound: the silence before it goes (a
// little lead kept), every word moves by what was cut, and nothing of a word
// is ever cut. 24 kHz, sound from 0.3 s on.
TEST(RunSynthesizer, StartingAtTheFirstWordKeepsTheWordClock) {
    struct Case {
        const char* name;
        double firstStart, firstEnd;  // the first word's times before
        double cut;                   // seconds expected to go
    };
    const Case cases[] = {
        {"word time on the sound", 0.30, 0.6, 0.29},
        {"word time before the sound", 0.10, 0.6, 0.29},
        {"word time after the sound starts", 0.40, 0.6, 0.39},
        {"a silent first word: cut to its time", 0.05, 0.2, 0.04},
        {"nothing before the lead", 0.005, 0.6, 0.29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples(24000, 0.0f);
        for (size_t k = 7200; k < samples.size(); ++k) samples[k] = 0.2f;
        PCMBuffer buffer = PCMBuffer::mono(samples, 24000);
        std::vector<Word> words{{{0, 5}, c.firstStart, c.firstEnd}, {{6, 5}, 0.7, 0.9}};
        RunSynthesizer::startAtFirstWord(buffer, words);
        EXPECT_NEAR(1.0 - buffer.frameLength() / 24000.0, c.cut, 1e-4);
        EXPECT_NEAR(words[1].start, 0.7 - c.cut, 1e-4);
        EXPECT_NEAR(words[1].end, 0.9 - c.cut, 1e-4);
        EXPECT_NEAR(words[0].end, c.firstEnd - c.cut, 1e-4);
    }
    // No words: the audio stays as it is.
    PCMBuffer untouched = PCMBuffer::mono(std::vector<float>(2400, 0.0f), 24000);
    std::vector<Word> none;
    RunSynthesizer::startAtFirstWord(untouched, none);
    EXPECT_EQ(untouched.frameLength(), 2400);
}

// A last word timed on into the silence after it ends where its sound does;
// one that sounds to its end, or is silent throughout, keeps its time.
// 24 kHz, sound from 0.3 s to 0.6 s.
TEST(RunSynthesizer, TheLastWordEndsWhereItsSoundDoes) {
    struct Case {
        double start, end;  // the last word's times
        double want;        // its end after
    };
    const Case cases[] = {{0.3, 0.9, 0.6}, {0.3, 0.5, 0.5}, {0.7, 0.9, 0.9}};
    std::vector<float> samples(24000, 0.0f);
    for (size_t k = 7200; k < 14400; ++k) samples[k] = 0.2f;
    const PCMBuffer buffer = PCMBuffer::mono(samples, 24000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        std::vector<Word> words{{{0, 5}, 0.0, 0.3}, {{6, 5}, c.start, c.end}};
        RunSynthesizer::endLastWordAtItsSound(buffer, words);
        EXPECT_NEAR(words[1].end, c.want, 1e-4);
        EXPECT_DOUBLE_EQ(words[0].end, 0.3);
    }
}
