#pragma once
// The permission to record audio.
#include <functional>

#include "platform/audio/MicrophoneAccess.h"

namespace Microphone {
using Status = MicrophoneAccess::Status;
Status status();
bool isAuthorized();
bool needsAttention();
// Asks for access when it is not determined yet (the answer is logged and
// handed to the main queue); otherwise answers at once on this thread.
void request(std::function<void(bool)> completion = {});
}
