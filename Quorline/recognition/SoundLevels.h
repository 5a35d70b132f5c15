#pragma once

#include <vector>

// A take's loudness in 20 ms frames, judged as the recogniser judges its
// pauses, and whether the take is noise by a measure of the audio itself.
namespace SoundLevels {

constexpr int framesPerSecond = 50;

// The RMS level of each whole 20 ms frame of 16 kHz samples.
std::vector<float> frames(const std::vector<float>& samples);

// The level a frame sounds at: a thirtieth of the loudest frame (under the
// softest end of a word), and above a quiet room.
float soundingLimit(const std::vector<float>& levels);

// Noise holds one level throughout (hiss, a fan, a hum) where speech rises
// and falls with every syllable: the quietest tenth of the sounding frames
// over the loudest tenth is about 0.05-0.15 for speech, 0.3 for speech over
// loud noise, 0.9 for steady noise. Under a second of sound is not judged.
// The model's own figures cannot tell loud noise from speech it is unsure of.
constexpr float steadyAbove = 0.6f;
bool isSteadyNoise(const std::vector<float>& samples);
// The same judgement of a take's frame levels.
bool isSteady(std::vector<float> levels);

// Judges audio as it is recorded: whether all of it so far is steady noise,
// as isSteadyNoise would judge it. Once it is not, it is speech for good.
class SteadyNoiseWatch {
public:
    bool add(const std::vector<float>& samples);

private:
    std::vector<float> levels_;
    std::vector<float> carry_;  // the samples of a frame not yet whole
    bool speech_ = false;
};

}  // namespace SoundLevels
