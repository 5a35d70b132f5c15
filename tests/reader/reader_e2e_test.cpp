// Readings end to end: the real speech engine in a private test home and
// real playback through SDL's disk audio driver (in real time).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

#include "core/Constants.h"
#include "engine/EngineTestSupport.h"
#include "platform/audio/AudioFile.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/SentencePieces.h"
#include "reading/SpeechPlayer.h"
#include "support/LongSentence.h"
#include "support/ReadingEngineHome.h"
#include "support/TextRangePrinting.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/Supervisor.h"

namespace {

using readingtest::enginePid;
using readingtest::stopEngine;

const QString& homeRoot() { return readingtest::homeRoot(QStringLiteral("ql-reader-")); }

const LanguagePref kEnglish{"en-US", Provider::kokoro, "af_heart"};

std::shared_ptr<Reader> englishReader(const QString& text) {
    return Reader::make(text, "af_heart", 1.0, {kEnglish}, std::nullopt, false);
}

// Everything a reader reports, in order.
struct Recorder {
    struct Event {
        enum Kind { sentence, state, word, finish, waiting, error } kind;
        explicit Event(Kind k, std::optional<TextRange> r = std::nullopt) : kind(k), range(r) {}
        std::optional<TextRange> range;
        bool playing = false;
        int sentenceIndex = -1;
        int wordIndex = -1;
        QString text;
        PlaybackError problem = PlaybackError::synthesisFailed;
    };
    std::vector<Event> events;
    int finished = 0;

    void attach(Reader& r) {
        r.onSentence = [this](std::optional<TextRange> range) { events.push_back(Event(Event::sentence, range)); };
        r.onState = [this](bool playing) {
            Event e(Event::state);
            e.playing = playing;
            events.push_back(e);
        };
        r.onTimedWord = [this](TextRange range, int s, int w) {
            Event e(Event::word, range);
            e.sentenceIndex = s;
            e.wordIndex = w;
            events.push_back(e);
        };
        r.onFinish = [this] {
            ++finished;
            events.push_back(Event(Event::finish));
        };
        r.onWaitingForText = [this] { events.push_back(Event(Event::waiting)); };
        r.onError = [this](const QString& text, PlaybackError kind) {
            Event e(Event::error);
            e.text = text;
            e.problem = kind;
            events.push_back(e);
        };
    }
    std::vector<Event> of(Event::Kind kind) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
};

// The engine's log, a line each; none when it cannot be read.
std::optional<QStringList> engineLog() {
    QFile log(kSupportDir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(log.readAll()).split('\n');
}

bool allHaveAudio(const Reader& r) {
    for (const SentencePtr& s : r.sentences())
        if (!s->audioPath) return false;
    return true;
}

class ReaderEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        homeRoot();
        ASSERT_EQ(kSupportDir(), homeRoot() + "/support");
        // The reader read by the engine's backup voices: how fast the Kokoro
        // model runs on a loaded machine is the engine tests' and benchmarks' part.
        qputenv("QUORLINE_KOKORO_HOME", (homeRoot() + "/no-kokoro").toLocal8Bit());
        // Install and start the engine once, before any reading.
        ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
    }
    void TearDown() override {
        RunLoop::spin(0.1);
        stopEngine(SIGTERM);
        QDir(homeRoot()).removeRecursively();
    }
};

}  // namespace

