#pragma once
// The process's use of SDL audio: initialised while any engine needs it, and
// one watcher on the main queue that reports lost devices to their engines.
#include <SDL.h>

#include <functional>
#include <memory>

namespace AudioSystem {
// Balanced calls; false (with SDL's reason in `error`) when SDL audio cannot
// be initialised. Safe from any thread.
bool acquire(const char** error = nullptr);
void release();
// While the token lives, `lost` runs on the main queue when the open device
// `id` disappears.
void watch(SDL_AudioDeviceID id, std::weak_ptr<void> token, std::function<void()> lost);
void unwatch(SDL_AudioDeviceID id);
// Capture devices the audio driver knows; -1 when the driver cannot list them.
int inputDeviceCount();
}
