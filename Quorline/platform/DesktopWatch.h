#pragma once
// Tells when the current desktop changes: the window manager's current-desktop
// property on the root window. Without an X display nothing is ever told.
// Main thread only.
#include <functional>

namespace DesktopWatch {

// Adds a listener, called on the main queue after each change.
void onCurrentDesktopChange(std::function<void()> listener);

}  // namespace DesktopWatch
