/*
 * Streams a file through a player node and a time-stretching node into the mixer of an engine the
 * player owns. Completions hop to the main queue with the generation they were scheduled under,
 * and stopping, seeking or rescheduling raises that number, so late ones are dropped. While
 * playing, the position comes from the input frames the stretch node reports; otherwise it is
 * heldTime_, which is also where the next schedule starts.
 */
#include "reading/SpeechPlayer.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "platform/audio/AudioException.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/MicrophoneAccess.h"
#include "platform/queues/MainQueue.h"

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

    // The observer holds the player weakly, so the subscription does not keep it alive; the
    // destructor removes it by its token.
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
    const auto t = renderedTime();
    if (!t) return heldTime_;
    // Kept for outputChanged(), which resumes from this value instead of asking the render clock
    // again.
    lastKnown_ = *t;
    return *t;
}

std::optional<double> SpeechPlayer::renderedTime() const {
    const auto sampleTime = node_->playerSampleTime();
    const TimePitchNode::Timing timing = stretch_->timing();
    // A timing from an earlier stream epoch counts frames of audio since dropped, so it must not
    // be added to the new start frame.
    if (!sampleTime || timing.epoch != node_->streamEpoch()) return std::nullopt;
    // At 24000 Hz, started at frame 48000 with 24000 input frames taken, this is 3.0 s; a latency
    // of 0.1 s at rate 2 takes off 0.2 s, giving 2.8 s. Latency is multiplied by the rate to turn
    // output time into file time.
    const double t = static_cast<double>(startFrame_ + timing.inputFrames - streamBase_) / sampleRate_ -
                     timing.latency * static_cast<double>(stretch_->rate());
    // The latency could put the first readings before the start, and frames already taken from a
    // queued file could put the last ones past the end.
    return std::clamp(t, static_cast<double>(startFrame_) / sampleRate_, duration());
}

void SpeechPlayer::setCurrentTime(double seconds) { seek(seconds); }

void SpeechPlayer::abandonSchedule() {
    // Raised before the node stops, so a completion caused by the stop is already stale. A queued
    // file stays in next_ and is scheduled again with the next schedule().
    ++generation_;
    node_->stop();
    scheduled_ = false;
    nextScheduled_ = false;
    isPlaying_ = false;
}

void SpeechPlayer::seek(double seconds) {
    const bool wasPlaying = isPlaying_;
    abandonSchedule();
    // NaN is handled first because std::clamp would hand it back unchanged.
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
            outputError_ = error;
            return false;
        }
    }
    outputError_.reset();
    // After a pause the schedule still stands and the node goes on from its place; after a seek, a
    // stop or the end a new one starts at heldTime_.
    if (!scheduled_) schedule(heldTime_);
    if (auto e = QLCatchException([this] { node_->play(); })) {
        Log::write("reader: audio player failed to start: " + *e);
        // The failed schedule is voided, so that the next play() builds a fresh one at heldTime_.
        ++generation_;
        QLCatchException([this] {
            node_->stop();
            engine_->stop();
        });
        scheduled_ = false;
        nextScheduled_ = false;
        return false;
    }
    isPlaying_ = true;
    return true;
}

void SpeechPlayer::schedule(double fromTime) {
    const uint64_t g = ++generation_;
    const int64_t frame = std::clamp<int64_t>(std::llround(fromTime * sampleRate_), 0, length_);
    startFrame_ = frame;
    streamBase_ = 0;
    scheduled_ = true;
    nextScheduled_ = false;
    const int64_t count = length_ - frame;
    // At the very end there are no frames to schedule, so the end is posted directly; it still
    // arrives through the main queue, after play() has returned.
    if (count == 0) queueEnd(weak_from_this(), g);
    // The completion comes on the render thread: it only hands over.
    else node_->scheduleSegment(file_, frame, count, [weak = weak_from_this(), g] { queueEnd(weak, g); });
    scheduleNext(false);
}

