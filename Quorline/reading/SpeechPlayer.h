#pragma once
// Plays one sentence's audio file at the reading speed (tempo changed, pitch
// kept), reports its position for the word clock, seeks, and reports the end
// of its audio once, on the main thread. Used on the main thread only.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/AudioEngine.h"
#include "platform/NotificationCenter.h"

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
    void pause();
    void stop();

    std::function<void()> onFinish;

    // The player's own engine (checks attach nodes of their own to it).
    AudioOutputEngine& engine() { return *engine_; }

private:
    SpeechPlayer();
    void seek(double seconds);
    void schedule(double fromTime);
    static void queueEnd(std::weak_ptr<SpeechPlayer> player, uint64_t generation);
    void ended(uint64_t generation);
    void outputChanged();

    std::unique_ptr<AudioOutputEngine> engine_;
    std::shared_ptr<AudioPlayerNode> node_;
    std::shared_ptr<TimePitchNode> stretch_;
    std::shared_ptr<AudioFileReader> file_;
    double sampleRate_ = 0;
    int64_t length_ = 0;
    int64_t startFrame_ = 0;
    bool scheduled_ = false;
    uint64_t generation_ = 0;
    double heldTime_ = 0;
    double lastKnown_ = 0;
    NotificationCenter::Token configObserver_;
    bool isPlaying_ = false;
};