TEST_F(ReaderEndToEnd, ReadsThreeSentencesWithCallbacksInOrderThenEnds) {
    const QString text =
        "The quick brown fox jumps over the lazy dog. A second sentence follows it here. "
        "And the third one ends the text.";
    auto reader = englishReader(text);
    ASSERT_EQ(reader->sentences().size(), 3u);
    Recorder rec;
    rec.attach(*reader);
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0; }, 90)) << "the reading never ended";
    RunLoop::spin(0.1);
    EXPECT_EQ(rec.finished, 1);
    EXPECT_TRUE(rec.of(Recorder::Event::error).empty()) << rec.of(Recorder::Event::error).front().text.toStdString();

    // Sentence, state and end callbacks in reading order.
    std::vector<std::string> outline;
    for (const auto& e : rec.events) {
        if (e.kind == Recorder::Event::sentence)
            outline.push_back(e.range ? "sentence " + std::to_string(e.range->location) : "sentence none");
        else if (e.kind == Recorder::Event::state) outline.push_back(e.playing ? "playing" : "not playing");
        else if (e.kind == Recorder::Event::finish) outline.push_back("finish");
    }
    const auto& s = reader->sentences();
    // The first sentence plays its first four words, then goes on into the
    // rest; when the rest came after they ended, it says it plays again.
    if (outline.size() > 2 && outline[1] == "playing" && outline[2] == "playing") outline.erase(outline.begin() + 2);
    const std::vector<std::string> expected = {"sentence 0",
                                               "playing",
                                               "sentence " + std::to_string(s[1]->offset),
                                               "playing",
                                               "sentence " + std::to_string(s[2]->offset),
                                               "playing",
                                               "sentence none",
                                               "not playing",
                                               "finish"};
    EXPECT_EQ(outline, expected);

    // Every timed word lies in the sentence announced last, in order, and
    // every word of every sentence was lit at least once.
    int current = -1, lastWord = -1;
    std::set<std::pair<int, int>> lit;
    for (const auto& e : rec.events) {
        if (e.kind == Recorder::Event::sentence && e.range) {
            ++current;
            lastWord = -1;
            ASSERT_EQ(*e.range, s[static_cast<size_t>(current)]->range());
        }
        if (e.kind != Recorder::Event::word) continue;
        ASSERT_EQ(e.sentenceIndex, current);
        EXPECT_GE(e.wordIndex, lastWord);
        lastWord = e.wordIndex;
        const TextRange sr = s[static_cast<size_t>(current)]->range();
        EXPECT_TRUE(e.range->location >= sr.location && e.range->end() <= sr.end());
        lit.insert({e.sentenceIndex, e.wordIndex});
    }
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_FALSE(s[i]->words.empty());
        for (size_t w = 0; w < s[i]->words.size(); ++w)
            EXPECT_TRUE(lit.count({static_cast<int>(i), static_cast<int>(w)})) << "sentence " << i << " word " << w;
    }
    // The words' ranges cover every letter of the text.
    for (int p = 0; p < text.size(); ++p) {
        if (!text.at(p).isLetter()) continue;
        bool covered = false;
        for (const SentencePtr& sentence : s)
            for (const Word& w : sentence->words) covered = covered || w.range.contains(p);
        EXPECT_TRUE(covered) << "letter at " << p << " is in no word";
    }
    reader->deleteAudio();
}

namespace {

// `text` read to its end in Heart and, for its Japanese, Alpha: `sentences`
// of them, without an error.
void readInEnglishAndJapanese(const QString& text, size_t sentences) {
    auto reader =
        Reader::make(text, "af_heart", 1.0, {kEnglish, {"ja-JP", Provider::kokoro, "jf_alpha"}}, std::nullopt, false);
    ASSERT_EQ(reader->sentences().size(), sentences);
    Recorder rec;
    rec.attach(*reader);
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0; }, 90)) << "the reading never ended";
    EXPECT_TRUE(rec.of(Recorder::Event::error).empty());
}

}  // namespace

// The first sentence starts with its first clause alone and goes on into
// the rest on the same player; afterwards it holds one audio for the whole.
// The reading is paused as it starts, so the rest is made before it resumes.
// A sentence in two languages is made of two runs in two voices: the second
// is asked of the engine while the first is still being spoken, so it never
// waits for the first to finish.
TEST_F(ReaderEndToEnd, TheRunsOfAMixedSentenceAreMadeSideBySide) {
    const QString text = QString::fromUtf8("The rent is due on Friday at noon, 家賃は金曜日の正午までです。");
    ASSERT_NO_FATAL_FAILURE(readInEnglishAndJapanese(text, 1));

    const auto log = engineLog();
    ASSERT_TRUE(log);
    QStringList asked;
    bool spokeOne = false;
    for (const QString& line : *log) {
        if (line.contains(" spoke ")) spokeOne = true;
        if (line.contains(" speaking ") && !spokeOne) asked << line.section(" with ", 1).trimmed();
    }
    EXPECT_TRUE(asked.contains("af_heart") && asked.contains("jf_alpha")) << asked.join(" | ").toStdString();
}

