#pragma once
// Audio capture from the default input device (SDL2). The tap receives the
// device's buffers as they come, on the capture thread.
#include <QString>
#include <functional>
#include <memory>

#include "platform/audio/PCMBuffer.h"

class AudioInputEngine {
public:
    // Interleaved frames in the engine's input format.
    using Tap = std::function<void(const float* interleaved, int frames, const AudioFormat& format)>;

    AudioInputEngine();
    ~AudioInputEngine();
    AudioInputEngine(const AudioInputEngine&) = delete;
    AudioInputEngine& operator=(const AudioInputEngine&) = delete;

    // Opens the default input device, asking for `bufferFrames` per tap call.
    // The format is known from then on; false (reason in `error`) when there
    // is no usable input.
    bool open(int bufferFrames, QString* error = nullptr);
    // Valid after open(); a zero format when no device is open.
    AudioFormat inputFormat() const;
    // Set before start(); called on the capture thread.
    void installTap(Tap tap);
    void removeTap();
    bool start();
    // Stops capture and closes the device; no tap call runs after it returns.
    void stop();
    bool isRunning() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};
