#include "recognition/SoundLevels.h"

#include <algorithm>
#include <cmath>

std::vector<float> SoundLevels::frames(const std::vector<float>& samples) {
    constexpr size_t frame = 16000 / framesPerSecond;
    std::vector<float> out;
    out.reserve(samples.size() / frame);
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
        double sum = 0;
        for (size_t i = at; i < at + frame; ++i) sum += double(samples[i]) * double(samples[i]);
        out.push_back(float(std::sqrt(sum / double(frame))));
    }
    return out;
}

float SoundLevels::soundingLimit(const std::vector<float>& levels) {
    const float loudest = levels.empty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
    return std::max(0.002f, loudest / 30.0f);
}

bool SoundLevels::isSteadyNoise(const std::vector<float>& samples) {
    std::vector<float> levels = frames(samples);
    const float limit = soundingLimit(levels);
    std::erase_if(levels, [&](float l) { return l < limit; });
    if (levels.size() < size_t(framesPerSecond)) return false;
    std::sort(levels.begin(), levels.end());
    const float low = levels[levels.size() / 10], high = levels[levels.size() * 9 / 10];
    return high > 0 && low / high >= steadyAbove;
}
