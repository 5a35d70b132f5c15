/*
 * Checks that separately synthesized runs of audio are joined into one buffer with matching
 * format, loudness and word times. Synthetic tones and constants stand for speech, so the expected
 * lengths, levels and sample values can be worked out by hand. Runs first yield a common format,
 * then stitching in that format returns a pair: the joined audio and the words moved to their new
 * times. Neighbouring runs overlap by 0.02 s, which is 480 frames at 24000 Hz, and several
 * expectations below rest on that number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "synthesis/RunSynthesizer.h"
#include "synthesis/Stitcher.h"

namespace {

PCMBuffer tone(double seconds, double rate, float amplitude, double hz = 220) {
    std::vector<float> s(static_cast<size_t>(seconds * rate));
    // A sine of this amplitude has an RMS of amplitude / √2, so 0.3 gives about 0.212. The level
    // checks depend on that relation.
    for (size_t i = 0; i < s.size(); ++i) s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    return PCMBuffer::mono(std::move(s), rate);
}

PCMBuffer constant(int64_t frames, double rate, float value) {
    return PCMBuffer::mono(std::vector<float>(static_cast<size_t>(frames), value), rate);
}

AudioRun run(PCMBuffer b, std::vector<Word> words = {}) { return AudioRun{std::move(b), std::move(words)}; }

// The caller must keep from + count within the buffer and count above zero, since neither is
// checked here. The sum is kept in double so that thousands of small squares do not lose
// precision.
float rmsOf(const PCMBuffer& b, int64_t from, int64_t count) {
    double s = 0;
    for (int64_t k = from; k < from + count; ++k) s += static_cast<double>(b.channel(0)[k]) * b.channel(0)[k];
    return static_cast<float>(std::sqrt(s / count));
}

}  // namespace

TEST(Stitcher, FormatDurationAndWords) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> runs;  // seconds, rate
        double rate;
    };
    const Case cases[] = {
        {"two rates stitch into the higher", {{0.5, 22050}, {0.4, 24000}}, 24000},
        {"the first of equal rates", {{0.3, 24000}, {0.3, 24000}, {0.3, 16000}}, 24000},
    };
    for (const Case& c : cases) {
        std::vector<AudioRun> runs;
        double sum = 0;
        int loc = 0;
        for (auto [seconds, rate] : c.runs) {
            // Two words of three characters per run, at loc and loc + 4, with loc moving on by 8.
            // Two runs therefore give locations 0, 4, 8 and 12, which the check on the output
            // rebuilds from the index: i = 3 gives 1 * 8 + 1 * 4 = 12.
            runs.push_back(run(tone(seconds, rate, 0.3f), {{{loc, 3}, 0.05, 0.2}, {{loc + 4, 3}, 0.2, seconds}}));
            loc += 8;
            sum += seconds;
        }
        const auto format = Stitcher::commonFormat(runs);
        ASSERT_TRUE(format) << c.name;
        EXPECT_EQ(format->sampleRate, c.rate) << c.name;
        EXPECT_EQ(format->channels, 1);
        const auto out = Stitcher::stitch(runs, *format);
        ASSERT_TRUE(out) << c.name;
        // There is one overlap fewer than there are runs. For 0.5 s and 0.4 s that leaves 0.9 -
        // 0.02 = 0.88 s; the tolerance allows for rounding in resampling.
        const double joins = 0.02 * (c.runs.size() - 1);
        EXPECT_NEAR(out->first.duration(), sum - joins, 2.0 / c.rate + 0.001) << c.name;
        // Every word survives, in order, and each ends after it starts.
        ASSERT_EQ(out->second.size(), 2 * c.runs.size());
        for (size_t i = 0; i < out->second.size(); ++i) {
            EXPECT_EQ(out->second[i].range.location, static_cast<int>((i / 2) * 8 + (i % 2) * 4));
            EXPECT_LE(out->second[i].start, out->second[i].end);
            if (i) {
                EXPECT_GE(out->second[i].start, out->second[i - 1].start);
            }
        }
        EXPECT_GT(Stitcher::speechLevel(out->first).rms, 0.1f) << "audio, not silence";
    }
    EXPECT_FALSE(Stitcher::commonFormat({}));
}

TEST(Stitcher, ShortRunsEmptyRunsAndNothingLeft) {
    const double rate = 24000;
    // A 10-frame run overlaps its neighbour by 5 frames at most.
    const auto out = Stitcher::stitch({run(constant(2400, rate, 0.2f)), run(constant(10, rate, 0.2f))}, {rate, 1});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->first.frameLength(), 2400 + 10 - 5);
    // A run without frames is dropped; the others stand.
    const auto dropped = Stitcher::stitch(
        {run(constant(2400, rate, 0.2f)), run(PCMBuffer(AudioFormat{rate, 1}, 0), {{{9, 1}, 0, 1}}), run(constant(2400, rate, 0.2f))},
        {rate, 1});
    ASSERT_TRUE(dropped);
    // One join, not two: the dropped run costs no overlap of its own, and its word goes with it.
    EXPECT_EQ(dropped->first.frameLength(), 4800 - 480);
    EXPECT_TRUE(dropped->second.empty());
    EXPECT_FALSE(Stitcher::stitch({run(PCMBuffer(AudioFormat{rate, 1}, 0))}, {rate, 1}));
}

TEST(Stitcher, GainsTowardTheCommonLevel) {
    struct Case {
        const char* name;
        float target;
        Stitcher::Level level;
        float gain;
    };
    // The raw gain is target / rms, then limited. A target of 0.5 over 0.1 asks for 5 and gets 2;
    // 0.1 over 0.4 asks for 0.25 and gets 0.5. With a peak of 0.7 the ceiling 0.98 / 0.7 = 1.4
    // wins over 2. A peak of 0.99 would put that ceiling below 1, but a run that needs raising is
    // not lowered for it.
    const Case cases[] = {
        {"a silent run keeps unity", 0.2f, {0, 0, 0}, 1},
        {"nothing to match", 0, {0.1f, 100, 0.3f}, 1},
        {"a quiet run is raised", 0.2f, {0.1f, 100, 0.3f}, 2},
        {"by at most 2.0", 0.5f, {0.1f, 100, 0.3f}, 2},
        {"never past a peak of 0.98", 0.2f, {0.1f, 100, 0.7f}, 0.98f / 0.7f},
        {"unity when the run already peaks above it", 0.2f, {0.1f, 100, 0.99f}, 1},
        {"a loud run is lowered, by at most half", 0.1f, {0.4f, 100, 0.9f}, 0.5f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Stitcher::gainToward(c.target, c.level), c.gain) << c.name;

    // Runs of different loudness come out closer to the common level.
    const double rate = 24000;
    const auto quiet = tone(0.5, rate, 0.05f), loud = tone(0.5, rate, 0.4f);
    const auto out = Stitcher::stitch({run(quiet), run(loud)}, {rate, 1});
    ASSERT_TRUE(out);
    // The level both runs are drawn to: the root of their mean energy, as they are equally long.
    // Here it is about 0.202. The quiet run, at 0.035, stops at the doubling limit near 0.071, so
    // the test asks for closer and not for equal.
    const float target = std::sqrt((0.05f * 0.05f + 0.4f * 0.4f) / 2) / std::sqrt(2.0f);
    // Each run has 12000 frames and the crossfade covers 11520 to 12000, so both windows stay
    // clear of it.
    const float quietOut = rmsOf(out->first, 0, 10000), loudOut = rmsOf(out->first, 13000, 10000);
    EXPECT_LT(std::fabs(quietOut - target), std::fabs(Stitcher::speechLevel(quiet).rms - target));
    EXPECT_LT(std::fabs(loudOut - target), std::fabs(Stitcher::speechLevel(loud).rms - target));
    // A speech level ignores pauses.
    PCMBuffer paused = tone(0.2, rate, 0.3f);
    // Two thirds of the buffer are now pause. A mean over all 14400 frames would divide the level
    // by √3, far outside the tolerance.
    paused.setFrameLength(paused.frameLength() * 3);
    EXPECT_NEAR(Stitcher::speechLevel(paused).rms, Stitcher::speechLevel(tone(0.2, rate, 0.3f)).rms, 1e-3);
    EXPECT_EQ(Stitcher::speechLevel(constant(100, rate, 0)).rms, 0);
}

TEST(Stitcher, TheJoinCrossfadesWithoutAStep) {
    const double rate = 24000;
    // Equal levels keep unity gain, so the join follows the sine and cosine weights.
    const auto out = Stitcher::stitch({run(constant(4800, rate, 0.3f)), run(constant(4800, rate, -0.3f))}, {rate, 1});
    ASSERT_TRUE(out);
    // The fade begins at frame 4320. Opposite signs make its course visible: 0.3 at k = 0, zero at
    // k = 240 where both weights are equal, and close to -0.3 at k = 479. The largest change
    // between frames is about 0.0014, while a hard cut would jump by 0.6.
    const int64_t b = 480, start = 4800 - b;
    const float* y = out->first.channel(0);
    for (int64_t k = 0; k < b; ++k) {
        const float expected = 0.3f * std::cos(static_cast<float>(k) / b * static_cast<float>(M_PI) / 2) -
                               0.3f * std::sin(static_cast<float>(k) / b * static_cast<float>(M_PI) / 2);
        ASSERT_NEAR(y[start + k], expected, 1e-5) << k;
        if (k) {
            ASSERT_LT(std::fabs(y[start + k] - y[start + k - 1]), 0.01f) << k;
        }
    }
    // The frames just outside the fade must be untouched, which catches a fade that starts early
    // or ends late by one.
    EXPECT_FLOAT_EQ(y[start - 1], 0.3f);
    EXPECT_FLOAT_EQ(y[start + b], -0.3f);
}

TEST(Stitcher, ResamplingKeepsDuration) {
    const auto converted = Stitcher::convert(tone(0.5, 22050, 0.3f), {48000, 1});
    ASSERT_TRUE(converted);
    EXPECT_NEAR(converted->duration(), 0.5, 0.002);
    const auto same = tone(0.1, 24000, 0.3f);
    EXPECT_EQ(Stitcher::convert(same, {24000, 1})->frameLength(), same.frameLength());
}
