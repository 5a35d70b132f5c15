/*
 * One mutex guards a weak reference to the recorder and the two flags, which begin(), end() and
 * keyWentUp() move between recording, held over and idle.
 */
#include "core/ShortcutCapture.h"

#include <mutex>

namespace ShortcutCapture {
namespace {
std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::weak_ptr<Recipient>& current() {
    static auto* c = new std::weak_ptr<Recipient>();
    return *c;
}
bool recording = false;
bool holdover = false;
}  // namespace

bool ownsKeys() {
    std::lock_guard<std::mutex> guard(lock());
    return recording || holdover;
}

void holdKeysUntilRelease() {
    std::lock_guard<std::mutex> guard(lock());
    // Copies the live flag, so this has to run before end() clears it; afterwards it would store
    // false.
    holdover = recording;
}

void keyWentUp() {
    std::lock_guard<std::mutex> guard(lock());
    holdover = false;
}

bool isRecording() {
    std::lock_guard<std::mutex> guard(lock());
    return recording;
}

void begin(const std::shared_ptr<Recipient>& recipient) {
    std::lock_guard<std::mutex> guard(lock());
    current() = recipient;
    recording = recipient != nullptr;
    holdover = false;
}

void end(const Recipient* recipient) {
    std::lock_guard<std::mutex> guard(lock());
    const auto live = current().lock();
    if (live && live.get() != recipient) return;
    current().reset();
    recording = false;
}

void deliver(const KeyEvent& event) {
    std::shared_ptr<Recipient> target;
    {
        std::lock_guard<std::mutex> guard(lock());
        target = current().lock();
        if (!target) {
            recording = false;
            return;
        }
    }
    // Called with the lock released, since receive() may call end(), which takes the same
    // non-recursive mutex; `target` keeps the recorder alive meanwhile.
    target->receive(event);
}

}  // namespace ShortcutCapture