// A later sentence in two voices is read-ahead in both: the run made beside
// the first, on a thread of its own, is sent with how soon it plays too.
TEST_F(ReaderEndToEnd, BothRunsOfAMixedSentenceAheadAreSentWithHowSoonTheyPlay) {
    const QString text = QString::fromUtf8(
        "This first sentence is read in English alone, and it takes a little while to say. "
        "The rent is due on Friday at noon, 家賃は金曜日の正午までです。");
    ASSERT_NO_FATAL_FAILURE(readInEnglishAndJapanese(text, 2));

    const auto log = engineLog();
    ASSERT_TRUE(log);
    QStringList japanese;
    for (const QString& line : *log)
        if (line.contains(" speaking ") && line.trimmed().endsWith(" with jf_alpha")) japanese << line;
    ASSERT_EQ(japanese.size(), 1) << japanese.join(" | ").toStdString();
    EXPECT_TRUE(japanese.front().contains(", to play in ")) << japanese.front().toStdString();
}

TEST_F(ReaderEndToEnd, TheFirstSentenceOpensWithItsClauseAndGoesOnIntoTheRestOnOnePlayer) {
    const QString text =
        "When the storm came in from the sea, this was the first sentence of the reading, and it goes "
        "on a little. A second sentence follows it.";
    auto reader = englishReader(text);
    const auto& s = reader->sentences();
    ASSERT_EQ(s.size(), 2u);
    Recorder rec;
    rec.attach(*reader);
    std::optional<int> headEnd;
    QString headFolder;
    reader->onState = [&](bool playing) {
        if (!playing || headEnd) return;
        headEnd = s[0]->words.empty() ? 0 : s[0]->words.back().range.end();
        headFolder = QFileInfo(*s[0]->audioPath).absolutePath();
        reader->pause();
    };
    std::set<SpeechPlayer*> sentenceZeroPlayers;
    const auto timed = reader->onTimedWord;
    reader->onTimedWord = [&](TextRange range, int sentence, int word) {
        if (sentence == 0) sentenceZeroPlayers.insert(reader->player().get());
        timed(range, sentence, word);
    };
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return headEnd.has_value(); }, 60));
    EXPECT_EQ(*headEnd, int(text.indexOf("the sea") + 7)) << "the first sound waited for more than the first clause";
    const int lastWord = int(text.indexOf("little") + 6);
    ASSERT_TRUE(
        RunLoop::spinUntil([&] { return !s[0]->words.empty() && s[0]->words.back().range.end() == lastWord; }, 60));
    reader->resume();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0; }, 90)) << "the reading never ended";
    EXPECT_TRUE(rec.of(Recorder::Event::error).empty());

    // Every word of the first sentence lit once at least, in order, on one player.
    std::vector<int> lit;
    for (const auto& e : rec.of(Recorder::Event::word))
        if (e.sentenceIndex == 0 && (lit.empty() || lit.back() != e.wordIndex)) lit.push_back(e.wordIndex);
    std::vector<int> all(s[0]->words.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(lit, all);
    EXPECT_EQ(sentenceZeroPlayers.size(), 1u) << "the rest did not follow the clause on its player";

    // One audio for the whole sentence, its words in order within it.
    const auto whole = AudioFile::read(*s[0]->audioPath);
    ASSERT_TRUE(whole);
    EXPECT_NE(QFileInfo(*s[0]->audioPath).absolutePath(), headFolder);
    for (size_t w = 1; w < s[0]->words.size(); ++w) EXPECT_GE(s[0]->words[w].start, s[0]->words[w - 1].start);
    EXPECT_LE(s[0]->words.back().end, whole->duration() + 1e-6);
    reader->deleteAudio();
    RunLoop::spin(0.3);
    EXPECT_FALSE(QFileInfo::exists(headFolder)) << "the first clause's audio was left behind";

    // A listener waits for the clause; the rest is asked as what plays when it ends.
    const auto log = engineLog();
    ASSERT_TRUE(log);
    QStringList asked;
    for (const QString& line : *log)
        if (line.contains(" speaking ")) asked << line.section(" speaking ", 1).section(" with ", 0, 0);
    ASSERT_GE(asked.size(), 2) << asked.join(" | ").toStdString();
    EXPECT_FALSE(asked[0].contains("to play in")) << asked.join(" | ").toStdString();
    EXPECT_TRUE(asked[1].contains("to play in")) << asked.join(" | ").toStdString();
}

