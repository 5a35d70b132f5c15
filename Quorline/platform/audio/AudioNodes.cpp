/*
 * Implements two graph nodes: a player that strings buffers and file segments into one stream, and
 * a tempo stage that pulls from an input node. One render of the stage may render its input
 * several times, until SoundTouch holds enough output. Playout counts travel the same way: the
 * stage converts them to input frames and passes them on, and the player runs the completions that
 * have come due. The stream epoch ties the two together: stop() raises it, and the stage then
 * drops what it holds of the old stream.
 */
#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioException.h"
#include "platform/audio/AudioFile.h"

// ---- player ---------------------------------------------------------------

AudioPlayerNode::~AudioPlayerNode() = default;

void AudioPlayerNode::scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, Completion completion) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null buffer becomes a segment of no frames; its completion still takes its turn in the
    // queue.
    const int64_t frames = buffer ? buffer->frameLength() : 0;
    segments_.push_back(Segment{std::move(buffer), nullptr, 0, frames, std::move(completion)});
}

void AudioPlayerNode::scheduleSegment(std::shared_ptr<AudioFileReader> file, int64_t startFrame, int64_t frames,
                                      Completion completion) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t length = file ? file->length() : 0;
    const int64_t from = std::clamp<int64_t>(startFrame, 0, length);
    // The range is cut to the file: with a length of 1000, start 900 and 300 frames give 900 to
    // 1000. A start beyond the end gives an empty segment.
    const int64_t to = std::clamp<int64_t>(from + std::max<int64_t>(0, frames), from, length);
    segments_.push_back(Segment{nullptr, std::move(file), from, to, std::move(completion)});
}

bool AudioPlayerNode::appendSegment(std::shared_ptr<AudioFileReader> file, int64_t startFrame, int64_t frames,
                                    Completion completion) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested under the same lock as the push, so render() cannot empty the queue in between.
    if (segments_.empty() || !file) return false;
    const int64_t length = file->length();
    const int64_t from = std::clamp<int64_t>(startFrame, 0, length);
    const int64_t to = std::clamp<int64_t>(from + std::max<int64_t>(0, frames), from, length);
    segments_.push_back(Segment{nullptr, std::move(file), from, to, std::move(completion)});
    return true;
}

void AudioPlayerNode::play() {
    AudioOutputEngine* e = engine();
    if (!e || !e->isRunning())
        throw AudioException(QStringLiteral("AudioEngineNotRunning"),
                             QStringLiteral("player started when engine not running"));
    playing_.store(true);
    const double timeout = e->startTimeout();
    if (!e->waitForRenderCycle(timeout))
        throw AudioException(QStringLiteral("AudioOutputNoIO"),
                             QStringLiteral("the output completed no render cycle within %1 s").arg(timeout));
}

// Queue and sample time stay as they are, so play() goes on at the next frame.
void AudioPlayerNode::pause() { playing_.store(false); }

void AudioPlayerNode::stop() {
    std::vector<Completion> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing_.store(false);
        // render() takes the same lock, so the new epoch, the empty queue and the zeroed time
        // appear to it as one change.
        epoch_.fetch_add(1);
        // Segments already rendered come before those still queued, which keeps the completions in
        // the order of scheduling.
        for (auto& p : pending_) dropped.push_back(std::move(p.completion));
        for (auto& s : segments_) dropped.push_back(std::move(s.completion));
        pending_.clear();
        segments_.clear();
        sampleTime_ = 0;
        rendered_ = false;
    }
    // Called without the lock, so that a completion may schedule or stop on this player without a
    // deadlock.
    for (auto& c : dropped)
        if (c) c();
}

bool AudioPlayerNode::isPlaying() const { return playing_.load(); }

std::optional<int64_t> AudioPlayerNode::playerSampleTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!rendered_) return std::nullopt;
    return sampleTime_;
}

