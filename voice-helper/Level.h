#pragma once
// One loudness for every voice: a rendering's level is the RMS of its speech
// (20 ms frames within 30 dB of the loudest frame, so pauses do not count);
// it is scaled to the target, and peaks that would then clip are bent softly
// under full scale.
#include <cstdint>
#include <vector>

double speechRms(const std::vector<int16_t>& samples, int rate);
void levelTo(std::vector<int16_t>& samples, int rate, double targetRms);
