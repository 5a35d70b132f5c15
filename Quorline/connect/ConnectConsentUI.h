#pragma once
// The server's view of the consent prompt. Held weakly; main thread only.
#include <functional>
#include <memory>

#include "connect/ConnectRecords.h"

class ConsentHandle;

class ConnectConsentUI {
public:
    virtual ~ConnectConsentUI() = default;
    // Shows or queues a prompt and returns its handle at once. The
    // completion runs later on the main queue: true when the user allowed,
    // false when the user refused or the prompt's own timer ran out.
    virtual std::shared_ptr<ConsentHandle> ask(const ConsentRequest& request, std::function<void(bool)> completion) = 0;
};
