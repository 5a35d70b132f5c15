#include "platform/audio/MicrophoneAccess.h"

#include "platform/audio/AudioSystem.h"

namespace MicrophoneAccess {

Status status() {
    // A driver that cannot list its devices (-1) may still record: opening
    // the device tells.
    return AudioSystem::inputDeviceCount() != 0 ? Status::Authorized : Status::Restricted;
}

}  // namespace MicrophoneAccess
