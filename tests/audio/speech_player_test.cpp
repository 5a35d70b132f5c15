// The speech player through SDL's disk driver (every frame it renders lands
// in a file, faster than real time) and its dummy driver (a real-time clock).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <thread>

#include "audio/AudioFixtures.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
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
        EXPECT_NEAR(static_cast<double>(region.length()), expected, expected * 0.01) << region.first << " " << region.end;
        const size_t mid = region.first + region.length() / 4;
        EXPECT_NEAR(fixtures::dominantFrequency(left, 48000, mid, region.length() / 2), freq, 5.0);
        EXPECT_EQ(out.channels, 2);
    }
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
    auto p = SpeechPlayer::make(fixtures::writeToneWAV(disk.dir.file("t.wav"), 300, 24000, 3.0));
    ASSERT_TRUE(p);
    const std::vector<std::pair<float, float>> rates = {{0.0f, 1.0f / 32}, {-2.0f, 1.0f / 32}, {100.0f, 32.0f},
                                                        {1.5f, 1.5f}, {32.0f, 32.0f}};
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
    auto p = SpeechPlayer::make(fixtures::writeToneWAV(dummy.dir.file("t.wav"), 300, 24000, 1.5));
    ASSERT_TRUE(p);
    int finished = 0;
    p->onFinish = [&] { ++finished; };
    ASSERT_TRUE(p->play());
    RunLoop::spin(0.2);
    p->setCurrentTime(1.0);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->currentTime(), 1.0, 0.05);
    RunLoop::spin(0.2);
    // Real time: about 0.2 s later (less what the stretcher holds back).
    EXPECT_NEAR(p->currentTime(), 1.2, 0.12);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return finished > 0; }, 3));
    RunLoop::spin(0.3);
    EXPECT_EQ(finished, 1);

    // Seeks that abandon schedules before any end: only the last one ends.
    finished = 0;
    p->setCurrentTime(0.9);
    ASSERT_TRUE(p->play());
    for (double t : {1.3, 1.45, 1.1}) p->setCurrentTime(t);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return finished > 0; }, 3));
    RunLoop::spin(0.3);
    EXPECT_EQ(finished, 1);
}

TEST(SpeechPlayer, PositionAdvancesMonotonicallyAndHoldsWhilePaused) {
    DummyOutput dummy;
    auto p = SpeechPlayer::make(fixtures::writeToneWAV(dummy.dir.file("t.wav"), 300, 24000, 2.0));
    ASSERT_TRUE(p);
    p->setRate(2.0f);
    ASSERT_TRUE(p->play());
    double last = 0;
    int decreases = 0;
    for (int i = 0; i < 25; ++i) {
        RunLoop::spin(0.016);
        const double t = p->currentTime();
        if (t < last) ++decreases;
        last = t;
    }
    EXPECT_EQ(decreases, 0);
    EXPECT_GT(last, 0.4);  // about 0.4 s × 2 of audio went by

    p->pause();
    EXPECT_FALSE(p->isPlaying());
    const double held = p->currentTime();
    EXPECT_NEAR(held, last, 0.1);
    RunLoop::spin(0.2);
    EXPECT_EQ(p->currentTime(), held);

    ASSERT_TRUE(p->play());
    RunLoop::spin(0.1);
    const double resumed = p->currentTime();
    EXPECT_GE(resumed, held);
    EXPECT_LT(resumed, held + 0.35);

    // stop() keeps the position of the last pause or seek.
    p->stop();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->currentTime(), held);
    ASSERT_TRUE(p->play());
    RunLoop::spin(0.05);
    EXPECT_GE(p->currentTime(), held);
    EXPECT_LT(p->currentTime(), held + 0.3);
}

TEST(SpeechPlayer, OutputChangeKeepsThePosition) {
    DummyOutput dummy;
    auto p = SpeechPlayer::make(fixtures::writeToneWAV(dummy.dir.file("t.wav"), 300, 24000, 2.0));
    ASSERT_TRUE(p);
    int finished = 0;
    p->onFinish = [&] { ++finished; };
    const auto change = [&] {
        NotificationCenter::shared().post(audioEngineConfigurationChange(), &p->engine());
    };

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
    change();
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->currentTime(), before, 0.05);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return finished > 0; }, 4));
    RunLoop::spin(0.2);
    EXPECT_EQ(finished, 1);
}

TEST(SpeechPlayer, AnOutputThatNeverRendersFailsThePlay) {
    DummyOutput dummy;
    auto p = SpeechPlayer::make(fixtures::writeToneWAV(dummy.dir.file("t.wav"), 300, 24000, 1.0));
    ASSERT_TRUE(p);
    int finished = 0;
    p->onFinish = [&] { ++finished; };
    ASSERT_TRUE(p->play());
    p->pause();
    // A node whose first render blocks the render thread for 3 s.
    std::atomic<bool> stall{true};
    auto stuck = std::make_shared<AudioSourceNode>([&stall](float* out, int frames, const AudioFormat& f) {
        if (stall.exchange(false)) std::this_thread::sleep_for(std::chrono::seconds(3));
        std::fill(out, out + frames * f.channels, 0.0f);
    });
    p->engine().connect(stuck, p->engine().mainMixerNode(), AudioFormat{24000, 1});
    RunLoop::spin(0.1);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(p->play());
    EXPECT_FALSE(p->isPlaying());
    // It gave up after its start timeout, without waiting for the stall.
    EXPECT_LT(clock.elapsed(), 2000);
    RunLoop::spin(0.2);
    EXPECT_EQ(finished, 0);
    p.reset();  // waits for the stalled render before the node goes
}
