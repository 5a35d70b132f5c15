#pragma once
// Whether the desktop asks for less motion: the GNOME interface setting
// "enable-animations" (through GSettings) when its schema is installed;
// otherwise full motion. Main thread only.
#include <functional>

namespace DesktopMotion {
// True when the desktop has switched animations off.
bool reduceMotion();
// Calls `changed` on the main thread whenever the setting changes (needs
// the GLib event loop Qt runs on this platform). Registered for the
// process's life.
void onChange(std::function<void()> changed);
}  // namespace DesktopMotion
