#include "platform/audio/AudioEngine.h"

#include <SDL.h>
#include <samplerate.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/audio/AudioSystem.h"
#include "platform/queues/NotificationCenter.h"

QString audioEngineConfigurationChange() { return QStringLiteral("AudioEngineConfigurationChange"); }

bool AudioNode::connectInput(std::shared_ptr<AudioNode>, AudioFormat) { return false; }

namespace {
// Output channel `c` of a mix takes input channel sourceChannel(c, n), or
// nothing (-1): mono goes to the first two channels.
int sourceChannel(int c, int n) {
    if (c < n) return c;
    return n == 1 && c < 2 ? 0 : -1;
}
}  // namespace

// ---- mixer ----------------------------------------------------------------

struct AudioMixerNode::Input {
    std::shared_ptr<AudioNode> node;
    AudioFormat format;
    SRC_STATE* src = nullptr;
    double srcRatio = 0;
    std::vector<float> pulled;  // input-rate frames handed to the converter
    std::vector<float> mixed;   // device-rate frames of this input
    uint64_t epoch = 0;
    double out = 0;        // frames of the node's stream given to the device
    int64_t reported = 0;  // what the previous cycle gave, now played

    ~Input() {
        if (src) src_delete(src);
    }

    static long feed(void* data, float** out) {
        auto* self = static_cast<Input*>(data);
        constexpr int kChunk = 256;
        self->pulled.resize(static_cast<size_t>(kChunk * self->format.channels));
        self->node->render(self->pulled.data(), kChunk, self->format);
        *out = self->pulled.data();
        return kChunk;
    }

    // Renders `frames` frames at `rate` into `mixed`.
    void render(int frames, double rate) {
        const int n = format.channels;
        mixed.assign(static_cast<size_t>(frames * n), 0.0f);
        const uint64_t e = node->streamEpoch();
        if (e != epoch) {
            // A restarted stream: nothing of the old one may still come out.
            epoch = e;
            out = 0;
            reported = 0;
            if (src) src_reset(src);
        }
        const bool active = node->isActive();
        // The device plays a buffer after the cycle that filled it.
        if (active) node->playedOut(reported);
        if (format.sampleRate == rate) {
            node->render(mixed.data(), frames, format);
            if (active) out += frames;
        } else {
            const double ratio = rate / format.sampleRate;
            if (!src || srcRatio != ratio) {
                if (src) src_delete(src);
                int err = 0;
                src = src_callback_new(&Input::feed, SRC_SINC_FASTEST, n, &err, this);
                srcRatio = ratio;
                if (!src) return;
            }
            // A short read leaves silence.
            const long got = src_callback_read(src, ratio, frames, mixed.data());
            if (active && got > 0) out += static_cast<double>(got) / ratio;
        }
        if (active) reported = static_cast<int64_t>(out);
    }
};

AudioMixerNode::AudioMixerNode() : inputs_(std::make_shared<std::vector<std::shared_ptr<Input>>>()) {}
AudioMixerNode::~AudioMixerNode() = default;

bool AudioMixerNode::connectInput(std::shared_ptr<AudioNode> from, AudioFormat format) {
    if (!from || !format.isValid()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = std::make_shared<std::vector<std::shared_ptr<Input>>>();
    for (auto& in : *inputs_)
        if (in->node != from) next->push_back(in);
    auto input = std::make_shared<Input>();
    input->node = std::move(from);
    input->format = format;
    next->push_back(input);
    inputs_ = std::move(next);
    return true;
}

void AudioMixerNode::disconnectInput(const std::shared_ptr<AudioNode>& from) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = std::make_shared<std::vector<std::shared_ptr<Input>>>();
    for (auto& in : *inputs_)
        if (in->node != from) next->push_back(in);
    inputs_ = std::move(next);
}

void AudioMixerNode::render(float* out, int frames, const AudioFormat& format) {
    std::shared_ptr<const std::vector<std::shared_ptr<Input>>> inputs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs = inputs_;
    }
    const int outCh = format.channels;
    std::fill(out, out + frames * outCh, 0.0f);
    for (const auto& in : *inputs) {
        in->render(frames, format.sampleRate);
        const int n = in->format.channels;
        for (int c = 0; c < outCh; ++c) {
            const int s = sourceChannel(c, n);
            if (s < 0) continue;
            for (int f = 0; f < frames; ++f) out[f * outCh + c] += in->mixed[static_cast<size_t>(f * n + s)];
        }
    }
    const float v = volume_.load();
    if (v != 1.0f)
        for (int i = 0; i < frames * outCh; ++i) out[i] *= v;
}

