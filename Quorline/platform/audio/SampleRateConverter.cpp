/*
 * Feeds interleaved samples through a libsamplerate stream and gathers its output; convert() does
 * this once for a whole buffer. Equal rates need no stream, and process() then copies its input.
 * The stream remembers past input, so reset() belongs between unrelated signals.
 */
#include "platform/audio/SampleRateConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

struct SampleRateConverter::State {
    SRC_STATE* src = nullptr;
    ~State() {
        if (src) src_delete(src);
    }
};

SampleRateConverter::SampleRateConverter(double fromRate, double toRate, int channels)
    : state_(std::make_unique<State>()), channels_(std::max(1, channels)) {
    // Rates of zero or below leave ratio_ at 1.0, so such a converter counts as valid and passes
    // samples through; convert() turns such formats away before it gets here.
    if (fromRate <= 0 || toRate <= 0) return;
    ratio_ = toRate / fromRate;
    if (ratio_ == 1.0) return;
    int err = 0;
    state_->src = src_new(SRC_SINC_MEDIUM_QUALITY, channels_, &err);
    if (err != 0) state_->src = nullptr;
}

SampleRateConverter::~SampleRateConverter() = default;

bool SampleRateConverter::isValid() const { return ratio_ == 1.0 || state_->src != nullptr; }

void SampleRateConverter::reset() {
    if (state_->src) src_reset(state_->src);
}

std::vector<float> SampleRateConverter::process(const float* interleaved, long frames, bool endOfInput) {
    std::vector<float> out;
    if (ratio_ == 1.0) {
        if (frames > 0) out.assign(interleaved, interleaved + frames * channels_);
        return out;
    }
    if (!state_->src) return out;
    // Room for one pass, not a limit, since the loop goes round while input is left: 100 frames at
    // ratio 2 give 256 * 2 + 64 = 576 frames.
    const long chunk = static_cast<long>(std::ceil(std::max<long>(frames, 256) * ratio_)) + 64;
    std::vector<float> scratch(static_cast<size_t>(chunk * channels_));
    const float* in = interleaved;
    long left = std::max<long>(0, frames);
    for (;;) {
        SRC_DATA d{};
        d.data_in = in;
        d.input_frames = left;
        d.data_out = scratch.data();
        d.output_frames = chunk;
        d.end_of_input = endOfInput ? 1 : 0;
        d.src_ratio = ratio_;
        if (src_process(state_->src, &d) != 0) break;
        out.insert(out.end(), scratch.begin(), scratch.begin() + d.output_frames_gen * channels_);
        in += d.input_frames_used * channels_;
        left -= d.input_frames_used;
        // A pass that neither takes nor gives anything would otherwise repeat forever.
        if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;
        if (left > 0) continue;
        // All input taken: when draining, go on until the filter is empty.
        if (!endOfInput || d.output_frames_gen == 0) break;
    }
    return out;
}

std::optional<PCMBuffer> SampleRateConverter::convert(const PCMBuffer& buffer, AudioFormat target) {
    if (!target.isValid() || !buffer.format().isValid()) return std::nullopt;
    if (buffer.format() == target) return buffer;
    const int64_t frames = buffer.frameLength();
    PCMBuffer mapped(AudioFormat{buffer.sampleRate(), target.channels}, frames);
    for (int c = 0; c < target.channels; ++c) {
        // Mono fills each target channel; otherwise a channel without a source gets -1 and stays
        // silent, as with channels 2 and 3 when stereo goes to four.
        const int from = c < buffer.channelCount() ? c : (buffer.channelCount() == 1 ? 0 : -1);
        if (from >= 0) std::copy_n(buffer.channel(from), frames, mapped.channel(c));
    }
    if (buffer.sampleRate() == target.sampleRate) return mapped;
    SampleRateConverter conv(buffer.sampleRate(), target.sampleRate, target.channels);
    if (!conv.isValid()) return std::nullopt;
    const std::vector<float> in = mapped.interleaved();
    // The whole signal is here, so endOfInput drains the tail the filter would otherwise keep.
    const std::vector<float> out = conv.process(in.data(), static_cast<long>(frames), true);
    return PCMBuffer::fromInterleaved(out.data(), static_cast<int64_t>(out.size()) / target.channels, target);
}