// A place past the first clause, asked for before the rest is made, is
// played from there once the whole sentence has come, not skipped.
TEST_F(ReaderEndToEnd, ASeekPastTheFirstClauseWaitsForTheWholeSentence) {
    const QString text =
        "Hello there, this is the first sentence of the reading, and it goes on a little. "
        "A second sentence follows it.";
    auto reader = englishReader(text);
    Recorder rec;
    rec.attach(*reader);
    const int target = int(text.indexOf("goes"));
    bool sought = false;
    reader->onState = [&](bool playing) {
        if (!playing || sought) return;
        sought = true;
        reader->pause();
        EXPECT_TRUE(reader->seek(target));
        rec.events.clear();
        reader->resume();
    };
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !rec.of(Recorder::Event::word).empty(); }, 60));
    const auto first = rec.of(Recorder::Event::word).front();
    EXPECT_EQ(first.sentenceIndex, 0);
    EXPECT_EQ(first.range->location, target);
    reader->stop();
    reader->deleteAudio();
}

TEST_F(ReaderEndToEnd, SeekIntoASentenceNotYetSynthesisedStartsThere) {
    const QString text =
        "One sentence opens the text. Another one follows it. A third one comes next. "
        "The fourth is here. The fifth sentence holds the target word today. The last one ends it.";
    auto reader = englishReader(text);
    const auto& s = reader->sentences();
    ASSERT_EQ(s.size(), 6u);
    Recorder rec;
    rec.attach(*reader);
    reader->start();
    ASSERT_FALSE(s[4]->audioPath);
    const int target = s[4]->offset + static_cast<int>(s[4]->text.indexOf("target")) + 2;
    ASSERT_TRUE(reader->seek(target));
    EXPECT_EQ(reader->currentIndex(), 4);

    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0; }, 90)) << "the reading never ended";
    const auto announced = rec.of(Recorder::Event::sentence);
    ASSERT_GE(announced.size(), 2u);
    EXPECT_EQ(announced[0].range, s[4]->range());
    EXPECT_EQ(announced[1].range, s[5]->range());
    const auto words = rec.of(Recorder::Event::word);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front().sentenceIndex, 4);
    EXPECT_TRUE(words.front().range->contains(target)) << "playback began at word " << words.front().wordIndex;
    reader->deleteAudio();
}

TEST_F(ReaderEndToEnd, SpeedChangeTakesEffectWithoutNewSynthesis) {
    const QString text =
        "This first sentence is read at the normal speed of the voice. "
        "The second sentence is a little longer, so that its length can be measured well. "
        "A short third one.";
    auto reader = englishReader(text);
    const auto& s = reader->sentences();
    Recorder rec;
    rec.attach(*reader);
    // Where each sentence began, on the output's clock: the frames the disk
    // driver has written, and how far into its audio the player already was.
    struct Start {
        double outputSeconds = 0;
        double position = 0;
        double duration = 0;
        const SpeechPlayer* player = nullptr;
    };
    std::vector<Start> starts;
    std::vector<float> rates;
    reader->onSentence = [&](std::optional<TextRange> range) {
        if (!range) return;
        const auto player = reader->player();
        rates.push_back(player ? player->rate() : 0);
        Start at;
        if (player) {
            const AudioFormat format = player->engine().outputFormat();
            const double frameBytes = 4.0 * std::max(1, format.channels);
            at.position = player->currentTime();
            at.outputSeconds =
                QFileInfo(homeRoot() + "/played.raw").size() / frameBytes / std::max(1.0, format.sampleRate);
            at.duration = player->duration();
            at.player = player.get();
        }
        starts.push_back(at);
    };
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return allHaveAudio(*reader) && reader->player(); }, 60));
    std::vector<QString> paths;
    for (const SentencePtr& sentence : s) paths.push_back(*sentence->audioPath);
    const auto playing = reader->player();
    ASSERT_EQ(reader->currentIndex(), 0);

    reader->setSpeed(2.0);
    EXPECT_EQ(reader->player(), playing);
    EXPECT_FLOAT_EQ(playing->rate(), 2.0f);

    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0; }, 60)) << "the reading never ended";
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(*s[i]->audioPath, paths[i]) << "sentence " << i << " was made again";
    ASSERT_EQ(rates.size(), 3u);
    EXPECT_FLOAT_EQ(rates[1], 2.0f);
    EXPECT_FLOAT_EQ(rates[2], 2.0f);
    // The second sentence played in about half its length, counted in the
    // frames that went out (the same output throughout).
    ASSERT_EQ(starts[1].player, starts[2].player);
    const double audio = starts[1].duration - starts[1].position + starts[2].position;
    const double played = starts[2].outputSeconds - starts[1].outputSeconds;
    EXPECT_LT(played, audio * 0.75) << "audio of " << audio << " s took " << played << " s of output";
    EXPECT_GT(played, audio * 0.25) << "audio of " << audio << " s took " << played << " s of output";
    reader->deleteAudio();
}

