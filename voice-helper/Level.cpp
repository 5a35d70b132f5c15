/*
 * Measures speech level in two passes, first finding the loudest frame and then averaging the
 * frames near it, and applies one bounded gain to the whole rendering in place.
 */
#include "Level.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMaxGain = 8.0;
constexpr double kMinGain = 0.125;
constexpr double kKnee = 24000.0;
constexpr double kFull = 32767.0;
}  // namespace

double speechRms(const std::vector<int16_t>& samples, int rate) {
    // At 22050 Hz a frame is 441 samples; the minimum of 1 keeps the loop advancing at rates under
    // 50.
    const size_t step = static_cast<size_t>(std::max(1, rate / 50));
    std::vector<std::pair<double, size_t>> frames;
    double loudest = 0;
    for (size_t i = 0; i < samples.size(); i += step) {
        const size_t end = std::min(samples.size(), i + step);
        double energy = 0;
        for (size_t k = i; k < end; ++k) energy += static_cast<double>(samples[k]) * samples[k];
        // The last frame may be shorter, so its length is kept for its mean.
        frames.emplace_back(energy, end - i);
        loudest = std::max(loudest, energy / static_cast<double>(end - i));
    }
    if (loudest <= 0) return 0;
    double total = 0;
    size_t count = 0;
    for (const auto& [energy, n] : frames) {
        if (energy / static_cast<double>(n) >= loudest / 1000.0) {
            total += energy;
            count += n;
        }
    }
    return count ? std::sqrt(total / static_cast<double>(count)) : 0;
}

void levelTo(std::vector<int16_t>& samples, int rate, double targetRms) {
    const double rms = speechRms(samples, rate);
    // Silent or empty input has level 0 and stays unchanged, which also avoids dividing by zero.
    if (rms <= 0 || targetRms <= 0) return;
    const double gain = std::clamp(targetRms / rms, kMinGain, kMaxGain);
    for (int16_t& s : samples) {
        double v = s * gain;
        const double a = std::abs(v);
        // A sample of 20000 at gain 2 would be 40000 and becomes about 32320; the result never
        // exceeds kFull, so the cast fits.
        if (a > kKnee) v = std::copysign(kKnee + (kFull - kKnee) * std::tanh((a - kKnee) / (kFull - kKnee)), v);
        s = static_cast<int16_t>(v);
    }
}
