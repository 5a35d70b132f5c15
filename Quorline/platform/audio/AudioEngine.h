#pragma once
// Audio output in the manner of a node graph: sources (a player of buffers
// and file segments, a render callback), a time-pitch stage and the main
// mixer, pulled by the output device's render thread (SDL2).
//
// Nodes are configured on the main thread; render(), playedOut() and the
// player's completions run on the render thread.
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/PCMBuffer.h"

class AudioFileReader;
class AudioOutputEngine;

// Posted (object: the engine) when an engine's device went away; the engine
// has stopped itself and can be started again on the current default device.
QString audioEngineConfigurationChange();

class AudioNode {
public:
    virtual ~AudioNode() = default;
    // Fills `frames` interleaved frames in `format`.
    virtual void render(float* out, int frames, const AudioFormat& format) = 0;
    // Whether render() gives the node's stream now; an inactive node renders
    // silence and its stream does not advance.
    virtual bool isActive() const { return true; }
    // The first `frames` frames of the node's stream (since its last reset)
    // have gone out.
    virtual void playedOut(int64_t frames) { (void)frames; }
    // Changes whenever the node's stream restarts; what downstream holds of
    // the old stream is dropped.
    virtual uint64_t streamEpoch() const { return 0; }
    // Nodes that take an input (mixer, time-pitch) accept a connection here.
    virtual bool connectInput(std::shared_ptr<AudioNode> from, AudioFormat format);

    AudioOutputEngine* engine() const { return engine_.load(); }

private:
    friend class AudioOutputEngine;
    std::atomic<AudioOutputEngine*> engine_{nullptr};
};

// Sums its inputs, each converted from its own format to the device's.
class AudioMixerNode : public AudioNode {
public:
    AudioMixerNode();
    ~AudioMixerNode() override;
    void render(float* out, int frames, const AudioFormat& format) override;
    bool connectInput(std::shared_ptr<AudioNode> from, AudioFormat format) override;
    void disconnectInput(const std::shared_ptr<AudioNode>& from);
    void setOutputVolume(float v) { volume_.store(v); }
    float outputVolume() const { return volume_.load(); }

    struct Input;

private:
    std::mutex mutex_;
    std::shared_ptr<const std::vector<std::shared_ptr<Input>>> inputs_;
    std::atomic<float> volume_{1.0f};
};

// Calls a function for every render.
class AudioSourceNode : public AudioNode {
public:
    using Render = std::function<void(float* out, int frames, const AudioFormat& format)>;
    explicit AudioSourceNode(Render render) : render_(std::move(render)) {}
    void render(float* out, int frames, const AudioFormat& format) override { render_(out, frames, format); }

private:
    Render render_;
};

// Plays scheduled buffers and file segments one after another; after the
// last one it renders silence while its time goes on.
class AudioPlayerNode : public AudioNode {
public:
    using Completion = std::function<void()>;
    // How long play() waits for the output to complete a render cycle, unless
    // its engine says otherwise: long enough for a device whose thread a busy
    // machine holds back a while, since a play that fails here fails a reading.
    static constexpr double kStartTimeout = 5.0;

    ~AudioPlayerNode() override;
    // The completion runs on the render thread once the last frame has been
    // played out, or on the stopping thread when stop() drops the segment.
    void scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, Completion completion = {});
    void scheduleSegment(std::shared_ptr<AudioFileReader> file, int64_t startFrame, int64_t frames,
                         Completion completion = {});
    // As scheduleSegment, but only while a scheduled segment still has frames
    // to give, so the new one follows it without a gap; false (and nothing
    // scheduled) once the node has run dry.
    bool appendSegment(std::shared_ptr<AudioFileReader> file, int64_t startFrame, int64_t frames,
                       Completion completion = {});
    // Throws AudioException when the node's engine is not running, or when
    // the output completes no render cycle within the engine's start timeout.
    void play();
    void pause();
    // Drops every segment (calling their completions) and resets the time.
    void stop();
    bool isPlaying() const;
    // Frames rendered since the last stop; none before the first render.
    std::optional<int64_t> playerSampleTime() const;

    void render(float* out, int frames, const AudioFormat& format) override;
    bool isActive() const override { return playing_.load(); }
    void playedOut(int64_t frames) override;
    uint64_t streamEpoch() const override { return epoch_.load(); }

private:
    struct Segment {
        std::shared_ptr<const PCMBuffer> buffer;
        std::shared_ptr<AudioFileReader> file;
        int64_t next = 0;  // next frame to read
        int64_t end = 0;   // one past the last frame
        Completion completion;
    };
    struct Pending {
        int64_t endFrame;
        Completion completion;
    };
    mutable std::mutex mutex_;
    std::deque<Segment> segments_;
    std::vector<Pending> pending_;
    std::vector<float> scratch_;
    int64_t sampleTime_ = 0;
    bool rendered_ = false;
    std::atomic<bool> playing_{false};
    std::atomic<uint64_t> epoch_{1};
};

// Changes the tempo without changing the pitch (SoundTouch).
class TimePitchNode : public AudioNode {
public:
    TimePitchNode();
    ~TimePitchNode() override;
    void setRate(float rate);
    float rate() const { return rate_.load(); }
    // Seconds of output that the stage holds back (input taken but not yet
    // given out).
    double latency() const;
    struct Timing {
        uint64_t epoch = 0;       // the input's stream epoch these counts belong to
        int64_t inputFrames = 0;  // input frames taken since that epoch began
        double latency = 0;       // seconds of output held back
    };
    // Input count and latency measured together in one render.
    Timing timing() const;

    void render(float* out, int frames, const AudioFormat& format) override;
    bool isActive() const override;
    void playedOut(int64_t frames) override;
    uint64_t streamEpoch() const override;
    bool connectInput(std::shared_ptr<AudioNode> from, AudioFormat format) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<float> rate_{1.0f};
};

class AudioOutputEngine {
public:
    AudioOutputEngine();
    ~AudioOutputEngine();
    AudioOutputEngine(const AudioOutputEngine&) = delete;
    AudioOutputEngine& operator=(const AudioOutputEngine&) = delete;

    AudioMixerNode& mainMixer() { return *mixer_; }
    std::shared_ptr<AudioMixerNode> mainMixerNode() const { return mixer_; }
    // Keeps the node for the engine's life.
    void attach(std::shared_ptr<AudioNode> node);
    // `from` → `to` in `format` (`to` is the mixer or a time-pitch stage).
    bool connect(std::shared_ptr<AudioNode> from, std::shared_ptr<AudioNode> to, AudioFormat format);
    void prepare() {}
    // Opens the default output device and starts rendering; false with the
    // reason in `error` when no device can be opened.
    bool start(QString* error = nullptr);
    // Stops rendering and closes the device. Never waits for a render call
    // that hangs inside a node: that device is closed in the background.
    void stop();
    bool isRunning() const;
    // The device's format while running.
    AudioFormat outputFormat() const;
    // Waits until a render cycle that ends after this call has completed.
    bool waitForRenderCycle(double timeoutSeconds) const;
    // How long a player's play() waits for a render cycle (main thread).
    double startTimeout() const { return startTimeout_; }
    void setStartTimeoutForTests(double seconds) { startTimeout_ = seconds; }

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    std::shared_ptr<AudioMixerNode> mixer_;
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    double startTimeout_ = AudioPlayerNode::kStartTimeout;
};