// At 4x a word of the panel's shortest length passes between two ticks of
// its clock: the highlight steps through every word it passes.
TEST_F(ReaderEndToEnd, EveryWordIsLitAtFourTimesTheSpeed) {
    const QString text =
        "I saw a cat on a mat, and it sat by me as if it was at home in a box. "
        "So we went up to it and I said hi to it, but it ran off to a tree. "
        "Is it a dog or is it a cat on the wall of the old red barn by the sea?";
    auto reader = Reader::make(text, "af_heart", 4.0, {kEnglish}, std::nullopt, false);
    Recorder rec;
    rec.attach(*reader);
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0; }, 90)) << "the reading never ended";
    EXPECT_TRUE(rec.of(Recorder::Event::error).empty());
    std::set<int> lit;
    for (const auto& e : rec.of(Recorder::Event::word)) lit.insert(e.range->location);
    int words = 0;
    for (const SentencePtr& s : reader->sentences()) {
        for (const Word& w : s->words) {
            ++words;
            EXPECT_TRUE(lit.count(w.range.location))
                << "never lit: " << text.mid(w.range.location, w.range.length).toStdString();
        }
    }
    EXPECT_GT(words, 50);
    reader->deleteAudio();
}

// The main thread busy as a sentence ends (a window drawn, a picture saved):
// its last words are lit all the same, before the next sentence's.
TEST_F(ReaderEndToEnd, TheLastWordsOfASentenceAreLitThoughItEndedWhileTheMainThreadWasBusy) {
    const QString text =
        "The lamp was lit in the window of the house. "
        "Nobody came to the door that night at all. "
        "The morning was grey and cold by the river.";
    auto reader = englishReader(text);
    Recorder rec;
    rec.attach(*reader);
    const auto timed = reader->onTimedWord;
    reader->onTimedWord = [&](TextRange range, int sentence, int word) {
        timed(range, sentence, word);
        const auto& words = reader->sentences()[static_cast<size_t>(sentence)]->words;
        if (sentence < 2 && word + 2 == static_cast<int>(words.size())) {
            // Busy until well past the sentence's end.
            const double left = words.back().end - words[static_cast<size_t>(word)].start;
            std::this_thread::sleep_for(std::chrono::duration<double>(left + 0.4));
        }
    };
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0; }, 90)) << "the reading never ended";
    std::vector<std::pair<int, int>> lit;
    for (const auto& e : rec.of(Recorder::Event::word))
        if (lit.empty() || lit.back() != std::make_pair(e.sentenceIndex, e.wordIndex))
            lit.emplace_back(e.sentenceIndex, e.wordIndex);
    std::vector<std::pair<int, int>> all;
    for (size_t k = 0; k < reader->sentences().size(); ++k)
        for (size_t w = 0; w < reader->sentences()[k]->words.size(); ++w) all.emplace_back(int(k), int(w));
    EXPECT_EQ(lit, all) << "a word was never lit, or out of turn";
    reader->deleteAudio();
}

