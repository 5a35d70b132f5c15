/*
 * Captures from the default input device and hands its buffers to the tap. open() gets the device
 * and its format, start() sets the running flag and unpauses the device, and SDL then calls the
 * callback on its own thread. stop(), the destructor and the loss of the device all go through the
 * same close(), after which start() fails until open() has succeeded again.
 */
#include "platform/audio/AudioInputEngine.h"

#include <SDL.h>

#include <atomic>
#include <mutex>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioSystem.h"
#include "platform/queues/NotificationCenter.h"

struct AudioInputEngine::Impl : std::enable_shared_from_this<Impl> {
    AudioInputEngine* owner = nullptr;
    bool sdl = false;
    SDL_AudioDeviceID device = 0;
    AudioFormat format;
    std::atomic<bool> running{false};
    std::mutex tapMutex;
    Tap tap;

    static void SDLCALL callback(void* data, Uint8* stream, int len) {
        auto* self = static_cast<Impl*>(data);
        if (!self->running.load() || self->format.channels <= 0) return;
        // `len` is in bytes: 4096 bytes of stereo floats are 512 frames.
        const int frames = len / static_cast<int>(sizeof(float)) / self->format.channels;
        // Held during the tap call, so removeTap() waits for a running call; the tap itself must
        // not install or remove taps.
        std::lock_guard<std::mutex> lock(self->tapMutex);
        if (self->tap) self->tap(reinterpret_cast<const float*>(stream), frames, self->format);
    }

    void close() {
        if (device == 0) return;
        // The flag goes down first, so that late callbacks return at once. The format is cleared
        // only after the device has closed, because the callback reads it without a lock.
        running.store(false);
        AudioSystem::unwatch(device);
        SDL_CloseAudioDevice(device);
        device = 0;
        format = {};
    }

    void lost() {
        if (device == 0) return;
        close();
        // Posted after close(), so an observer finds the engine stopped.
        NotificationCenter::shared().post(audioEngineConfigurationChange(), owner);
    }
};

AudioInputEngine::AudioInputEngine() : impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
    impl_->sdl = AudioSystem::acquire();
}

AudioInputEngine::~AudioInputEngine() {
    impl_->close();
    if (impl_->sdl) AudioSystem::release();
}

bool AudioInputEngine::open(int bufferFrames, QString* error) {
    if (impl_->device != 0) return true;
    const AudioSystem::Device dev =
        AudioSystem::openDefault(impl_->sdl, true, 1, bufferFrames, &Impl::callback, impl_.get(), error);
    if (dev.id == 0) return false;
    impl_->device = dev.id;
    impl_->format = dev.format;
    std::weak_ptr<Impl> weak = impl_;
    AudioSystem::watch(dev.id, weak, [weak] {
        if (auto self = weak.lock()) self->lost();
    });
    return true;
}

AudioFormat AudioInputEngine::inputFormat() const { return impl_->format; }

void AudioInputEngine::installTap(Tap tap) {
    std::lock_guard<std::mutex> lock(impl_->tapMutex);
    impl_->tap = std::move(tap);
}

void AudioInputEngine::removeTap() { installTap({}); }

bool AudioInputEngine::start() {
    if (impl_->device == 0) return false;
    impl_->running.store(true);
    SDL_PauseAudioDevice(impl_->device, 0);
    return true;
}

void AudioInputEngine::stop() { impl_->close(); }

bool AudioInputEngine::isRunning() const { return impl_->running.load(); }
