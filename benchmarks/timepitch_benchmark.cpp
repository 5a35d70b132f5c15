// Real-time factor of the time-pitch stage: seconds of processing per second
// of input audio, for speech-like input at the reading speeds 2x and 4x.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "platform/audio/AudioEngine.h"

namespace {

// A voiced signal with a moving pitch, syllable-like loudness and breath noise.
std::vector<float> speechLike(double rate, double seconds) {
    std::vector<float> s(static_cast<size_t>(rate * seconds));
    // The fixed seed gives the same noise on every run, so timings compare like with like.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f0 = 140 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
        // The phase is summed step by step because the pitch swings between 110 and 170 Hz.
        // Computing it as pitch times t would make the frequency stray further as t grows.
        phase += 2 * std::numbers::pi * f0 / rate;
        double v = 0;
        // The eighth harmonic peaks at 1360 Hz, far below the 12000 Hz limit of a 24000 Hz rate,
        // so nothing aliases.
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
        // Noise is added outside the envelope, so the quiet dips between syllables still carry
        // signal.
        s[i] = static_cast<float>(0.2 * envelope * v) + noise(rng);
    }
    return s;
}

// Builds a new node for each call, so no buffered audio passes from one timing to the next. The
// stretch node pulls input through the lambda, which advances `at`, and the loop ends once the
// input is used up, however much output that made.
double run(float speed, const std::vector<float>& input, double rate, int block) {
    size_t at = 0;
    auto source = std::make_shared<AudioSourceNode>([&](float* out, int frames, const AudioFormat&) {
        // The last pull may ask for more than is left, and zeros fill the rest. One float per
        // frame is right only for mono.
        for (int f = 0; f < frames; ++f) out[f] = at < input.size() ? input[at++] : 0.0f;
    });
    TimePitchNode stretch;
    stretch.setRate(speed);
    stretch.connectInput(source, AudioFormat{rate, 1});
    std::vector<float> out(static_cast<size_t>(block));
    // The clock starts after the node and buffer are set up, so only rendering is timed.
    const auto start = std::chrono::steady_clock::now();
    while (at < input.size()) stretch.render(out.data(), block, AudioFormat{rate, 1});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const double rate = 24000, seconds = 120;
    const int block = 512;
    const std::vector<float> input = speechLike(rate, seconds);
    std::printf("time-pitch stage (SoundTouch), %.0f s of speech-like audio, %.0f Hz mono, blocks of %d frames\n",
                seconds, rate, block);
    for (float speed : {2.0f, 4.0f}) {
        run(speed, input, rate, block);  // warm-up
        // The fastest of three runs is kept, as other work on the machine can only add time. The
        // start value just has to exceed any real run.
        double best = 1e9;
        for (int i = 0; i < 3; ++i) best = std::min(best, run(speed, input, rate, block));
        // Both figures divide by input length, not the shorter output: 0.6 s for 120 s gives a
        // factor of 0.00500, or 200 times real time.
        std::printf("%.1fx: %.3f s to process, real-time factor %.5f (%.0f times faster than real time)\n",
                    static_cast<double>(speed), best, best / seconds, seconds / best);
    }
    return 0;
}
