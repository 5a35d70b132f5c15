/*
 * Counts the users of SDL audio, opens default devices and turns SDL's device-removed events into
 * `lost` calls. The first acquire() starts the subsystem and the last release() quits it; one
 * recursive mutex guards the count and the watch table. Changes to either have updatePolling()
 * decide, on the main queue, whether a timer runs poll() four times a second. Callers open a
 * device first and then pass its id to watch().
 */
#include "platform/audio/AudioSystem.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/queues/MainQueue.h"

namespace AudioSystem {
namespace {

struct Watch {
    std::weak_ptr<void> token;
    std::function<void()> lost;
};

// Recursive because inputDeviceCount() holds it while calling acquire() and release(), which lock
// it again.
std::recursive_mutex& mutex() {
    static std::recursive_mutex m;
    return m;
}
int users = 0;
std::map<SDL_AudioDeviceID, Watch>& watches() {
    static auto* w = new std::map<SDL_AudioDeviceID, Watch>();
    return *w;
}
// Never destroyed: it may outlive the application object.
RepeatingTimer* pollTimer = nullptr;

// Gathers the calls under the lock and makes them after letting it go, so a slow `lost` holds up
// no thread waiting for the mutex.
void poll() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        // A tick can still come between the last release() and the queued stop, when this code no
        // longer holds SDL's event subsystem.
        if (users == 0) return;
        SDL_PumpEvents();
        SDL_Event events[16];
        int n = 0;
        // Takes out only audio-device events, 16 at a time: 20 waiting ones need reads of 16 and
        // 4, and a third returning 0 ends the loop.
        while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED)) > 0) {
            for (int i = 0; i < n; ++i) {
                // In an added event `which` is a device index, not an id, and could match an
                // unrelated watch.
                if (events[i].type != SDL_AUDIODEVICEREMOVED) continue;
                auto it = watches().find(events[i].adevice.which);
                if (it == watches().end() || it->second.token.expired()) continue;
                auto token = it->second.token;
                auto lost = it->second.lost;
                calls.push_back([token, lost] {
                    // Checked again because an earlier call in this batch may have released the
                    // owner.
                    if (!token.expired()) lost();
                });
            }
        }
    }
    for (auto& c : calls) c();
}

// Lost devices are only looked for while one is open: an idle application
// has no reason to wake.
void updatePolling() {
    // Only this block touches pollTimer, and it reads the state when it runs, so late or repeated
    // requests settle on the current one.
    MainQueue::async([] {
        bool open = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex());
            open = users > 0 && !watches().empty();
        }
        if (!open) {
            if (pollTimer) pollTimer->stop();
            return;
        }
        if (!pollTimer) pollTimer = new RepeatingTimer();
        if (!pollTimer->isRunning()) pollTimer->start(0.25, poll);
    });
}

}  // namespace

bool acquire(const char** error) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (users == 0) {
        // SDL must not take over SIGINT/SIGTERM from the application.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
            if (error) *error = SDL_GetError();
            return false;
        }
    }
    ++users;
    return true;
}

void release() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (users == 0) return;
    if (--users == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        updatePolling();
    }
}

// The device a failure is about, as the user would look for it: the audio
// driver in use (or asked for) and the default device's name. The first
// device listed is named only when it is the one: it need not be the default.
namespace {
QString deviceName(bool capture) {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver) driver = SDL_getenv("SDL_AUDIODRIVER");
    QString name = QString::fromUtf8(driver ? driver : "default");
    if (!SDL_GetCurrentAudioDriver()) return name;
    QString device;
    char* defaultName = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, capture ? 1 : 0) == 0 && defaultName)
        device = QString::fromUtf8(defaultName);
    else if (SDL_GetNumAudioDevices(capture ? 1 : 0) == 1)
        if (const char* only = SDL_GetAudioDeviceName(0, capture ? 1 : 0)) device = QString::fromUtf8(only);
    SDL_free(defaultName);
    if (!device.isEmpty()) name += QStringLiteral(" \u201C") + device + QStringLiteral("\u201D");
    return name;
}
}  // namespace

// `acquired` stays true when opening the device fails, so the caller still owes a release().
Device openDefault(bool& acquired, bool capture, int channels, int frames, SDL_AudioCallback callback,
                   void* userdata, QString* error) {
    if (!acquired) {
        const char* why = nullptr;
        acquired = acquire(&why);
        if (!acquired) {
            if (error) *error = deviceName(capture) + ": " + QString::fromUtf8(why ? why : "audio unavailable");
            return {};
        }
    }
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(frames);
    want.callback = callback;
    want.userdata = userdata;
    SDL_AudioSpec have{};
    // The sample format is not among the allowed changes, so SDL converts and the callback keeps
    // getting floats; rate and channel count must be read from `have`.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have,
                                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id == 0) {
        if (error) *error = deviceName(capture) + ": " + QString::fromUtf8(SDL_GetError());
        return {};
    }
    return Device{id, AudioFormat{static_cast<double>(have.freq), have.channels}};
}

void watch(SDL_AudioDeviceID id, std::weak_ptr<void> token, std::function<void()> lost) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    watches()[id] = Watch{std::move(token), std::move(lost)};
    updatePolling();
}

void unwatch(SDL_AudioDeviceID id) {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    watches().erase(id);
    updatePolling();
}

int inputDeviceCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex());
    // Holding SDL for the count makes this work with no engine open; a failed start reads as no
    // devices.
    if (!acquire()) return 0;
    const int n = SDL_GetNumAudioDevices(1);
    release();
    return n;
}

}  // namespace AudioSystem
