#pragma once
// The process's use of SDL audio: initialised while any engine needs it, and
// one watcher on the main queue that reports lost devices to their engines.
#include <SDL.h>

#include <QString>
#include <functional>
#include <memory>

#include "platform/audio/PCMBuffer.h"

namespace AudioSystem {
// Balanced calls; false (with SDL's reason in `error`) when SDL audio cannot
// be initialised. Safe from any thread.
bool acquire(const char** error = nullptr);
void release();
struct Device {
    SDL_AudioDeviceID id = 0;
    AudioFormat format;
};
// Opens the default output (or input) device for 32-bit float samples at
// 48 kHz; the device may choose its own rate and channel count. Acquires SDL
// audio first unless `acquired` says it is held. No device (id 0) on
// failure, with the driver, the device and SDL's reason in `error`.
Device openDefault(bool& acquired, bool capture, int channels, int frames, SDL_AudioCallback callback,
                   void* userdata, QString* error);
// While the token lives, `lost` runs on the main queue when the open device
// `id` disappears.
void watch(SDL_AudioDeviceID id, std::weak_ptr<void> token, std::function<void()> lost);
void unwatch(SDL_AudioDeviceID id);
// Capture devices the audio driver knows; -1 when the driver cannot list them.
int inputDeviceCount();
}
