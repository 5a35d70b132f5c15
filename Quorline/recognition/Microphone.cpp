#include "recognition/Microphone.h"

#include <thread>

#include "core/Log.h"
#include "platform/queues/MainQueue.h"

namespace Microphone {

Status status() { return MicrophoneAccess::status(); }
bool isAuthorized() { return status() == Status::Authorized; }
bool needsAttention() { return !isAuthorized(); }

void request(std::function<void(bool)> completion) {
    if (status() != Status::NotDetermined) {
        if (completion) completion(isAuthorized());
        return;
    }
    // Nothing to prompt for here: the answer comes from a platform thread,
    // as a system dialog's would.
    std::thread([completion = std::move(completion)] {
        const bool granted = MicrophoneAccess::status() == Status::Authorized;
        Log::write(QStringLiteral("microphone: permission ") + (granted ? "granted" : "refused"));
        if (completion) MainQueue::async([completion, granted] { completion(granted); });
    }).detach();
}

}  // namespace Microphone
