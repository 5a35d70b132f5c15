#pragma once
// Plays one sentence's audio file at the reading speed (tempo changed, pitch
// kept), reports its position for the word clock, seeks, and reports the end
// of its audio once, on the main thread. The next sentence's file can be
// queued behind it: it then follows through the same output without a gap,
// and the player goes on as that sentence's player. Used on the main thread
// only.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/audio/AudioEngine.h"
#include "platform/queues/NotificationCenter.h"

class AudioFileReader;

class SpeechPlayer : public std::enable_shared_from_this<SpeechPlayer> {
public:
    // None when the file cannot be opened or holds no frames.
    static std::shared_ptr<SpeechPlayer> make(const QString& path);
    ~SpeechPlayer();
    SpeechPlayer(const SpeechPlayer&) = delete;
    SpeechPlayer& operator=(const SpeechPlayer&) = delete;

    // Readies the audio output before the first player exists.
    static void prepareOutput();

    double duration() const;
    float rate() const;
    // Clamped to 1/32 … 32.
    void setRate(float rate);
    float volume() const;
    void setVolume(float volume);
    // The position in seconds; setting it seeks.
    double currentTime();
    void setCurrentTime(double seconds);
    bool isPlaying() const { return isPlaying_; }
    bool play();
    // Why the last play() could not open the audio output (the device and
    // the reason); none when it opened.
    const std::optional<QString>& outputError() const { return outputError_; }
    // Also closes the output, so a paused player costs nothing.
    void pause();
    void stop();

    // Queues the file to play right after the current one. False when it
    // cannot be opened, holds no frames, has another format, or the current
    // audio has already been read to its end; the caller then plays it with
    // a player of its own after onFinish. One file at a time.
    bool queue(const QString& path);
    bool hasQueued() const { return next_ != nullptr; }

    // At the end of the current audio with nothing queued, the output stays
    // open (silent) for the next file load() gives it: a sentence's piece
    // that comes late then costs only its lateness, not the output's opening.
    void setKeepOpenAtEnd(bool keep) { keepOpenAtEnd_ = keep; }
    // Takes another file in place of audio played to its end, at 0, not
    // playing; false when it cannot be opened, holds no frames or has
    // another format (the player is then unchanged).
    bool load(const QString& path);
    // The output is open (running) though nothing plays.
    bool isOpen() const { return engine_->isRunning(); }

    // The current audio was played to its end and nothing is queued.
    std::function<void()> onFinish;
    // The current audio was played to its end and the queued file became
    // the current one (duration and position are now that file's).
    std::function<void()> onAdvance;

    // The player's own engine (checks attach nodes of their own to it).
    AudioOutputEngine& engine() { return *engine_; }

private:
    SpeechPlayer();
    void seek(double seconds);
    void schedule(double fromTime);
    // Puts the queued file behind the current audio; true when it is there.
    bool scheduleNext(bool behindRunningAudio);
    // The position from the render clock; none before the first render.
    std::optional<double> renderedTime() const;
    void abandonSchedule();
    static void queueEnd(std::weak_ptr<SpeechPlayer> player, uint64_t generation);
    void ended(uint64_t generation);
    void outputChanged();

    std::unique_ptr<AudioOutputEngine> engine_;
    std::shared_ptr<AudioPlayerNode> node_;
    std::shared_ptr<TimePitchNode> stretch_;
    std::shared_ptr<AudioFileReader> file_;
    std::shared_ptr<AudioFileReader> next_;
    bool nextScheduled_ = false;
    std::optional<QString> outputError_;
    double sampleRate_ = 0;
    int64_t length_ = 0;
    int64_t startFrame_ = 0;
    // Input frames of the stream that belong to files played before the
    // current one since the last schedule.
    int64_t streamBase_ = 0;
    bool scheduled_ = false;
    uint64_t generation_ = 0;
    double heldTime_ = 0;
    double lastKnown_ = 0;
    NotificationCenter::Token configObserver_;
    bool isPlaying_ = false;
    bool keepOpenAtEnd_ = false;
};
