#pragma once
// Records one take at a time from the default input as 16 kHz mono float
// samples, with a loudness level and a live feed of new chunks. A simulated
// input plays an audio file in real time instead of the microphone.
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/PCMBuffer.h"
#include "platform/queues/NotificationCenter.h"

class AudioInputEngine;
class SampleRateConverter;

class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
public:
    using Listener = std::function<void(const std::vector<float>&)>;

    static std::shared_ptr<AudioRecorder> make();
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Throws PlatformError (domain "Quorline", code 1) when there is no usable
    // input or a simulated file cannot be read. Nothing when already recording.
    void start();
    // The take's samples; the buffer is left empty. Empty when not recording.
    std::vector<float> stop();
    void cancel();
    std::vector<float> peek();
    // Installs (or removes, with an empty function) the listener; what is
    // already buffered reaches it first, as one array.
    void stream(Listener listener);
    // Posts the input-change notification for the running engine.
    void simulateInputChange();

    float peakLevel();
    double elapsed() const;
    bool isRecording() const { return isRecording_.load(); }
    // Whether the simulated file was fed whole in a take since the last forgetting.
    bool simulationDelivered();
    void forgetSimulation();
    std::optional<QString> simulatedFile;
    // Always called on the main queue.
    std::function<void(float)> onLevel;
    const AudioFormat outFormat{16000, 1};

    // min(12 × RMS, 1); 0 for no samples.
    static float level(const float* samples, size_t count);

private:
    AudioRecorder();
    void startEngine();
    void stopEngine();
    void tap(const float* interleaved, int frames, const AudioFormat& format);
    void deliver(std::vector<float> chunk, std::optional<float> level);
    void inputChanged(const std::shared_ptr<AudioInputEngine>& engine);
    static void feed(std::weak_ptr<AudioRecorder> recorder, std::vector<float> samples,
                     std::shared_ptr<std::atomic<bool>> cancelled);

    std::shared_ptr<AudioInputEngine> engine_;
    std::unique_ptr<SampleRateConverter> converter_;
    std::vector<float> samples_;
    float peak_ = 0;
    std::mutex lock_;
    std::atomic<bool> isRecording_{false};
    Listener listener_;
    NotificationCenter::Token configObserver_;
    int restarts_ = 0;
    QDateTime startedAt_;
    std::shared_ptr<std::atomic<bool>> simulation_;
    bool simulationDelivered_ = false;
    // Serialises start, stop and the input-change handling, which can come
    // from different threads.
    std::recursive_mutex engineMutex_;
    std::vector<float> firstChannel_;
};
