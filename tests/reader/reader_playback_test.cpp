// One output for a whole reading: sentences whose audio is ready follow each
// other on the same player without a gap, a failed sentence is passed over,
// and a paused reading stops its clock and its output. The sentences' audio
// is made here (tones), played through SDL's disk driver in real time.
#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>
#include <set>

#include "audio/AudioFixtures.h"
#include "core/Splitter.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/SpeechPlayer.h"

namespace {

struct Output {
    QString root = QDir::tempPath() + "/ql-playback-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QString raw = root + "/played.raw";
    Output() {
        QDir().mkpath(root);
        qputenv("QUORLINE_TEST_HOME", root.toLocal8Bit());
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", raw.toLocal8Bit());
        qunsetenv("SDL_DISKAUDIODELAY");
    }
    ~Output() { QDir(root).removeRecursively(); }
};

// One sentence per tone (0.4 s each, 24 kHz), two words per sentence.
std::shared_ptr<Reader> toneReader(const Output& out, const std::vector<double>& freqs) {
    QString text;
    for (size_t i = 0; i < freqs.size(); ++i) text += QString("Word%1 tone. ").arg(i);
    auto reader = Reader::make(Splitter::sentences(text), "af_heart", 1.0, {{"en-US", Provider::kokoro, "af_heart"}},
                               std::nullopt, true);
    for (size_t i = 0; i < freqs.size(); ++i) {
        Sentence& s = *reader->sentences()[i];
        s.audioPath = fixtures::writeToneWAV(out.root + QString("/s%1.wav").arg(i), freqs[i], 24000, 0.4);
        s.words = {Word{{s.offset, 5}, 0, 0.2}, Word{{s.offset + 6, 4}, 0.2, 0.4}};
    }
    return reader;
}

}  // namespace

// The sentences follow in one stream on one player; the failed one in the
// middle is passed over, and the callbacks come as with a player each.
TEST(ReaderPlayback, SentencesFollowOnOnePlayerWithoutAGap) {
    Output out;
    auto reader = toneReader(out, {440, 550, 660, 770});
    const auto& s = reader->sentences();
    s[2]->failed = true;
    QStringList calls;
    std::set<SpeechPlayer*> players;
    reader->onSentence = [&](std::optional<TextRange> r) {
        calls << (r ? QString("sentence %1").arg(r->location) : QString("sentence none"));
        if (reader->player()) players.insert(reader->player().get());
    };
    reader->onState = [&](bool on) { calls << (on ? "playing" : "not playing"); };
    reader->onFinish = [&] { calls << "finish"; };
    reader->togglePause();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return calls.contains("finish"); }, 20));
    EXPECT_EQ(calls, (QStringList{QString("sentence %1").arg(s[0]->offset), "playing",
                                  QString("sentence %1").arg(s[1]->offset), "playing",
                                  QString("sentence %1").arg(s[3]->offset), "playing", "sentence none", "not playing",
                                  "finish"}));
    EXPECT_EQ(players.size(), 1u) << "a new player (and output) for a sentence";
    reader.reset();

    const auto left = fixtures::channelOf(fixtures::readRaw(out.raw), 2);
    const auto region = fixtures::audible(left);
    EXPECT_NEAR(static_cast<double>(region.length()), 3 * 0.4 * 48000, 0.4 * 48000 * 0.05);
    size_t run = 0, longest = 0;
    for (size_t i = region.first; i < region.end; ++i) {
        run = std::fabs(left[i]) < 1e-3f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 4u) << "silence between sentences";
    const size_t part = static_cast<size_t>(0.4 * 48000);
    const double expected[] = {440, 550, 770};
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(fixtures::dominantFrequency(left, 48000, region.first + k * part + part / 4, part / 2), expected[k],
                    5)
            << "part " << k;
}

// Paused: no word callbacks and no output; resumed: the same player goes
// on from where it was and the reading ends once.
TEST(ReaderPlayback, APausedReadingStopsItsClockAndOutput) {
    Output out;
    auto reader = toneReader(out, {440, 550});
    int words = 0, finished = 0;
    reader->onWord = [&](std::optional<TextRange>) { ++words; };
    reader->onFinish = [&] { ++finished; };
    reader->togglePause();
    // A busy machine may start the output late: wait for the clock to run.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return reader->isPlaying() && words > 3; }, 10)) << words << " word ticks";
    const auto player = reader->player();

    reader->pause();
    const double held = player->currentTime();
    words = 0;
    RunLoop::spin(0.3);
    EXPECT_EQ(words, 0) << "the word clock ran while paused";
    EXPECT_FALSE(player->engine().isRunning());
    EXPECT_EQ(player->currentTime(), held);

    reader->resume();
    EXPECT_EQ(reader->player(), player);
    EXPECT_TRUE(player->engine().isRunning());
    EXPECT_TRUE(RunLoop::spinUntil([&] { return words > 0; }, 10)) << "the word clock did not run again";
    EXPECT_GE(player->currentTime(), held - 0.03);

    // The panel's play/pause does the same.
    reader->togglePause();
    words = 0;
    RunLoop::spin(0.1);
    EXPECT_EQ(words, 0);
    EXPECT_FALSE(player->engine().isRunning());
    reader->togglePause();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return finished > 0; }, 5));
    RunLoop::spin(0.2);
    EXPECT_EQ(finished, 1);
}