TEST_F(ReaderEndToEnd, RegenerationRemovesTheAudioItReplacesAndDeleteAudioTheRest) {
    auto reader = englishReader("A first short sentence. And a second one.");
    const auto& s = reader->sentences();
    reader->start();
    reader->pause();  // audio arrives, nothing plays
    ASSERT_TRUE(RunLoop::spinUntil([&] { return allHaveAudio(*reader); }, 60));
    EXPECT_FALSE(reader->player());
    std::vector<QString> old;
    for (const SentencePtr& sentence : s) {
        const QFileInfo file(*sentence->audioPath);
        ASSERT_TRUE(file.dir().dirName().startsWith("quorline-stitch-"));
        ASSERT_TRUE(file.exists());
        old.push_back(file.absolutePath());
    }

    reader->setVoice("am_adam");
    for (const QString& folder : old) EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return allHaveAudio(*reader); }, 60));
    EXPECT_FALSE(reader->player()) << "a held reading started playing";
    std::vector<QString> fresh;
    for (const SentencePtr& sentence : s) {
        fresh.push_back(QFileInfo(*sentence->audioPath).absolutePath());
        EXPECT_TRUE(QFileInfo::exists(*sentence->audioPath));
    }
    EXPECT_NE(fresh, old);

    reader->deleteAudio();
    RunLoop::spin(0.3);
    for (const QString& folder : fresh) EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir::tempPath()));
}

TEST_F(ReaderEndToEnd, AReadingWhoseEngineIsKilledGoesOnWithANewEngine) {
    QStringList parts;
    for (int i = 1; i <= 10; ++i) parts << QString("Sentence number %1 of the reading is here.").arg(i);
    auto reader = englishReader(parts.join(' '));
    const auto& s = reader->sentences();
    ASSERT_EQ(s.size(), 10u);
    Recorder rec;
    rec.attach(*reader);
    std::optional<int32_t> killedPid;
    reader->onState = [&](bool playing) {
        // The engine goes away while the reading is being made.
        if (playing && !killedPid) {
            killedPid = enginePid();
            if (killedPid) ::kill(*killedPid, SIGKILL);
        }
    };
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0 || !rec.of(Recorder::Event::error).empty(); }, 120))
        << "the reading never ended";
    ASSERT_TRUE(killedPid.has_value());
    EXPECT_TRUE(rec.of(Recorder::Event::error).empty()) << rec.of(Recorder::Event::error).front().text.toStdString();
    EXPECT_EQ(rec.finished, 1);
    // Every sentence was made and spoken: none was skipped for the engine's loss.
    for (size_t i = 0; i < s.size(); ++i) EXPECT_FALSE(s[i]->failed) << i;
    std::set<int> spoken;
    for (const auto& w : rec.of(Recorder::Event::word)) spoken.insert(w.sentenceIndex);
    EXPECT_EQ(spoken.size(), s.size());
    const auto now = enginePid();
    ASSERT_TRUE(now.has_value()) << "no engine was started again";
    EXPECT_NE(*now, *killedPid);
    reader->deleteAudio();
}

