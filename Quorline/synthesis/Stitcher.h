#pragma once
// Joins the rendered runs of one sentence into one buffer: one format, speech
// levels matched, short equal-power crossfades at the joins, and every word
// moved onto the joined timeline.
#include <optional>
#include <utility>
#include <vector>

#include "core/Sentence.h"
#include "platform/audio/PCMBuffer.h"

struct AudioRun;

namespace Stitcher {

constexpr double crossfade = 0.02;
constexpr float maxGain = 2.0f;
constexpr float minGain = 0.5f;
constexpr float peakCeiling = 0.98f;
constexpr float speechThreshold = 0.0056f;

struct Level {
    float rms = 0;
    int64_t frames = 0;  // frames judged to be speech
    float peak = 0;
};

// One channel at the highest sample rate among the runs; none for no runs.
std::optional<AudioFormat> commonFormat(const std::vector<AudioRun>& runs);
std::optional<std::pair<PCMBuffer, std::vector<Word>>> stitch(const std::vector<AudioRun>& runs, const AudioFormat& format);
std::optional<PCMBuffer> convert(const PCMBuffer& buffer, const AudioFormat& format);
Level speechLevel(const PCMBuffer& buffer);
float gainToward(float target, const Level& level);

}  // namespace Stitcher