// ---- engine ---------------------------------------------------------------

struct AudioOutputEngine::Impl : std::enable_shared_from_this<Impl> {
    AudioOutputEngine* owner = nullptr;
    AudioMixerNode* mixer = nullptr;
    bool sdl = false;
    SDL_AudioDeviceID device = 0;
    AudioFormat format;
    std::atomic<bool> running{false};
    std::atomic<bool> busy{false};
    std::thread closer;

    mutable std::mutex cycleMutex;
    mutable std::condition_variable cycleCv;
    uint64_t cycles = 0;

    static void SDLCALL callback(void* data, Uint8* stream, int len) {
        auto* self = static_cast<Impl*>(data);
        std::memset(stream, 0, static_cast<size_t>(len));
        self->busy.store(true);
        if (self->running.load()) {
            const int frames = len / static_cast<int>(sizeof(float)) / std::max(1, self->format.channels);
            self->mixer->render(reinterpret_cast<float*>(stream), frames, self->format);
        }
        self->busy.store(false);
        {
            std::lock_guard<std::mutex> lock(self->cycleMutex);
            ++self->cycles;
        }
        self->cycleCv.notify_all();
    }

    void joinCloser() {
        if (closer.joinable()) closer.join();
    }

    bool start(QString* error) {
        if (device != 0) return true;
        joinCloser();
        const AudioSystem::Device dev = AudioSystem::openDefault(sdl, false, 2, 1024, &Impl::callback, this, error);
        if (dev.id == 0) return false;
        device = dev.id;
        format = dev.format;
        running.store(true);
        std::weak_ptr<Impl> weak = shared_from_this();
        AudioSystem::watch(device, weak, [weak] {
            if (auto self = weak.lock()) self->lost();
        });
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void stop() {
        if (device == 0) return;
        running.store(false);
        const SDL_AudioDeviceID dev = device;
        device = 0;
        AudioSystem::unwatch(dev);
        {
            std::lock_guard<std::mutex> lock(cycleMutex);
        }
        cycleCv.notify_all();
        if (busy.load()) {
            // A render call is still inside a node; closing would wait for it.
            joinCloser();
            closer = std::thread([dev] { SDL_CloseAudioDevice(dev); });
        } else {
            SDL_CloseAudioDevice(dev);
        }
    }

    void lost() {
        if (device == 0) return;
        stop();
        NotificationCenter::shared().post(audioEngineConfigurationChange(), owner);
    }
};

AudioOutputEngine::AudioOutputEngine() : impl_(std::make_shared<Impl>()), mixer_(std::make_shared<AudioMixerNode>()) {
    impl_->owner = this;
    impl_->mixer = mixer_.get();
    impl_->sdl = AudioSystem::acquire();
    mixer_->engine_.store(this);
}

AudioOutputEngine::~AudioOutputEngine() {
    impl_->stop();
    impl_->joinCloser();
    for (auto& n : nodes_) n->engine_.store(nullptr);
    mixer_->engine_.store(nullptr);
    if (impl_->sdl) AudioSystem::release();
}

void AudioOutputEngine::attach(std::shared_ptr<AudioNode> node) {
    if (!node || std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end()) return;
    node->engine_.store(this);
    nodes_.push_back(std::move(node));
}

bool AudioOutputEngine::connect(std::shared_ptr<AudioNode> from, std::shared_ptr<AudioNode> to, AudioFormat format) {
    if (!from || !to) return false;
    attach(from);
    if (to != mixer_) attach(to);
    return to->connectInput(std::move(from), format);
}

bool AudioOutputEngine::start(QString* error) { return impl_->start(error); }
void AudioOutputEngine::stop() { impl_->stop(); }
bool AudioOutputEngine::isRunning() const { return impl_->running.load(); }
AudioFormat AudioOutputEngine::outputFormat() const { return impl_->format; }

bool AudioOutputEngine::waitForRenderCycle(double timeoutSeconds) const {
    std::unique_lock<std::mutex> lock(impl_->cycleMutex);
    const uint64_t start = impl_->cycles;
    impl_->cycleCv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                            [&] { return impl_->cycles > start || !impl_->running.load(); });
    return impl_->cycles > start && impl_->running.load();
}
