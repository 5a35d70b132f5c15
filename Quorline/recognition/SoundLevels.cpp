/*
 * Measures loudness frame by frame and tells steady noise from speech by how far the sounding
 * frames spread. The watch does the same on audio arriving in chunks, collecting levels until a
 * verdict of speech sticks.
 */
#include "recognition/SoundLevels.h"

#include <algorithm>
#include <cmath>

std::vector<float> SoundLevels::frames(const std::vector<float>& samples) {
    constexpr size_t frame = 16000 / framesPerSecond;
    std::vector<float> out;
    out.reserve(samples.size() / frame);
    // A frame is 320 samples; a shorter remainder is left out, so 700 samples give two frames.
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
        double sum = 0;
        for (size_t i = at; i < at + frame; ++i) sum += double(samples[i]) * double(samples[i]);
        out.push_back(float(std::sqrt(sum / double(frame))));
    }
    return out;
}

float SoundLevels::soundingLimit(const std::vector<float>& levels) {
    const float loudest = levels.empty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
    // A loudest frame of 0.3 gives 0.01; below 0.06 the fixed floor takes over.
    return std::max(0.002f, loudest / 30.0f);
}

bool SoundLevels::isSteadyNoise(const std::vector<float>& samples) { return isSteady(frames(samples)); }

// Takes its own copy, since it erases and sorts.
bool SoundLevels::isSteady(std::vector<float> levels) {
    const float limit = soundingLimit(levels);
    std::erase_if(levels, [&](float l) { return l < limit; });
    if (levels.size() < size_t(framesPerSecond)) return false;
    std::sort(levels.begin(), levels.end());
    // With 100 sounding frames these are the levels at indices 10 and 90.
    const float low = levels[levels.size() / 10], high = levels[levels.size() * 9 / 10];
    return high > 0 && low / high >= steadyAbove;
}

bool SoundLevels::SteadyNoiseWatch::add(const std::vector<float>& samples) {
    if (speech_) return false;
    carry_.insert(carry_.end(), samples.begin(), samples.end());
    const std::vector<float> whole = frames(carry_);
    levels_.insert(levels_.end(), whole.begin(), whole.end());
    // Fewer than 320 samples stay behind, so frame borders do not depend on chunk sizes.
    carry_.erase(carry_.begin(), carry_.begin() + long(whole.size() * (16000 / framesPerSecond)));
    if (isSteady(levels_)) return true;
    // Under a second of sound is not judged yet.
    const float limit = soundingLimit(levels_);
    speech_ = std::count_if(levels_.begin(), levels_.end(), [&](float l) { return l >= limit; }) >= framesPerSecond;
    return false;
}
