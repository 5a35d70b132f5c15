/*
 * Gathers the audio buffers and word callbacks of one offline synthesis and joins them into a
 * single float buffer with word start times. Audio and word callbacks pass through inOrder to the
 * serial queue q_, where received stores samples and willSpeak notes how many frames came before
 * the word. The run completes on an empty buffer or through drain, which finishSynthesis starts,
 * and completed_ lets the first of the two win. deliver hands out the result and, a second later,
 * drops the self-reference that kept the object alive. The end tests change this path: they ignore
 * the empty buffer, or hold callbacks on a second, gated queue.
 */
#include "synthesis/AppleVoice.h"

#include <QProcessEnvironment>
#include <algorithm>
#include <condition_variable>
#include <thread>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "platform/audio/SystemSynthesizer.h"
#include "platform/audio/SystemVoices.h"
#include "synthesis/Stitcher.h"

namespace {

// Guards lateFrames, which all renderers in the process share; a renderer's own queue orders only
// its own work.
std::mutex& lateLock() {
    static std::mutex lock;
    return lock;
}
int64_t lateFrames = 0;

// Uses the steady clock, so a change of the system time neither shortens nor stretches a drain.
double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// The held-back queue starts suspended: its first task waits here until resumed.
struct AppleVoice::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    // Stays true once set, so a wait that begins after release returns at once, and a spurious
    // wake-up goes back to sleep.
    bool open = false;
    void release() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [&] { return open; });
    }
};

struct SpokenAudioWait::Slot {
    std::mutex mutex;
    std::condition_variable done;
    // Kept apart from audio because a failed run must end the wait too: signalled is then true
    // while audio stays empty.
    bool signalled = false;
    std::optional<SpokenAudio> audio;
};

SpokenAudioWait::SpokenAudioWait() : slot_(std::make_shared<Slot>()) {}

std::function<void(AppleVoice::Result)> SpokenAudioWait::completion() const {
    return [slot = slot_](AppleVoice::Result result) {
        std::lock_guard<std::mutex> guard(slot->mutex);
        if (auto* audio = std::get_if<SpokenAudio>(&result)) slot->audio = std::move(*audio);
        slot->signalled = true;
        slot->done.notify_all();
    };
}

std::optional<SpokenAudio> SpokenAudioWait::wait(double seconds) const {
    std::unique_lock<std::mutex> lock(slot_->mutex);
    // The predicate is tested before sleeping, so a result that came before this call is returned
    // without waiting.
    if (!slot_->done.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return slot_->signalled; }))
        return std::nullopt;
    // Takes the audio out of the slot, so one result serves one wait.
    return std::move(slot_->audio);
}

QString AppleVoiceError::errorDescription() const {
    if (kind == Kind::unknownVoice) return L("The voice %@ is not installed.", voice);
    return L("The voice produced no audio.");
}

// Counts samples per channel: 960 samples in 2 channels are 480 frames. Only the vector that
// sampleFormat names is counted, and a channel count of zero or less gives 0 instead of a division
// by zero.
int64_t SynthesizedBuffer::frameLength() const {
    if (channels <= 0) return 0;
    const size_t n = sampleFormat == SampleFormat::int16 ? int16Samples.size() : floatSamples.size();
    return static_cast<int64_t>(n) / channels;
}

QString SynthesizedBuffer::formatDescription() const {
    return QStringLiteral("%1 ch, %2 Hz, %3, %4")
        .arg(channels)
        .arg(sampleRate)
        .arg(sampleFormat == SampleFormat::int16 ? QStringLiteral("Int16") : QStringLiteral("Float32"))
        .arg(interleaved ? QStringLiteral("interleaved") : QStringLiteral("deinterleaved"));
}

// A null pointer or a frame count of zero gives an empty buffer, which received takes as the end
// signal.
SynthesizedBuffer SynthesizedBuffer::int16Mono(const int16_t* samples, int64_t frames, double sampleRate) {
    SynthesizedBuffer b;
    b.sampleFormat = SampleFormat::int16;
    b.sampleRate = sampleRate;
    if (samples && frames > 0) b.int16Samples.assign(samples, samples + frames);
    return b;
}

SynthesizedBuffer SynthesizedBuffer::floatMono(std::vector<float> samples, double sampleRate) {
    SynthesizedBuffer b;
    b.sampleRate = sampleRate;
    b.floatSamples = std::move(samples);
    return b;
}