TEST_F(ReaderEndToEnd, AReadingWhoseEngineCannotBeHadAgainEndsWithAnError) {
    QStringList parts;
    for (int i = 1; i <= 10; ++i) parts << QString("Sentence number %1 of the reading is here.").arg(i);
    auto reader = englishReader(parts.join(' '));
    const auto& s = reader->sentences();
    Recorder rec;
    rec.attach(*reader);
    bool killed = false;
    const QString python = kVenvPython();
    reader->onState = [&](bool playing) {
        // The engine goes, and its interpreter with it: no engine can start.
        if (playing && !killed) {
            killed = true;
            EngineProcess::setSetupAllowedInTestHome(false);
            QFile::rename(python, python + ".gone");
            if (const auto pid = enginePid()) ::kill(*pid, SIGKILL);
        }
    };
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0 || !rec.of(Recorder::Event::error).empty(); }, 120))
        << "the reading never ended";
    QFile::rename(python + ".gone", python);
    EngineProcess::setSetupAllowedInTestHome(true);
    ASSERT_TRUE(killed);
    EXPECT_EQ(rec.finished, 0) << "a reading that lost its engine ended as finished";
    const auto errors = rec.of(Recorder::Event::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().text, QStringLiteral("The reading engine isn't available."));
    EXPECT_FALSE(reader->isPlaying());
    // It ended where the audio ran out: a sentence without audio was never announced.
    for (const auto& e : rec.of(Recorder::Event::sentence)) {
        if (!e.range) continue;
        for (const SentencePtr& sentence : s)
            if (sentence->range() == *e.range) {
                EXPECT_TRUE(sentence->audioPath.has_value());
            }
    }
    EXPECT_FALSE(s.back()->audioPath.has_value());
    reader->deleteAudio();
}

// Text from a PDF, a log or a transcript: one sentence of many thousand
// characters without a mark. Every word of it is made and the reading
// finishes, or it ends with an error; it never ends "finished" with most of
// the sentence left unmade.
TEST_F(ReaderEndToEnd, ASentenceOfManyThousandCharactersIsReadWholeOrEndsWithAnError) {
    // Played as fast as it comes: what is checked is what was made.
    qputenv("SDL_DISKAUDIODELAY", "0");
    const QStringList vocabulary = {"river", "stone", "garden", "lantern", "window", "orchard", "pebble", "meadow"};
    // The longer one is past the most the engine takes in one request.
    for (const qsizetype length : {qsizetype(15'000), qsizetype(25'000)}) {
        QString text;
        int wordCount = 0;
        while (text.size() < length) text += vocabulary[wordCount++ % vocabulary.size()] + ' ';
        text = text.trimmed();
        auto reader = englishReader(text);
        Recorder rec;
        rec.attach(*reader);
        reader->start();
        ASSERT_TRUE(
            RunLoop::spinUntil([&] { return rec.finished > 0 || !rec.of(Recorder::Event::error).empty(); }, 900))
            << length << " characters: the reading never ended";
        RunLoop::spin(0.1);
        const auto errors = rec.of(Recorder::Event::error);
        int made = 0;
        for (const SentencePtr& s : reader->pieces()) made += static_cast<int>(s->words.size());
        std::printf("[ reading  ] %lld characters, %d words: %zu requests, %d words made, %s\n",
                    static_cast<long long>(text.size()), wordCount, reader->pieces().size(), made,
                    errors.empty() ? "finished" : qPrintable("error: " + errors.front().text));
        if (!errors.empty()) {
            EXPECT_EQ(rec.finished, 0) << length << " characters: an error and an end";
            EXPECT_TRUE(errors.front().text.contains("river stone garden")) << errors.front().text.toStdString();
        } else {
            EXPECT_EQ(rec.finished, 1);
            EXPECT_EQ(reader->sentences().size(), 1u);
            for (const SentencePtr& s : reader->pieces()) {
                EXPECT_LE(s->text.size(), SentencePieces::kLongest);
                EXPECT_TRUE(s->audioPath && !s->words.empty())
                    << length << " characters: the piece at " << s->offset << " was not made";
            }
            // The sentence was made to its last word.
            const auto& last = reader->pieces().back()->words;
            ASSERT_FALSE(last.empty());
            EXPECT_EQ(last.back().range.end(), text.size()) << length << " characters";
        }
        reader->deleteAudio();
    }
}

