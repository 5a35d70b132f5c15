#pragma once
// Renders one text offline with an installed system voice into memory: the
// audio as one buffer and a mark for each word the synthesiser announced.
// The run ends at the synthesiser's empty end buffer, or else by a short,
// bounded drain after its finish callback.
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/audio/PCMBuffer.h"
#include "platform/queues/SerialQueue.h"
#include "synthesis/SpokenText.h"

// A system voice's rendering of one text: ranges in the text it was given,
// starts in seconds from the start of `buffer`.
struct SpokenAudio {
    PCMBuffer buffer;
    std::vector<WordMark> words;
    double duration() const { return buffer.sampleRate() > 0 ? buffer.frameLength() / buffer.sampleRate() : 0; }
};

struct AppleVoiceError {
    enum class Kind { unknownVoice, producedNothing };
    Kind kind = Kind::producedNothing;
    QString voice;  // for unknownVoice
    QString errorDescription() const;
    bool operator==(const AppleVoiceError&) const = default;
};

// One buffer as a synthesiser delivers it: 16-bit integer or 32-bit float
// samples, channel after channel (or interleaved when said so).
struct SynthesizedBuffer {
    enum class SampleFormat { int16, float32 };
    SampleFormat sampleFormat = SampleFormat::float32;
    double sampleRate = 0;
    int channels = 1;
    bool interleaved = false;
    std::vector<int16_t> int16Samples;
    std::vector<float> floatSamples;

    int64_t frameLength() const;
    QString formatDescription() const;
    static SynthesizedBuffer int16Mono(const int16_t* samples, int64_t frames, double sampleRate);
    static SynthesizedBuffer floatMono(std::vector<float> samples, double sampleRate);
};

class AppleVoice;

// Hands a rendering's result to a thread that waits for it with a time limit.
// The shared slot outlives a wait that gave up, so a late result lands where
// nobody reads it.
class SpokenAudioWait {
public:
    SpokenAudioWait();
    // The completion to give the renderer; it keeps the audio of a success.
    std::function<void(std::variant<SpokenAudio, AppleVoiceError>)> completion() const;
    // The audio, or none on failure or when nothing came within the time.
    std::optional<SpokenAudio> wait(double seconds) const;

private:
    struct Slot;
    std::shared_ptr<Slot> slot_;
};

class AppleVoice : public std::enable_shared_from_this<AppleVoice> {
public:
    enum class EndSignalTest { off, ignoreEndBuffer, deliverLate, deliverLateSlow };
    using Result = std::variant<SpokenAudio, AppleVoiceError>;
    using Completion = std::function<void(Result)>;

    static constexpr double drainGrace = 0.05;
    static constexpr double drainLimit = 2.0;
    static constexpr double slowDeliveryHold = 0.12;
    static constexpr float ratePerSpeed = 5.85f;

    // Renders text; the completion runs on the renderer's queue, or inside
    // this call for a voice that is not installed.
    static void speak(const QString& text, const QString& voiceID, double speed,
                      std::optional<EndSignalTest> endTest, Completion completion);
    static float rate(double speed);
    static bool keepsDraining(bool hasAudio, double quietFor, double waited);
    static EndSignalTest endSignalTest(const std::map<QString, QString>& environment, bool isRelease);
    // One 32-bit float, non-interleaved buffer at the first buffer's rate and
    // channel count holding every frame in order; none for no buffers.
    static std::optional<PCMBuffer> concatenate(const std::vector<SynthesizedBuffer>& buffers);
    // Frames that arrived after their run had completed, over the process.
    static int64_t framesAfterCompletion();

    // A renderer driven by hand (no synthesiser, no end test).
    static std::shared_ptr<AppleVoice> byHand(Completion completion);
    void feed(const SynthesizedBuffer& buffer);
    void finishSynthesis();

    ~AppleVoice();

private:
    using Clock = std::chrono::steady_clock;
    explicit AppleVoice(std::optional<EndSignalTest> endTest);
    static std::shared_ptr<AppleVoice> make(std::optional<EndSignalTest> endTest);

    void run(const QString& text, const QString& voiceID, double speed, Completion completion);
    void willSpeak(const TextRange& range);
    void deliver(Result result);
    void received(const SynthesizedBuffer& buffer);
    void inOrder(std::function<void()> block);
    void complete();
    void drain(Clock::time_point since);
    void releaseHeldBack();

    struct Gate;

    SerialQueue q_{QStringLiteral("com.quorline.applevoice")};
    std::vector<SynthesizedBuffer> buffers_;
    int64_t frames_ = 0;
    double sampleRate_ = 0;
    std::vector<std::pair<TextRange, int64_t>> marks_;
    std::optional<Clock::time_point> lastArrival_;
    Completion finished_;
    bool completed_ = false;
    bool draining_ = false;
    std::shared_ptr<AppleVoice> retainSelf_;
    EndSignalTest endTest_ = EndSignalTest::off;
    std::unique_ptr<SerialQueue> heldBack_;
    std::shared_ptr<Gate> gate_;
    bool heldBackReleased_ = false;
};
