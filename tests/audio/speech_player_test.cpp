// The speech player through SDL's disk driver (every frame it renders lands
// in a file, faster than real time) and its dummy driver (a real-time clock).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <string>
#include <thread>

#include "audio/AudioFixtures.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/RunLoop.h"
#include "reading/SpeechPlayer.h"
#include "support/TempDir.h"

namespace {

struct DiskOutput {
    TempDir dir;
    QString out = dir.file("out.raw");
    explicit DiskOutput(const char* delay = "0") {
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", out.toLocal8Bit());
        qputenv("SDL_DISKAUDIODELAY", delay);
    }
};

struct DummyOutput {
    TempDir dir;
    DummyOutput() { qputenv("SDL_AUDIODRIVER", "dummy"); }
};

// A player of a 300 Hz tone that counts its ends.
struct TonePlayer {
    std::shared_ptr<SpeechPlayer> p;
    int finished = 0;
    TonePlayer(const TempDir& dir, double seconds) {
        p = SpeechPlayer::make(fixtures::writeToneWAV(dir.file("t.wav"), 300, 24000, seconds));
        if (p) p->onFinish = [this] { ++finished; };
    }
    TonePlayer(const TonePlayer&) = delete;
    // Ended within `timeout`, and no late end followed.
    bool endedOnce(double timeout) {
        if (!RunLoop::spinUntil([&] { return finished > 0; }, timeout)) return false;
        RunLoop::spin(0.3);
        return finished == 1;
    }
};

// A position reached from `from` while `clock` ran, at `rate`: never behind
// it, never ahead of the time that passed by more than the render buffer
// (1024 frames at 48 kHz) that the device has been handed already.
void expectAdvanced(double t, double from, const QElapsedTimer& clock, double rate = 1.0) {
    const double slack = 0.035 * rate;
    EXPECT_GE(t, from - slack);
    EXPECT_LE(t, from + static_cast<double>(clock.elapsed()) / 1000.0 * rate + slack);
}

bool playToEnd(SpeechPlayer& p, int& finished, double timeout = 20) {
    if (!p.play()) return false;
    return RunLoop::spinUntil([&] { return finished > 0; }, timeout);
}

}  // namespace

TEST(SpeechPlayer, KeepsPitchAndScalesLengthAtEachRate) {
    DiskOutput disk;
    // Long enough that the stretcher's granularity at the cut-off end (one
    // sequence, some tens of milliseconds) stays well under 1%.
    const double seconds = 8.0, freq = 440, rate = 24000;
    const QString wav = fixtures::writeToneWAV(disk.dir.file("tone.wav"), freq, rate, seconds);
    for (float speed : {0.5f, 1.0f, 2.0f, 4.0f}) {
        SCOPED_TRACE(speed);
        QFile::remove(disk.out);
        auto p = SpeechPlayer::make(wav);
        ASSERT_TRUE(p);
        EXPECT_DOUBLE_EQ(p->duration(), seconds);
        p->setRate(speed);
        int finished = 0;
        p->onFinish = [&] { ++finished; };
        ASSERT_TRUE(playToEnd(*p, finished));
        const AudioFormat out = p->engine().outputFormat();
        RunLoop::spin(0.05);
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(p->isPlaying());
        EXPECT_DOUBLE_EQ(p->currentTime(), seconds);
        p.reset();  // closes the device, so the file is complete

        const auto left = fixtures::channelOf(fixtures::readRaw(disk.out), 2);
        const auto region = fixtures::audible(left);
        const double expected = seconds * 48000 / speed;
        EXPECT_NEAR(static_cast<double>(region.length()), expected, expected * 0.01)
            << region.first << " " << region.end;
        const size_t mid = region.first + region.length() / 4;
        EXPECT_NEAR(fixtures::dominantFrequency(left, 48000, mid, region.length() / 2), freq, 5.0);
        EXPECT_EQ(out.channels, 2);
    }
}