// An engine that cannot start (its interpreter exits at once, as it did on a
// damaged settings file) ends the reading with "not available" as soon as it
// exits, not after the whole wait for its socket.
TEST_F(ReaderEndToEnd, AReadingWhoseEngineCannotStartEndsSoonWithEngineUnavailable) {
    stopEngine(SIGTERM);
    EngineProcess::setSetupAllowedInTestHome(false);
    const QString python = kVenvPython();
    ASSERT_TRUE(QFile::rename(python, python + ".real"));
    {
        QFile fake(python);
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\necho 'RecursionError: maximum recursion depth exceeded' >&2\nexit 1\n");
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    auto reader = englishReader("This reading has no engine to read it.");
    Recorder rec;
    rec.attach(*reader);
    QElapsedTimer clock;
    clock.start();
    reader->start();
    // The engine's start waits up to 90 s for its socket; this bounds a hang below that.
    const bool ended =
        RunLoop::spinUntil([&] { return rec.finished > 0 || !rec.of(Recorder::Event::error).empty(); }, 60);
    std::printf("[ bound    ] the reading ended %.1f s after its start (the socket wait is %.0f s)\n",
                clock.elapsed() / 1000.0, 90.0);
    QFile::remove(python);
    QFile::rename(python + ".real", python);
    EngineProcess::setSetupAllowedInTestHome(true);
    ASSERT_TRUE(ended) << "the reading waited out the engine's start";
    EXPECT_EQ(rec.finished, 0);
    const auto errors = rec.of(Recorder::Event::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().problem, PlaybackError::engineUnavailable);
}

// A long sentence, made and played in pieces, is one sentence to the
// reader's callers: one onSentence with its whole range, its words numbered
// in it from 0 under its own index, and the index the reader says is current.
TEST_F(ReaderEndToEnd, ALongSentenceStartsOnceAndNumbersItsWordsWhole) {
    qputenv("SDL_DISKAUDIODELAY", "0");
    const QString longer = readingtest::longSentence();
    const QString text = longer + " And a short one ends it.";
    auto reader = englishReader(text);
    ASSERT_EQ(reader->sentences().size(), 2u);
    ASSERT_GT(SentencePieces::cut({std::make_shared<Sentence>(longer, 0)}).size(), 3u) << "not made in pieces";
    Recorder rec;
    rec.attach(*reader);
    std::vector<int> current;
    const auto timed = reader->onTimedWord;
    reader->onTimedWord = [&](TextRange range, int sentence, int word) {
        timed(range, sentence, word);
        current.push_back(reader->currentSentenceIndex());
    };
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return rec.finished > 0; }, 300)) << "the reading never ended";
    EXPECT_TRUE(rec.of(Recorder::Event::error).empty());
    std::vector<std::optional<TextRange>> started;
    for (const auto& e : rec.of(Recorder::Event::sentence)) started.push_back(e.range);
    const int second = int(longer.size()) + 1;
    EXPECT_EQ(started, (std::vector<std::optional<TextRange>>{
                           TextRange{0, second}, TextRange{second, int(text.size()) - second}, std::nullopt}));
    // Each word lit is numbered by its place in its sentence, on through the
    // pieces (played faster than real time on a busy machine, the clock may
    // tick past a word, which is then not lit at all).
    std::vector<int> starts[2];
    for (const auto& piece : reader->pieces())
        for (const Word& w : piece->words) starts[piece->offset < second ? 0 : 1].push_back(w.range.location);
    const auto words = rec.of(Recorder::Event::word);
    std::vector<std::pair<int, int>> lit;
    for (const auto& e : words) {
        const int sentence = e.range->location < second ? 0 : 1;
        EXPECT_EQ(e.sentenceIndex, sentence) << e.range->location;
        const auto& own = starts[sentence];
        const auto at = std::find(own.begin(), own.end(), e.range->location);
        ASSERT_NE(at, own.end()) << e.range->location;
        EXPECT_EQ(e.wordIndex, int(at - own.begin())) << e.range->location;
        if (lit.empty() || lit.back() != std::make_pair(e.sentenceIndex, e.wordIndex))
            lit.emplace_back(e.sentenceIndex, e.wordIndex);
    }
    EXPECT_TRUE(std::is_sorted(lit.begin(), lit.end())) << "a word was lit again or out of order";
    std::set<int> inLong;
    for (const auto& e : words)
        if (e.range->location < second) inLong.insert(e.range->location);
    ASSERT_GT(int(inLong.size()), 100);
    EXPECT_GT(starts[0].size(), size_t(100));
    ASSERT_EQ(current.size(), words.size());
    for (size_t k = 0; k < current.size(); ++k) EXPECT_EQ(current[k], words[k].sentenceIndex) << k;
    reader->deleteAudio();
}
