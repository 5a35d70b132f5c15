/*
 * Starts a throwaway engine with a 48 kHz stereo player at volume 0 and reports whether play()
 * gets through without an exception.
 */
#include "platform/audio/AudioOutputProbe.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioException.h"

namespace AudioOutputProbe {

bool outputRuns() {
    AudioOutputEngine engine;
    auto player = std::make_shared<AudioPlayerNode>();
    engine.attach(player);
    engine.connect(player, engine.mainMixerNode(), AudioFormat{48000, 2});
    engine.mainMixer().setOutputVolume(0);
    if (!engine.start()) {
        QLCatchException([&] {
            player->stop();
            engine.stop();
        });
        return false;
    }
    // QLCatchException gives a value when the block threw, so an empty result means play() went
    // through.
    const bool played = !QLCatchException([&] { player->play(); }).has_value();
    QLCatchException([&] {
        player->stop();
        engine.stop();
    });
    return played;
}

}  // namespace AudioOutputProbe
