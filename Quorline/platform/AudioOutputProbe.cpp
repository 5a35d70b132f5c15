#include "platform/AudioOutputProbe.h"

#include <SDL.h>
#include <cstring>

namespace AudioOutputProbe {

bool outputRuns() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = [](void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<size_t>(len)); };
    SDL_AudioSpec have{};
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    bool runs = dev != 0;
    if (dev != 0) {
        SDL_PauseAudioDevice(dev, 0);
        runs = SDL_GetAudioDeviceStatus(dev) == SDL_AUDIO_PLAYING;
        SDL_CloseAudioDevice(dev);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return runs;
}

}  // namespace AudioOutputProbe