// Both speak and byHand create through here, so their objects get this deleter. The other methods
// rely on weak_from_this, which needs such a shared owner.
std::shared_ptr<AppleVoice> AppleVoice::make(std::optional<EndSignalTest> endTest) {
    // The last owner may let go on one of the object's own queues, which
    // cannot join themselves: delete from a thread of its own then.
    return std::shared_ptr<AppleVoice>(new AppleVoice(endTest), [](AppleVoice* p) {
        if (p->q_.isCurrent() || (p->heldBack_ && p->heldBack_->isCurrent())) std::thread([p] { delete p; }).detach();
        else delete p;
    });
}

AppleVoice::AppleVoice(std::optional<EndSignalTest> endTest) {
    // In a release variant endTest_ stays off whatever the caller passed, because nothing below is
    // reached.
    if (kIsReleaseVariant()) return;
    // A test named by the caller wins over the environment variable.
    if (endTest) {
        endTest_ = *endTest;
    } else {
        std::map<QString, QString> environment;
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : env.keys()) environment[key] = env.value(key);
        endTest_ = endSignalTest(environment, false);
    }
    if (endTest_ == EndSignalTest::deliverLate || endTest_ == EndSignalTest::deliverLateSlow) {
        heldBack_ = std::make_unique<SerialQueue>(QStringLiteral("com.quorline.applevoice.late"));
        gate_ = std::make_shared<Gate>();
        // The task owns a share of the gate and not of the renderer, so it does not keep the
        // renderer alive and its gate cannot vanish while it waits.
        heldBack_->async([gate = gate_] { gate->wait(); });
    }
}

AppleVoice::~AppleVoice() {
    // A suspended queue is never left behind.
    if (gate_) gate_->release();
}

void AppleVoice::speak(const QString& text, const QString& voiceID, double speed, std::optional<EndSignalTest> endTest,
                       Completion completion) {
    auto voice = make(endTest);
    // The object owns itself during the run, because the synthesiser's callbacks hold it only
    // weakly; deliver arranges the end of this.
    voice->retainSelf_ = voice;
    voice->run(text, voiceID, speed, std::move(completion));
}

// Speed 1 gives the default rate, and each whole step of speed adds 1 / 5.85, about 0.171. Speed 2
// is therefore the default plus 0.171, before the clamp to the synthesiser's range.
float AppleVoice::rate(double speed) {
    const float r = SystemSynthesizer::kDefaultRate + (static_cast<float>(speed) - 1) / ratePerSpeed;
    return std::clamp(r, SystemSynthesizer::kMinimumRate, SystemSynthesizer::kMaximumRate);
}

// drainLimit ends the wait in any case. Before that, draining goes on while no audio has come or
// the last buffer is younger than drainGrace. With quietFor 0.06 and waited 0.1 it stops if there
// is audio and goes on if there is none.
bool AppleVoice::keepsDraining(bool hasAudio, double quietFor, double waited) {
    return waited < drainLimit && (quietFor < drainGrace || !hasAudio);
}

// The value must match exactly: "Late" or "2" leaves the tests off, just as a missing variable
// does.
AppleVoice::EndSignalTest AppleVoice::endSignalTest(const std::map<QString, QString>& environment, bool isRelease) {
    if (isRelease || environment.empty()) return EndSignalTest::off;
    auto it = environment.find(QStringLiteral("QUORLINE_TEST_IGNORE_EOB"));
    if (it == environment.end()) return EndSignalTest::off;
    if (it->second == "1") return EndSignalTest::ignoreEndBuffer;
    if (it->second == "late") return EndSignalTest::deliverLate;
    if (it->second == "late-slow") return EndSignalTest::deliverLateSlow;
    return EndSignalTest::off;
}