bool SpeechPlayer::scheduleNext(bool behindRunningAudio) {
    if (!next_ || nextScheduled_) return nextScheduled_;
    // The queued file shares the current generation, so one seek or stop voids both completions.
    const uint64_t g = generation_;
    auto done = [weak = weak_from_this(), g] { queueEnd(weak, g); };
    if (behindRunningAudio) {
        nextScheduled_ = node_->appendSegment(next_, 0, next_->length(), done);
    } else {
        node_->scheduleSegment(next_, 0, next_->length(), done);
        nextScheduled_ = true;
    }
    return nextScheduled_;
}

bool SpeechPlayer::queue(const QString& path) {
    if (next_) return false;
    auto file = std::make_shared<AudioFileReader>();
    if (!file->open(path) || file->length() <= 0) return false;
    const AudioFormat format = file->format();
    // The nodes were connected with the first file's format, so a file with another rate or
    // channel count cannot follow in the same stream.
    if (format.sampleRate != sampleRate_ || format.channels != file_->format().channels) return false;
    next_ = std::move(file);
    // Unscheduled, the next schedule puts it behind the current audio.
    if (!scheduled_ || scheduleNext(true)) return true;
    // Appending failed, so the file is let go and hasQueued() agrees with the false returned.
    next_.reset();
    return false;
}

void SpeechPlayer::queueEnd(std::weak_ptr<SpeechPlayer> weak, uint64_t generation) {
    MainQueue::async([weak, generation] {
        // The lock keeps the player alive through ended(), even if a callback drops the last
        // outside reference.
        if (auto self = weak.lock()) self->ended(generation);
    });
}

void SpeechPlayer::ended(uint64_t generation) {
    if (generation != generation_) return;
    // The node is not restarted, so its frame count runs on. A 48000-frame file started at 12000
    // adds 36000 to streamBase_; input frame 38400 is then frame 2400 of the new file.
    if (next_ && nextScheduled_) {
        // The queued file plays on in the same stream; its time starts here.
        streamBase_ += length_ - startFrame_;
        file_ = std::move(next_);
        next_.reset();
        nextScheduled_ = false;
        length_ = file_->length();
        startFrame_ = 0;
        heldTime_ = isPlaying_ ? 0.0 : renderedTime().value_or(0.0);
        lastKnown_ = heldTime_;
        if (onAdvance) onAdvance();
        return;
    }
    isPlaying_ = false;
    scheduled_ = false;
    // Holding the end makes currentTime() report the full duration, and a further play() goes
    // straight to the end again.
    heldTime_ = duration();
    if (!keepOpenAtEnd_) engine_->stop();
    if (onFinish) onFinish();
}

bool SpeechPlayer::load(const QString& path) {
    auto file = std::make_shared<AudioFileReader>();
    if (!file->open(path) || file->length() <= 0) return false;
    if (file->format().sampleRate != sampleRate_ || file->format().channels != file_->format().channels) return false;
    // Reached only once the new file has passed its checks. Any queued file is dropped below,
    // unlike in a seek.
    abandonSchedule();
    file_ = std::move(file);
    next_.reset();
    length_ = file_->length();
    startFrame_ = 0;
    streamBase_ = 0;
    heldTime_ = 0;
    lastKnown_ = 0;
    return true;
}

void SpeechPlayer::pause() {
    if (!isPlaying_) return;
    // Read while isPlaying_ is still true; afterwards currentTime() would only return the old held
    // value.
    heldTime_ = currentTime();
    node_->pause();
    // The output closes too, so a paused reading costs nothing; the nodes
    // keep their place and play() opens it again there.
    engine_->stop();
    isPlaying_ = false;
}

void SpeechPlayer::stop() {
    ++generation_;
    node_->stop();
    engine_->stop();
    scheduled_ = false;
    nextScheduled_ = false;
    isPlaying_ = false;
}

void SpeechPlayer::outputChanged() {
    const bool wasPlaying = isPlaying_;
    const double t = isPlaying_ ? lastKnown_ : heldTime_;
    Log::write(QStringLiteral("reader: output changed, resuming at %1s").arg(t, 0, 'f', 2));
    abandonSchedule();
    heldTime_ = t;
    // An output that will not reopen is reported as the end, so that the owner is not left waiting
    // for one.
    if (wasPlaying && !play() && onFinish) onFinish();
}
