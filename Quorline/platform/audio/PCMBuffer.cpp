/*
 * Builds, joins, cuts and interleaves buffers that hold one sample vector per channel. The
 * constructor makes the vectors the other methods loop over; frameLength() reads just the first,
 * so code resizing them through channelSamples() must keep all at one length.
 */
#include "platform/audio/PCMBuffer.h"

#include <algorithm>

PCMBuffer::PCMBuffer(AudioFormat format, int64_t frames) : format_(format) {
    channels_.assign(static_cast<size_t>(std::max(0, format.channels)),
                     std::vector<float>(static_cast<size_t>(std::max<int64_t>(0, frames)), 0.0f));
}

PCMBuffer PCMBuffer::mono(std::vector<float> samples, double sampleRate) {
    PCMBuffer b(AudioFormat{sampleRate, 1});
    b.channels_[0] = std::move(samples);
    return b;
}

PCMBuffer PCMBuffer::fromInterleaved(const float* data, int64_t frames, AudioFormat format) {
    PCMBuffer b(format, frames);
    const int n = format.channels;
    for (int c = 0; c < n; ++c) {
        float* out = b.channel(c);
        // Frame f of channel c sits at f * n + c: in stereo, frame 3 of channel 1 is value 7.
        for (int64_t f = 0; f < frames; ++f) out[f] = data[f * n + c];
    }
    return b;
}

int64_t PCMBuffer::frameLength() const {
    return channels_.empty() ? 0 : static_cast<int64_t>(channels_[0].size());
}

double PCMBuffer::duration() const {
    return format_.sampleRate > 0 ? static_cast<double>(frameLength()) / format_.sampleRate : 0.0;
}

void PCMBuffer::setFrameLength(int64_t frames) {
    for (auto& ch : channels_) ch.resize(static_cast<size_t>(std::max<int64_t>(0, frames)), 0.0f);
}

bool PCMBuffer::append(const PCMBuffer& other) {
    // Rate and channel count must both match, which also makes the channel indexes below valid for
    // `other`.
    if (!(other.format_ == format_)) return false;
    for (size_t c = 0; c < channels_.size(); ++c)
        channels_[c].insert(channels_[c].end(), other.channels_[c].begin(), other.channels_[c].end());
    return true;
}

PCMBuffer PCMBuffer::slice(int64_t from, int64_t count) const {
    const int64_t total = frameLength();
    from = std::clamp<int64_t>(from, 0, total);
    // Clamped after `from`, so the upper bound is never negative: with 100 frames, slice(90, 20)
    // gives 10 frames, while slice(-5, 20) gives frames 0 to 19.
    count = std::clamp<int64_t>(count, 0, total - from);
    PCMBuffer b(format_);
    for (size_t c = 0; c < channels_.size(); ++c)
        b.channels_[c].assign(channels_[c].begin() + from, channels_[c].begin() + from + count);
    return b;
}

std::vector<float> PCMBuffer::interleaved() const {
    const int64_t frames = frameLength();
    const int n = format_.channels;
    std::vector<float> out(static_cast<size_t>(frames * n));
    for (int c = 0; c < n; ++c) {
        const float* in = channel(c);
        for (int64_t f = 0; f < frames; ++f) out[static_cast<size_t>(f * n + c)] = in[f];
    }
    return out;
}