std::optional<PCMBuffer> AppleVoice::concatenate(const std::vector<SynthesizedBuffer>& buffers) {
    if (buffers.empty()) return std::nullopt;
    const AudioFormat target{buffers.front().sampleRate, buffers.front().channels};
    if (!target.isValid()) return std::nullopt;
    std::vector<PCMBuffer> converted;
    int64_t total = 0;
    for (const SynthesizedBuffer& b : buffers) {
        const int64_t n = b.frameLength();
        // A channel count of zero or less is raised to 1 for this constructor only; usable is then
        // false, so no sample is read and the join fails below.
        PCMBuffer pcm(AudioFormat{b.sampleRate, std::max(1, b.channels)}, n);
        bool usable = b.sampleRate > 0 && b.channels > 0;
        for (int c = 0; usable && c < b.channels; ++c) {
            float* out = pcm.channel(c);
            for (int64_t k = 0; k < n; ++k) {
                // In a stereo buffer of 100 frames, frame 3 of channel 1 is sample 3 * 2 + 1 = 7
                // when interleaved and 1 * 100 + 3 = 103 otherwise.
                const size_t at = b.interleaved ? static_cast<size_t>(k * b.channels + c) : static_cast<size_t>(c * n + k);
                out[k] = b.sampleFormat == SynthesizedBuffer::SampleFormat::int16 ? b.int16Samples[at] / 32768.0f
                                                                                   : b.floatSamples[at];
            }
        }
        std::optional<PCMBuffer> joined;
        if (usable) joined = pcm.format() == target ? std::optional<PCMBuffer>(std::move(pcm)) : Stitcher::convert(pcm, target);
        // One buffer that cannot be converted fails the whole join, since leaving it out would
        // shift the audio against the word marks after it. complete then reports producedNothing.
        if (!joined) {
            Log::write("apple voice: cannot convert " + b.formatDescription() + " to Float32");
            return std::nullopt;
        }
        total += joined->frameLength();
        converted.push_back(std::move(*joined));
    }
    PCMBuffer out(target, 0);
    // total counts frames after conversion, which can differ from the input when the rate changes;
    // reserving it spares the appends repeated growth.
    for (int c = 0; c < target.channels; ++c) out.channelSamples(c).reserve(static_cast<size_t>(std::max<int64_t>(total, 1)));
    for (const PCMBuffer& b : converted) out.append(b);
    return out;
}

int64_t AppleVoice::framesAfterCompletion() {
    std::lock_guard<std::mutex> guard(lateLock());
    return lateFrames;
}

std::shared_ptr<AppleVoice> AppleVoice::byHand(Completion completion) {
    auto voice = make(EndSignalTest::off);
    // The same self-ownership as in speak, but here the caller plays the synthesiser, with feed
    // for buffers and finishSynthesis at the end.
    voice->retainSelf_ = voice;
    voice->finished_ = std::move(completion);
    return voice;
}

void AppleVoice::feed(const SynthesizedBuffer& buffer) {
    std::weak_ptr<AppleVoice> weak = weak_from_this();
    // The block takes its own copy of the buffer, because on the held-back queue it may run long
    // after this call has returned.
    inOrder([weak, buffer] {
        if (auto self = weak.lock()) self->received(buffer);
    });
}

// Goes straight to q_ and not through inOrder, so in the late tests the finish overtakes the audio
// still held back. Without them nothing is overtaken, since feed returns only after its buffer is
// stored.
void AppleVoice::finishSynthesis() {
    std::weak_ptr<AppleVoice> weak = weak_from_this();
    q_.async([weak] {
        auto self = weak.lock();
        // A second finish, or one that follows a completed run, must not start another drain.
        if (!self || self->completed_ || self->draining_) return;
        self->draining_ = true;
        if (self->endTest_ == EndSignalTest::deliverLate) self->releaseHeldBack();
        // The hold of 0.12 s is longer than drainGrace of 0.05 s, so the first drain check is due
        // before any audio is let through and has to keep waiting.
        if (self->endTest_ == EndSignalTest::deliverLateSlow)
            self->q_.after(slowDeliveryHold, [weak] {
                if (auto s = weak.lock()) s->releaseHeldBack();
            });
        self->drain(Clock::now());
    });
}

void AppleVoice::run(const QString& text, const QString& voiceID, double speed, Completion completion) {
    // Stored before the voice check, because deliver takes the completion from finished_.
    finished_ = std::move(completion);
    if (!SystemVoices::installed(voiceID)) {
        deliver(AppleVoiceError{AppleVoiceError::Kind::unknownVoice, voiceID});
        return;
    }
    // The callbacks hold the renderer weakly, so one that arrives after its release does nothing.
    std::weak_ptr<AppleVoice> weak = weak_from_this();
    SystemSynthesizer::Callbacks callbacks;
    callbacks.onAudio = [weak](const int16_t* samples, int frames, int sampleRate) {
        if (auto self = weak.lock()) self->feed(SynthesizedBuffer::int16Mono(samples, frames, sampleRate));
    };
    callbacks.onWord = [weak](int location, int length) {
        if (auto self = weak.lock()) self->willSpeak({location, length});
    };
    callbacks.onFinish = [weak] {
        if (auto self = weak.lock()) self->finishSynthesis();
    };
    SystemSynthesizer::renderAsync(text, voiceID, rate(speed), std::move(callbacks));
}

