// The recorder through SDL's disk driver, whose input device reads a raw
// float file, and with simulated input files.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <mutex>

#include "audio/AudioFixtures.h"
#include "platform/audio/PlatformError.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/RunLoop.h"
#include "recognition/AudioRecorder.h"
#include "recognition/Microphone.h"
#include "support/TempDir.h"

namespace {

// Puts the samples in a file and points SDL's disk driver at it through the environment, so it has
// to exist before the recorder opens its device. The member dir comes before in, whose initialiser
// uses it.
struct DiskInput {
    TempDir dir;
    QString in = dir.file("in.raw");
    // The device opens at 48 kHz mono; the file holds that format.
    explicit DiskInput(const std::vector<float>& samples) {
        fixtures::writeRaw(in, samples);
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILEIN", in.toLocal8Bit());
        qputenv("SDL_DISKAUDIOFILE", dir.file("out.raw").toLocal8Bit());
        // No delay between buffers lets the driver run faster than real time, so a second of sound
        // does not take a second to record.
        qputenv("SDL_DISKAUDIODELAY", "0");
    }
};

std::vector<float> recordAtLeast(AudioRecorder& r, size_t count) {
    r.start();
    // The result of the wait is ignored: after 10 seconds the take is stopped as it is, and the
    // caller has to check its size.
    RunLoop::spinUntil([&] { return r.peek().size() >= count; }, 10);
    return r.stop();
}

}  // namespace

TEST(AudioRecorder, RecordsTheInputAt16kHz) {
    const double freq = 440;
    DiskInput disk(fixtures::tone(freq, 48000, 1.0));
    auto r = AudioRecorder::make();
    EXPECT_EQ(Microphone::status(), Microphone::Status::Authorized);
    // 20000 samples are 1.25 s at 16 kHz, longer than the 1 s file, so the take also covers what
    // follows the end of the input.
    const std::vector<float> got = recordAtLeast(*r, 20000);
    ASSERT_GE(got.size(), 20000u);
    EXPECT_FALSE(r->isRecording());
    // Stopping hands over the take and leaves the recorder's own buffer empty.
    EXPECT_TRUE(r->peek().empty());

    // The same tone, sample for sample, at 16 kHz (away from its two edges,
    // where the converter's filter sees the cut).
    const std::vector<float> want = fixtures::tone(freq, 16000, 1.0);
    double worst = 0;
    for (size_t i = 100; i < 15900; ++i) worst = std::max(worst, static_cast<double>(std::fabs(got[i] - want[i])));
    EXPECT_LT(worst, 0.01);
    // After the file the input is silent.
    for (size_t i = 16100; i < 20000; ++i) ASSERT_LT(std::fabs(got[i]), 1e-3) << i;
    // A 0.5 amplitude sine: 12 × 0.354 caps at 1.
    EXPECT_FLOAT_EQ(r->peakLevel(), 1.0f);
}

TEST(AudioRecorder, StreamGetsWhatIsBufferedFirst) {
    DiskInput disk(fixtures::tone(300, 48000, 2.0));
    auto r = AudioRecorder::make();
    r->start();
    // The listener is attached only after 5000 samples are waiting, so the first chunk has to
    // deliver that backlog.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return r->peek().size() >= 5000; }, 10));
    std::vector<std::vector<float>> calls;
    std::mutex m;
    r->stream([&](const std::vector<float>& chunk) {
        // Chunks can arrive on a thread other than the test's, so calls is guarded here and
        // wherever the test reads it.
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(chunk);
    });
    RunLoop::spinUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return calls.size() >= 3;
        },
        10);
    // Detaching the listener before stopping means that the take may run on past the last chunk.
    // That is why joined is compared as a beginning of all and not for equal length.
    r->stream({});
    const std::vector<float> all = r->stop();
    std::lock_guard<std::mutex> lock(m);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_GE(calls[0].size(), 5000u);
    // Chunks arrive in order and join up with the take.
    std::vector<float> joined;
    for (auto& c : calls) joined.insert(joined.end(), c.begin(), c.end());
    ASSERT_LE(joined.size(), all.size());
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), all.begin()));
}

TEST(AudioRecorder, NoInputDeviceThrowsAndStaysIdle) {
    TempDir dir;
    qputenv("SDL_AUDIODRIVER", "disk");
    // The file is never created, so the disk driver cannot open its input and start must throw.
    qputenv("SDL_DISKAUDIOFILEIN", dir.file("absent.raw").toLocal8Bit());
    auto r = AudioRecorder::make();
    try {
        r->start();
        FAIL() << "start() succeeded without an input";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.domain(), "Quorline");
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.localizedDescription(),
                  "The microphone could not be opened. Check that one is connected and no other program holds it, or "
                  "choose another in the sound settings.");
    }
    // A failed start leaves nothing half open: the recorder is idle, and stop is still allowed and
    // gives an empty take.
    EXPECT_FALSE(r->isRecording());
    EXPECT_TRUE(r->stop().empty());
}