void AudioPlayerNode::render(float* out, int frames, const AudioFormat& format) {
    const int n = format.channels;
    // Silence first: frames and channels that no segment fills need no further care.
    std::fill(out, out + frames * n, 0.0f);
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns before the sample time moves, so a pause does not count as played time.
    if (!playing_.load()) return;
    int filled = 0;
    while (filled < frames && !segments_.empty()) {
        Segment& s = segments_.front();
        const int want = static_cast<int>(std::min<int64_t>(frames - filled, s.end - s.next));
        if (want > 0 && s.buffer) {
            const int bn = s.buffer->channelCount();
            for (int c = 0; c < n; ++c) {
                // Mono goes to all output channels. Otherwise channels match by number: a stereo
                // source in a four-channel output leaves the last two silent, and surplus source
                // channels are dropped.
                const int from = c < bn ? c : (bn == 1 ? 0 : -1);
                if (from < 0) continue;
                const float* src = s.buffer->channel(from) + s.next;
                for (int f = 0; f < want; ++f) out[(filled + f) * n + c] = src[f];
            }
            s.next += want;
            filled += want;
        } else if (want > 0 && s.file) {
            const int fn = s.file->format().channels;
            scratch_.resize(static_cast<size_t>(want * fn));
            // Seeks before each read, since segments may share one reader and its position is then
            // wherever the last read ended.
            int64_t got = s.file->seek(s.next) ? s.file->read(scratch_.data(), want) : 0;
            for (int f = 0; f < got; ++f)
                for (int c = 0; c < n; ++c) {
                    const int from = c < fn ? c : (fn == 1 ? 0 : -1);
                    if (from >= 0) out[(filled + f) * n + c] = scratch_[static_cast<size_t>(f * fn + from)];
                }
            // A file that ends early (or fails) ends its segment there.
            if (got < want) s.end = s.next + got;
            s.next += got;
            filled += static_cast<int>(got);
        }
        // Also removes segments that were empty from the start; without this the loop would not
        // get past them.
        if (s.next >= s.end) {
            // The end is noted in stream frames: at sample time 1000, a segment that ends 200
            // frames into this render gets 1200. Its completion waits until playedOut() reports at
            // least that many.
            pending_.push_back(Pending{sampleTime_ + filled, std::move(s.completion)});
            segments_.pop_front();
        }
    }
    // Counts the whole request, silence included, to stay in step with the frames that downstream
    // took.
    sampleTime_ += frames;
    rendered_ = true;
}

void AudioPlayerNode::playedOut(int64_t frames) {
    std::vector<Completion> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moves the due entries to the back without changing their order, so completions run in
        // the order the segments ended.
        auto it = std::stable_partition(pending_.begin(), pending_.end(),
                                        [&](const Pending& p) { return p.endFrame > frames; });
        for (auto i = it; i != pending_.end(); ++i) done.push_back(std::move(i->completion));
        pending_.erase(it, pending_.end());
    }
    for (auto& c : done)
        if (c) c();
}

// ---- time-pitch -----------------------------------------------------------

struct TimePitchNode::Impl {
    soundtouch::SoundTouch st;
    std::shared_ptr<AudioNode> input;
    AudioFormat format;
    uint64_t epoch = 0;
    float appliedRate = 1.0f;
    int64_t fed = 0;          // input frames put into the stretcher
    int64_t outFrames = 0;    // frames given out
    // Summed at the rate of each render, so a later change of rate does not rescale what was given
    // out before.
    double outInInput = 0;    // the same, in input frames
    std::vector<float> pulled;

    mutable std::mutex timingMutex;
    Timing timing;

    void reset(uint64_t e) {
        st.clear();
        epoch = e;
        fed = 0;
        outFrames = 0;
        outInInput = 0;
    }
    // Input taken but not yet given out, as seconds of output. With 4800 frames held at 48000 Hz
    // and rate 2, that is 0.1 s of input and 0.05 s of output.
    double heldLatency() const {
        const double held = std::max(0.0, static_cast<double>(fed) - outInInput);
        return format.sampleRate > 0 ? held / format.sampleRate / appliedRate : 0.0;
    }
};

TimePitchNode::TimePitchNode() : impl_(std::make_unique<Impl>()) {}
TimePitchNode::~TimePitchNode() = default;

void TimePitchNode::setRate(float rate) { rate_.store(rate); }