// The longest run of samples under the threshold inside [from, to).
static size_t longestQuiet(const std::vector<float>& s, size_t from, size_t to, float threshold = 1e-3f) {
    size_t run = 0, longest = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        run = std::fabs(s[i]) < threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A queued file follows the current one in the same output without a gap,
// at every speed; the player moves on to it once and then ends once.
TEST(SpeechPlayer, AQueuedFileFollowsWithoutAGap) {
    DiskOutput disk;
    const QString first = fixtures::writeToneWAV(disk.dir.file("a.wav"), 440, 24000, 0.6);
    const QString second = fixtures::writeToneWAV(disk.dir.file("b.wav"), 660, 24000, 0.9);
    for (float speed : {1.0f, 2.0f}) {
        SCOPED_TRACE(speed);
        QFile::remove(disk.out);
        auto p = SpeechPlayer::make(first);
        ASSERT_TRUE(p);
        p->setRate(speed);
        std::vector<std::string> events;
        p->onAdvance = [&] { events.push_back("advance " + std::to_string(p->duration())); };
        p->onFinish = [&] { events.push_back("finish"); };
        ASSERT_TRUE(p->queue(second));
        EXPECT_FALSE(p->queue(second)) << "a second file while one waits";
        ASSERT_TRUE(p->play());
        ASSERT_TRUE(RunLoop::spinUntil([&] { return !events.empty() && events.back() == "finish"; }, 20));
        RunLoop::spin(0.1);
        EXPECT_EQ(events, (std::vector<std::string>{"advance " + std::to_string(0.9), "finish"}));
        EXPECT_DOUBLE_EQ(p->currentTime(), 0.9);
        p.reset();

        const auto left = fixtures::channelOf(fixtures::readRaw(disk.out), 2);
        const auto region = fixtures::audible(left);
        // Within the stretcher's granularity at the end (some tens of ms).
        const double expected = 1.5 * 48000 / speed;
        EXPECT_NEAR(static_cast<double>(region.length()), expected, 0.04 * 48000);
        // A sine passes zero in a sample or two; a gap is many samples long.
        EXPECT_LE(longestQuiet(left, region.first, region.end), 4u);
        const size_t firstPart = static_cast<size_t>(0.6 * 48000 / speed);
        EXPECT_NEAR(fixtures::dominantFrequency(left, 48000, region.first + firstPart / 4, firstPart / 2), 440, 5.0);
        EXPECT_NEAR(fixtures::dominantFrequency(left, 48000, region.first + firstPart + firstPart / 4, firstPart / 2),
                    660, 5.0);
    }
}

// Kept open at its end, the player takes the next file on the same output:
// the disk driver's file, begun afresh at every opening, holds both tones.
// Another format is refused, and a player not kept open closes at its end.
TEST(SpeechPlayer, AFileLoadedAfterTheEndPlaysOnTheOutputKeptOpen) {
    DiskOutput disk;
    const QString first = fixtures::writeToneWAV(disk.dir.file("a.wav"), 440, 24000, 0.6);
    const QString second = fixtures::writeToneWAV(disk.dir.file("b.wav"), 660, 24000, 0.6);
    const QString otherRate = fixtures::writeToneWAV(disk.dir.file("c.wav"), 660, 22050, 0.3);
    auto p = SpeechPlayer::make(first);
    ASSERT_TRUE(p);
    int finished = 0;
    p->onFinish = [&] { ++finished; };
    p->setKeepOpenAtEnd(true);
    ASSERT_TRUE(playToEnd(*p, finished));
    EXPECT_TRUE(p->isOpen());
    EXPECT_FALSE(p->load(otherRate));
    ASSERT_TRUE(p->load(second));
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.0);
    p->setKeepOpenAtEnd(false);
    finished = 0;
    ASSERT_TRUE(playToEnd(*p, finished));
    RunLoop::spin(0.1);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(p->isOpen());
    p.reset();

    const auto left = fixtures::channelOf(fixtures::readRaw(disk.out), 2);
    const auto region = fixtures::audible(left);
    const size_t part = static_cast<size_t>(0.6 * 48000);
    ASSERT_GE(region.length(), 2 * part) << "the output was opened again for the second file";
    EXPECT_NEAR(fixtures::dominantFrequency(left, 48000, region.first + part / 4, part / 2), 440, 5.0);
    EXPECT_NEAR(fixtures::dominantFrequency(left, 48000, region.end - part + part / 4, part / 2), 660, 5.0);
}

// What cannot follow in the same stream is refused, so the caller plays it
// with a player of its own: another format, no frames, no file.
TEST(SpeechPlayer, QueueRefusesWhatCannotFollowSeamlessly) {
    DummyOutput dummy;
    const QString current = fixtures::writeToneWAV(dummy.dir.file("a.wav"), 300, 24000, 0.3);
    const QString otherRate = fixtures::writeToneWAV(dummy.dir.file("b.wav"), 300, 22050, 0.3);
    AudioFile::writeWAV(dummy.dir.file("empty.wav"), PCMBuffer(AudioFormat{24000, 1}, 0));
    auto p = SpeechPlayer::make(current);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->queue(otherRate));
    EXPECT_FALSE(p->queue(dummy.dir.file("empty.wav")));
    EXPECT_FALSE(p->queue(dummy.dir.file("missing.wav")));
    EXPECT_FALSE(p->hasQueued());
}