void AppleVoice::willSpeak(const TextRange& range) {
    std::weak_ptr<AppleVoice> weak = weak_from_this();
    inOrder([weak, range] {
        auto self = weak.lock();
        // The mark is the number of frames stored so far, so it depends on words and audio keeping
        // their order. A word announced after 11025 frames at 22050 Hz starts at 0.5 s.
        if (self && !self->completed_) self->marks_.emplace_back(range, self->frames_);
    });
}

void AppleVoice::inOrder(std::function<void()> block) {
    if (!heldBack_) {
        q_.sync(block);
        return;
    }
    std::weak_ptr<AppleVoice> weak = weak_from_this();
    heldBack_->async([weak, block = std::move(block)] {
        // Held-back blocks still run on q_, so the renderer's state is touched from one queue, and
        // sync keeps them in the order they were added.
        if (auto self = weak.lock()) self->q_.sync(block);
    });
}

void AppleVoice::received(const SynthesizedBuffer& buffer) {
    const int64_t n = buffer.frameLength();
    if (n > 0) {
        if (completed_) {
            {
                std::lock_guard<std::mutex> guard(lateLock());
                lateFrames += n;
            }
            Log::write("apple voice: " + QString::number(n) + " frames after completion, dropped");
            return;
        }
        // The first buffer's rate turns the frame counts of the marks into seconds, and
        // concatenate takes its target rate from the same buffer.
        if (sampleRate_ == 0) sampleRate_ = buffer.sampleRate;
        buffers_.push_back(buffer);
        frames_ += n;
        lastArrival_ = Clock::now();
        return;
    }
    // No frames means the synthesiser has ended. Under an end test this is ignored, so the run has
    // to end through drain.
    if (endTest_ == EndSignalTest::off) complete();
}

// Each round is a delayed task and not a sleep, so buffers can reach q_ between the checks. since
// passes unchanged from round to round, so drainLimit counts from the finish and not from the
// latest round.
void AppleVoice::drain(Clock::time_point since) {
    std::weak_ptr<AppleVoice> weak = weak_from_this();
    q_.after(drainGrace, [weak, since] {
        auto self = weak.lock();
        if (!self || self->completed_) return;
        const double quietFor = self->lastArrival_ ? secondsSince(*self->lastArrival_) : 1e9;
        if (keepsDraining(!self->buffers_.empty(), quietFor, secondsSince(since))) self->drain(since);
        else self->complete();
    });
}

void AppleVoice::complete() {
    if (completed_) return;
    // Set before the delivery, so that later buffers, marks and drain rounds find a finished run.
    completed_ = true;
    if (!finished_) return;
    if (sampleRate_ > 0 && !buffers_.empty()) {
        if (auto joined = concatenate(buffers_)) {
            std::vector<WordMark> words;
            for (const auto& [range, frames] : marks_) words.push_back({range, frames / sampleRate_});
            deliver(SpokenAudio{std::move(*joined), std::move(words)});
            return;
        }
    }
    // Reached when no audio came, when its rate was not positive, or when the join failed.
    deliver(AppleVoiceError{AppleVoiceError::Kind::producedNothing, {}});
}

void AppleVoice::deliver(Result result) {
    Completion completion = std::move(finished_);
    // A moved-from std::function is in an unspecified state, so it is cleared by hand; the
    // completion cannot then run a second time.
    finished_ = nullptr;
    if (completion) completion(std::move(result));
    std::weak_ptr<AppleVoice> weak = weak_from_this();
    // The renderer stays for another second, so that buffers arriving late still reach received
    // and are counted.
    q_.after(1.0, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Opens a gate that is still closed, as after an unknown voice, where finishSynthesis
        // never runs.
        self->releaseHeldBack();
        // Let go off this queue: the object's queue cannot join itself.
        std::thread([a = std::move(self->retainSelf_), b = std::move(self)] {}).detach();
    });
}

// Called on q_ throughout, which is why heldBackReleased_ needs no lock. The constructor sets
// gate_ together with heldBack_, so testing one covers both.
void AppleVoice::releaseHeldBack() {
    if (!heldBack_ || heldBackReleased_) return;
    heldBackReleased_ = true;
    gate_->release();
}
