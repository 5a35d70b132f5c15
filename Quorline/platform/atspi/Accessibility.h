#pragma once
// Whether the process may watch and drive other applications, and whether
// the user is typing into a password field.
//
// "Trusted" on this platform: the X display offers the XTEST and XInput
// extensions (synthetic keys, the listen-only key view) and the
// accessibility bus answers on the session bus (other applications' text).
// Callable from any thread; the D-Bus part costs one short round trip.
#include <functional>
#include <memory>

namespace Accessibility {
bool isProcessTrusted();
// Test seam: a check that replaces the real one for the whole process (the
// event-tap thread's trust check, the taps' install). Empty restores it.
void setTrustCheck(std::function<bool()> check);
bool hasTrustCheck();
// Called (on the caller's thread) whenever the seam changes, so that a
// watcher asleep on the bus checks again.
void setTrustCheckChanged(std::function<void()> changed);

// A connection of our own to the accessibility bus, held so that its end
// (the bus gone, and with it the trust) wakes a poll on `fd()` instead of
// the bus being asked again and again. Not thread-safe: one thread uses it.
class BusWatch {
public:
    // None when the bus cannot be reached.
    static std::unique_ptr<BusWatch> open();
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;
    int fd() const { return fd_; }
    // Reads what came on the connection; false once the bus has gone.
    bool connected();

private:
    BusWatch(void* connection, int fd) : connection_(connection), fd_(fd) {}
    void* connection_;
    int fd_;
};

// Turns on the desktop's assistive-technology switch (org.a11y.Status
// IsEnabled on the session bus, which GNOME's "toolkit-accessibility" and
// the other desktops' accessibility settings mirror), so that applications
// started from now on speak to the accessibility bus. False when the
// session bus or its accessibility service does not answer. Any thread.
bool switchOnAssistiveTechnologies();

// Secure keyboard entry: true while the focused element is a password field
// (read from the accessibility bus; false when it does not answer).
bool isSecureInputEnabled();
}  // namespace Accessibility