// A seek, a pause and an output change keep the queued file behind the
// current one: it still follows, and the end comes once.
TEST(SpeechPlayer, TheQueuedFileSurvivesSeekPauseAndOutputChange) {
    DummyOutput dummy;
    const QString first = fixtures::writeToneWAV(dummy.dir.file("a.wav"), 300, 24000, 1.0);
    const QString second = fixtures::writeToneWAV(dummy.dir.file("b.wav"), 500, 24000, 0.4);
    auto p = SpeechPlayer::make(first);
    ASSERT_TRUE(p);
    int advanced = 0, finished = 0;
    p->onAdvance = [&] { ++advanced; };
    p->onFinish = [&] { ++finished; };
    ASSERT_TRUE(p->play());
    ASSERT_TRUE(p->queue(second));
    RunLoop::spin(0.1);
    p->setCurrentTime(0.7);
    p->pause();
    EXPECT_FALSE(p->engine().isRunning()) << "a paused player keeps its output open";
    const double held = p->currentTime();
    RunLoop::spin(0.1);
    EXPECT_EQ(p->currentTime(), held);
    ASSERT_TRUE(p->play());
    // The change resumes where the player last read itself.
    const double resumed = p->currentTime();
    QElapsedTimer clock;
    clock.start();
    NotificationCenter::shared().post(audioEngineConfigurationChange(), &p->engine());
    ASSERT_TRUE(RunLoop::spinUntil([&] { return advanced > 0; }, 30));
    EXPECT_EQ(finished, 0);
    EXPECT_DOUBLE_EQ(p->duration(), 0.4);
    // Counted from the second file's start: the first one's rest went out
    // before it, and the output renders no faster than its clock.
    EXPECT_LE(p->currentTime(), clock.elapsed() / 1000.0 - (1.0 - resumed) + 0.035);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return finished > 0; }, 30));
    RunLoop::spin(0.3);
    EXPECT_EQ(advanced, 1);
    EXPECT_EQ(finished, 1);
}

TEST(SpeechPlayer, RefusesUnreadableAndEmptyFiles) {
    DiskOutput disk;
    EXPECT_FALSE(SpeechPlayer::make(disk.dir.file("missing.wav")));
    const QString empty = disk.dir.file("empty.wav");
    ASSERT_TRUE(AudioFile::writeWAV(empty, PCMBuffer(AudioFormat{24000, 1})));
    EXPECT_FALSE(SpeechPlayer::make(empty));
    const QString junk = disk.dir.file("junk.wav");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24);
    f.close();
    EXPECT_FALSE(SpeechPlayer::make(junk));
}

TEST(SpeechPlayer, ClampsRateAndSeekTargets) {
    DiskOutput disk;
    TonePlayer tone(disk.dir, 3.0);
    auto& p = tone.p;
    ASSERT_TRUE(p);
    const std::vector<std::pair<float, float>> rates = {
        {0.0f, 1.0f / 32}, {-2.0f, 1.0f / 32}, {100.0f, 32.0f}, {1.5f, 1.5f}, {32.0f, 32.0f}};
    for (auto [in, out] : rates) {
        p->setRate(in);
        EXPECT_FLOAT_EQ(p->rate(), out) << in;
    }
    p->setRate(1.0f);
    p->setCurrentTime(-1);
    EXPECT_EQ(p->currentTime(), 0.0);
    p->setCurrentTime(5);
    EXPECT_EQ(p->currentTime(), 3.0);

    // From the end, play ends at once: onFinish exactly once, on the main thread.
    int finished = 0;
    bool onMain = false;
    p->onFinish = [&] {
        ++finished;
        onMain = MainQueue::isMainThread();
    };
    ASSERT_TRUE(p->play());
    RunLoop::spinUntil([&] { return finished > 0; }, 5);
    RunLoop::spin(0.1);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(p->isPlaying());
}