TEST(AudioRecorder, InputChangesRestartUpToThreeTimes) {
    // The long input keeps samples coming through all the restarts.
    DiskInput disk(fixtures::tone(300, 48000, 30.0));
    auto r = AudioRecorder::make();
    r->start();
    size_t last = 0;
    // Waits for more than 4000 new samples, a quarter of a second at 16 kHz, and then moves last
    // forward even if the wait failed. Each call thus measures growth since the one before.
    const auto grows = [&] {
        const bool grew = RunLoop::spinUntil([&] { return r->peek().size() > last + 4000; }, 5);
        last = r->peek().size();
        return grew;
    };
    ASSERT_TRUE(grows());
    for (int change = 1; change <= 3; ++change) {
        r->simulateInputChange();
        EXPECT_TRUE(grows()) << "after change " << change;
    }
    // The fourth gives up: the take goes on without an engine, keeping what it has.
    r->simulateInputChange();
    // Read after the fourth change, as samples may have come in since grows last looked. From here
    // on the count must stand still.
    last = r->peek().size();
    RunLoop::spin(0.2);
    EXPECT_EQ(r->peek().size(), last);
    EXPECT_TRUE(r->isRecording());
    r->simulateInputChange();  // no engine: nothing to post
    EXPECT_EQ(r->stop().size(), last);
}

TEST(AudioRecorder, SimulatedInputPlaysInRealTime) {
    TempDir dir;
    const QString wav = fixtures::writeToneWAV(dir.file("one.wav"), 440, 16000, 1.0);
    auto r = AudioRecorder::make();
    r->simulatedFile = wav;
    std::vector<float> levels;
    r->onLevel = [&](float v) {
        EXPECT_TRUE(MainQueue::isMainThread());
        levels.push_back(v);
    };
    std::vector<size_t> chunks;
    r->start();
    r->stream([&](const std::vector<float>& c) { chunks.push_back(c.size()); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return r->simulationDelivered(); }, 3));
    // The file is played in ten blocks of 1600 samples, 0.1 s each. The bound lies below the full
    // second because the clock starts after the recorder and the pacing need not be exact.
    EXPECT_GT(clock.elapsed(), 800);
    // Lets level callbacks still queued for the main thread run before they are counted.
    RunLoop::spin(0.05);
    const std::vector<float> got = r->stop();
    EXPECT_EQ(got.size(), 16000u);
    // One level for each block: 16000 / 1600 = 10.
    EXPECT_EQ(levels.size(), 10u);
    EXPECT_GE(chunks.size(), 9u);  // the first may have come before the listener
    // Blocks that came before the listener may be joined into one chunk, so sizes are multiples of
    // 1600 rather than exactly that.
    for (size_t c : chunks) EXPECT_EQ(c % 1600, 0u);

    // Stopped early, the file is not delivered; the take is timed from its
    // own start, as one from the microphone is.
    r->start();
    RunLoop::spin(0.3);
    EXPECT_GT(r->elapsed(), 0.2);
    EXPECT_LT(r->elapsed(), 60.0) << "timed from the year 1";
    const size_t early = r->stop().size();
    EXPECT_GT(early, 0u);
    EXPECT_LT(early, 16000u);
    // Gives any timer left over from the stopped take time to fire; it must not mark the file as
    // delivered.
    RunLoop::spin(0.2);
    EXPECT_FALSE(r->simulationDelivered());

    r->simulatedFile = dir.file("missing.wav");
    try {
        r->start();
        FAIL() << "an unreadable file started";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.localizedDescription(), "Cannot read " + dir.file("missing.wav"));
    }
    EXPECT_FALSE(r->isRecording());
}

TEST(AudioRecorder, LevelIsTwelveTimesTheRmsCappedAtOne) {
    // The RMS of a constant is its own size, so 0.01 gives 0.12. The full-scale sine has an RMS of
    // about 0.707, which times 12 is about 8.5 and is capped at 1.
    const std::vector<float> quiet(1600, 0.01f);
    const auto sine = fixtures::tone(440, 16000, 0.1, 1.0f);
    const std::vector<float> silence(1600, 0.0f);
    EXPECT_EQ(AudioRecorder::level(silence.data(), silence.size()), 0.0f);
    // A count of zero must return before the pointer is read or the sum is divided by the count.
    EXPECT_EQ(AudioRecorder::level(nullptr, 0), 0.0f);
    EXPECT_NEAR(AudioRecorder::level(quiet.data(), quiet.size()), 0.12f, 1e-5);
    EXPECT_EQ(AudioRecorder::level(sine.data(), sine.size()), 1.0f);
}

TEST(Microphone, RestrictedWithoutAnyInputDriver) {
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_EQ(Microphone::status(), Microphone::Status::Restricted);
    EXPECT_TRUE(Microphone::needsAttention());
    // Both start as the opposite of what is expected, so the checks fail if the callback does not
    // run.
    bool answered = false, granted = true;
    Microphone::request([&](bool g) {
        answered = true;
        granted = g;
    });
    EXPECT_TRUE(answered);  // already determined: at once, on this thread
    EXPECT_FALSE(granted);
}