double TimePitchNode::latency() const { return timing().latency; }

TimePitchNode::Timing TimePitchNode::timing() const {
    std::lock_guard<std::mutex> lock(impl_->timingMutex);
    return impl_->timing;
}

bool TimePitchNode::isActive() const { return impl_->input && impl_->input->isActive(); }

bool TimePitchNode::connectInput(std::shared_ptr<AudioNode> from, AudioFormat format) {
    if (!from || !format.isValid()) return false;
    impl_->input = std::move(from);
    impl_->format = format;
    impl_->st.setSampleRate(static_cast<unsigned>(std::lround(format.sampleRate)));
    impl_->st.setChannels(static_cast<unsigned>(format.channels));
    impl_->st.setPitch(1.0);
    impl_->st.setTempo(rate_.load());
    impl_->appliedRate = rate_.load();
    // Adopts the input's present epoch and starts the counts at zero, as samples from an earlier
    // input must not mix with the new one.
    impl_->reset(impl_->input->streamEpoch());
    return true;
}

void TimePitchNode::render(float* out, int frames, const AudioFormat& format) {
    Impl& d = *impl_;
    const int n = d.format.channels;
    std::fill(out, out + frames * format.channels, 0.0f);
    // The stage converts no channels: a mismatch gives silence and pulls nothing from the input.
    if (!d.input || n != format.channels) return;
    if (d.input->streamEpoch() != d.epoch) d.reset(d.input->streamEpoch());
    const float r = rate_.load();
    // A rate of zero or less is ignored and the last one stays in force; heldLatency() divides by
    // it.
    if (r != d.appliedRate && r > 0) {
        d.st.setTempo(r);
        d.appliedRate = r;
    }
    // A paused input keeps what the stretcher holds for its resumption.
    if (d.input->isActive()) {
        while (static_cast<int>(d.st.numSamples()) < frames) {
            const int need = frames - static_cast<int>(d.st.numSamples());
            // Input for the missing output: 512 frames at rate 1.5 take 768. The lower bound keeps
            // small gaps from causing tiny pulls; the upper one limits a single pull, and the loop
            // fetches the rest.
            const int chunk = std::clamp(static_cast<int>(std::ceil(need * d.appliedRate)), 256, 8192);
            d.pulled.resize(static_cast<size_t>(chunk * n));
            d.input->render(d.pulled.data(), chunk, d.format);
            if (d.input->streamEpoch() != d.epoch) {
                // Restarted while we pulled: what we took is from the new stream.
                d.reset(d.input->streamEpoch());
            }
            d.st.putSamples(d.pulled.data(), static_cast<unsigned>(chunk));
            // Counted after the epoch check, so that a chunk pulled across a restart belongs to
            // the new stream's count.
            d.fed += chunk;
            // An input that stopped during the pull would only add silence to the stretcher.
            if (!d.input->isActive()) break;
        }
        // May give fewer frames than asked after such a break; the remainder stays silent.
        const unsigned got = d.st.receiveSamples(out, static_cast<unsigned>(frames));
        // The cap keeps the estimate from exceeding the input really taken.
        d.outInInput = std::min(static_cast<double>(d.fed), d.outInInput + got * static_cast<double>(d.appliedRate));
        d.outFrames += got;
    }
    std::lock_guard<std::mutex> lock(d.timingMutex);
    d.timing = Timing{d.epoch, d.fed, d.heldLatency()};
}

void TimePitchNode::playedOut(int64_t frames) {
    Impl& d = *impl_;
    if (!d.input) return;
    // Frames given out but not yet played, back in input frames.
    const double behind = static_cast<double>(std::max<int64_t>(0, d.outFrames - frames)) * d.appliedRate;
    // With 10000 frames out, 9000 played, rate 1.5 and 15000 input frames given out, 1500 are
    // still to be heard and 13500 are reported. Rounding down avoids reporting a frame too early.
    d.input->playedOut(static_cast<int64_t>(std::floor(std::max(0.0, d.outInInput - behind))));
}

uint64_t TimePitchNode::streamEpoch() const { return impl_->input ? impl_->input->streamEpoch() : 0; }
