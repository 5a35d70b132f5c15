#include "reading/SpeechPlayer.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "platform/AudioException.h"
#include "platform/AudioFile.h"
#include "platform/MainQueue.h"
#include "platform/MicrophoneAccess.h"

SpeechPlayer::SpeechPlayer()
    : engine_(std::make_unique<AudioOutputEngine>()),
      node_(std::make_shared<AudioPlayerNode>()),
      stretch_(std::make_shared<TimePitchNode>()) {}

std::shared_ptr<SpeechPlayer> SpeechPlayer::make(const QString& path) {
    std::shared_ptr<SpeechPlayer> p(new SpeechPlayer());
    auto file = std::make_shared<AudioFileReader>();
    if (!file->open(path) || file->length() <= 0) return nullptr;
    p->file_ = file;
    p->sampleRate_ = file->format().sampleRate;
    p->length_ = file->length();

    AudioOutputEngine& engine = *p->engine_;
    engine.attach(p->node_);
    engine.attach(p->stretch_);
    engine.connect(p->node_, p->stretch_, file->format());
    engine.connect(p->stretch_, engine.mainMixerNode(), file->format());
    engine.prepare();

    std::weak_ptr<SpeechPlayer> weak = p;
    p->configObserver_ = NotificationCenter::shared().addObserver(
        audioEngineConfigurationChange(),
        [weak](const Notification&) {
            if (auto self = weak.lock()) self->outputChanged();
        },
        p->engine_.get());
    return p;
}

SpeechPlayer::~SpeechPlayer() {
    NotificationCenter::shared().removeObserver(configObserver_);
    ++generation_;
    node_->stop();
    engine_->stop();
}

void SpeechPlayer::prepareOutput() {
    if (MicrophoneAccess::status() != MicrophoneAccess::Status::NotDetermined) return;
    AudioOutputEngine engine;
    (void)engine.mainMixerNode();
}

double SpeechPlayer::duration() const { return static_cast<double>(length_) / sampleRate_; }

float SpeechPlayer::rate() const { return stretch_->rate(); }

void SpeechPlayer::setRate(float rate) {
    // Also catches NaN, which compares false with everything.
    if (!(rate > 1.0f / 32.0f)) rate = 1.0f / 32.0f;
    if (rate > 32.0f) rate = 32.0f;
    stretch_->setRate(rate);
}

float SpeechPlayer::volume() const { return engine_->mainMixer().outputVolume(); }
void SpeechPlayer::setVolume(float volume) { engine_->mainMixer().setOutputVolume(volume); }

double SpeechPlayer::currentTime() {
    if (!isPlaying_) return heldTime_;
    const auto sampleTime = node_->playerSampleTime();
    const TimePitchNode::Timing timing = stretch_->timing();
    if (!sampleTime || timing.epoch != node_->streamEpoch()) return heldTime_;
    double t = static_cast<double>(startFrame_ + timing.inputFrames) / sampleRate_ -
               timing.latency * static_cast<double>(stretch_->rate());
    t = std::clamp(t, static_cast<double>(startFrame_) / sampleRate_, duration());
    lastKnown_ = t;
    return t;
}

void SpeechPlayer::setCurrentTime(double seconds) { seek(seconds); }

void SpeechPlayer::seek(double seconds) {
    const bool wasPlaying = isPlaying_;
    ++generation_;
    node_->stop();
    scheduled_ = false;
    isPlaying_ = false;
    const double t = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, duration());
    heldTime_ = t;
    lastKnown_ = t;
    if (wasPlaying) play();
}

bool SpeechPlayer::play() {
    if (isPlaying_) return true;
    if (!engine_->isRunning()) {
        QString error;
        if (!engine_->start(&error)) {
            Log::write("reader: audio engine failed to start: " + error);
            return false;
        }
    }
    if (!scheduled_) schedule(heldTime_);
    if (auto e = QLCatchException([this] { node_->play(); })) {
        Log::write("reader: audio player failed to start: " + *e);
        ++generation_;
        QLCatchException([this] {
            node_->stop();
            engine_->stop();
        });
        scheduled_ = false;
        return false;
    }
    isPlaying_ = true;
    return true;
}

void SpeechPlayer::schedule(double fromTime) {
    const uint64_t g = ++generation_;
    const int64_t frame = std::clamp<int64_t>(std::llround(fromTime * sampleRate_), 0, length_);
    startFrame_ = frame;
    scheduled_ = true;
    const int64_t count = length_ - frame;
    if (count == 0) {
        queueEnd(weak_from_this(), g);
        return;
    }
    // The completion comes on the render thread: it only hands over.
    node_->scheduleSegment(file_, frame, count, [weak = weak_from_this(), g] { queueEnd(weak, g); });
}

void SpeechPlayer::queueEnd(std::weak_ptr<SpeechPlayer> weak, uint64_t generation) {
    MainQueue::async([weak, generation] {
        if (auto self = weak.lock()) self->ended(generation);
    });
}

void SpeechPlayer::ended(uint64_t generation) {
    if (generation != generation_) return;
    isPlaying_ = false;
    scheduled_ = false;
    heldTime_ = duration();
    engine_->stop();
    if (onFinish) onFinish();
}

void SpeechPlayer::pause() {
    if (!isPlaying_) return;
    heldTime_ = currentTime();
    node_->pause();
    isPlaying_ = false;
}

void SpeechPlayer::stop() {
    ++generation_;
    node_->stop();
    engine_->stop();
    scheduled_ = false;
    isPlaying_ = false;
}

void SpeechPlayer::outputChanged() {
    const bool wasPlaying = isPlaying_;
    const double t = isPlaying_ ? lastKnown_ : heldTime_;
    Log::write(QStringLiteral("reader: output changed, resuming at %1s").arg(t, 0, 'f', 2));
    ++generation_;
    node_->stop();
    scheduled_ = false;
    isPlaying_ = false;
    heldTime_ = t;
    if (wasPlaying && !play() && onFinish) onFinish();
}
