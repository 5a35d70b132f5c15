#pragma once
// Sample-rate conversion (libsamplerate). A converter keeps its filter state
// from one call to the next, so a stream converted in pieces sounds the same
// as one converted whole.
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/PCMBuffer.h"

class SampleRateConverter {
public:
    SampleRateConverter(double fromRate, double toRate, int channels);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    bool isValid() const;
    double ratio() const { return ratio_; }
    // Converts `frames` interleaved frames and returns what the filter gives
    // out now; `endOfInput` drains what it still holds.
    std::vector<float> process(const float* interleaved, long frames, bool endOfInput = false);
    void reset();

    // A whole buffer in another format: channels are mapped first (fewer
    // channels keep the first ones, one channel is copied to each), then the
    // rate is converted. None when the format is not usable.
    static std::optional<PCMBuffer> convert(const PCMBuffer& buffer, AudioFormat target);

private:
    struct State;
    std::unique_ptr<State> state_;
    double ratio_ = 1.0;
    int channels_ = 1;
};
