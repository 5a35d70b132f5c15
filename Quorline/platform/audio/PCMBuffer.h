#pragma once
// Audio in memory: 32-bit float samples, one array per channel
// (non-interleaved), at one sample rate.
#include <cstddef>
#include <cstdint>
#include <vector>

struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioFormat&) const = default;
};

class PCMBuffer {
public:
    PCMBuffer() = default;
    // `frames` frames of silence in `format`.
    explicit PCMBuffer(AudioFormat format, int64_t frames = 0);
    // One channel holding `samples`.
    static PCMBuffer mono(std::vector<float> samples, double sampleRate);
    // Splits interleaved frames (channels × frames values) into channels.
    static PCMBuffer fromInterleaved(const float* data, int64_t frames, AudioFormat format);

    const AudioFormat& format() const { return format_; }
    double sampleRate() const { return format_.sampleRate; }
    int channelCount() const { return format_.channels; }
    int64_t frameLength() const;
    double duration() const;
    bool isEmpty() const { return frameLength() == 0; }

    float* channel(int c) { return channels_[static_cast<size_t>(c)].data(); }
    const float* channel(int c) const { return channels_[static_cast<size_t>(c)].data(); }
    const std::vector<float>& channelSamples(int c) const { return channels_[static_cast<size_t>(c)]; }
    std::vector<float>& channelSamples(int c) { return channels_[static_cast<size_t>(c)]; }

    // New frames are silent; fewer frames cut the end.
    void setFrameLength(int64_t frames);
    // Appends another buffer of the same format; false (and nothing appended)
    // when the formats differ.
    bool append(const PCMBuffer& other);
    // Frames [from, from + count) clamped to the buffer.
    PCMBuffer slice(int64_t from, int64_t count) const;
    // Frames as channels × frames interleaved values.
    std::vector<float> interleaved() const;

private:
    AudioFormat format_;
    std::vector<std::vector<float>> channels_;
};