TEST(SpeechPlayer, SeekWhilePlayingLandsThereAndIgnoresTheOldEnd) {
    DummyOutput dummy;
    TonePlayer tone(dummy.dir, 1.5);
    auto& p = tone.p;
    int& finished = tone.finished;
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->play());
    RunLoop::spin(0.2);
    QElapsedTimer clock;
    clock.start();
    p->setCurrentTime(1.0);
    EXPECT_TRUE(p->isPlaying());
    expectAdvanced(p->currentTime(), 1.0, clock);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return p->currentTime() > 1.1; }, 30));
    expectAdvanced(p->currentTime(), 1.0, clock);
    EXPECT_TRUE(tone.endedOnce(30));

    // Seeks that abandon schedules before any end: only the last one ends.
    finished = 0;
    p->setCurrentTime(0.9);
    ASSERT_TRUE(p->play());
    for (double t : {1.3, 1.45, 1.1}) p->setCurrentTime(t);
    EXPECT_TRUE(tone.endedOnce(30));
}

TEST(SpeechPlayer, PositionAdvancesMonotonicallyAndHoldsWhilePaused) {
    DummyOutput dummy;
    TonePlayer tone(dummy.dir, 2.0);
    auto& p = tone.p;
    ASSERT_TRUE(p);
    p->setRate(2.0f);
    ASSERT_TRUE(p->play());
    double last = 0;
    int decreases = 0;
    // Read at a frame's pace until 0.4 s of audio went by, however long that takes.
    QElapsedTimer limit;
    limit.start();
    while (last <= 0.4 && limit.elapsed() < 30000) {
        RunLoop::spin(0.016);
        const double t = p->currentTime();
        if (t < last) ++decreases;
        last = t;
    }
    EXPECT_EQ(decreases, 0);
    ASSERT_GT(last, 0.4);

    QElapsedTimer clock;
    clock.start();
    p->pause();
    EXPECT_FALSE(p->isPlaying());
    const double held = p->currentTime();
    expectAdvanced(held, last, clock, 2.0);
    RunLoop::spin(0.2);
    EXPECT_EQ(p->currentTime(), held);

    clock.restart();
    ASSERT_TRUE(p->play());
    RunLoop::spin(0.1);
    expectAdvanced(p->currentTime(), held, clock, 2.0);

    // stop() keeps the position of the last pause or seek.
    p->stop();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->currentTime(), held);
    clock.restart();
    ASSERT_TRUE(p->play());
    RunLoop::spin(0.05);
    expectAdvanced(p->currentTime(), held, clock, 2.0);
}

TEST(SpeechPlayer, OutputChangeKeepsThePosition) {
    DummyOutput dummy;
    TonePlayer tone(dummy.dir, 2.0);
    auto& p = tone.p;
    ASSERT_TRUE(p);
    const auto change = [&] { NotificationCenter::shared().post(audioEngineConfigurationChange(), &p->engine()); };

    // Paused: nothing starts, the position stays.
    p->setCurrentTime(0.5);
    ASSERT_TRUE(p->play());
    RunLoop::spin(0.1);
    p->pause();
    const double held = p->currentTime();
    change();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->currentTime(), held);

    // Playing: it goes on from where it was, and ends once.
    ASSERT_TRUE(p->play());
    RunLoop::spin(0.1);
    const double before = p->currentTime();
    QElapsedTimer clock;
    clock.start();
    change();
    EXPECT_TRUE(p->isPlaying());
    expectAdvanced(p->currentTime(), before, clock);
    EXPECT_TRUE(tone.endedOnce(30));
}

TEST(SpeechPlayer, AnOutputThatNeverRendersFailsThePlay) {
    DummyOutput dummy;
    TonePlayer tone(dummy.dir, 1.0);
    auto& p = tone.p;
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->play());
    p->pause();
    // A node whose first render blocks the render thread until the test lets
    // it go (or two minutes pass).
    std::atomic<bool> stall{true}, release{false};
    auto stuck = std::make_shared<AudioSourceNode>([&stall, &release](float* out, int frames, const AudioFormat& f) {
        if (stall.exchange(false))
            for (int i = 0; i < 12000 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::fill(out, out + frames * f.channels, 0.0f);
    });
    p->engine().connect(stuck, p->engine().mainMixerNode(), AudioFormat{24000, 1});
    p->engine().setStartTimeoutForTests(0.2);
    RunLoop::spin(0.1);
    // It gives up after its start timeout: the stall still holds the output.
    EXPECT_FALSE(p->play());
    EXPECT_FALSE(p->isPlaying());
    RunLoop::spin(0.2);
    EXPECT_EQ(tone.finished, 0);
    release = true;
    p.reset();  // waits for the stalled render before the node goes
}
