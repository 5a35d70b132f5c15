#pragma once
// Whether the process may watch and drive other applications, and whether
// the user is typing into a password field.
//
// "Trusted" on this platform: the X display offers the XTEST and XInput
// extensions (synthetic keys, the listen-only key view) and the
// accessibility bus answers on the session bus (other applications' text).
// Callable from any thread; the D-Bus part costs one short round trip.
#include <functional>

namespace Accessibility {
bool isProcessTrusted();
// Test seam: a check that replaces the real one for the whole process (the
// event-tap thread's trust check, the taps' install). Empty restores it.
void setTrustCheck(std::function<bool()> check);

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
