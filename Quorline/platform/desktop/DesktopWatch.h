#pragma once
// Tells when the current desktop or the active window changes: the window
// manager's properties on the root window. Without an X display nothing is ever told.
// Main thread only.
#include <functional>

namespace DesktopWatch {

// Adds a listener, called on the main queue after each change.
void onCurrentDesktopChange(std::function<void()> listener);
// The same for the active window (_NET_ACTIVE_WINDOW).
void onActiveWindowChange(std::function<void()> listener);

}  // namespace DesktopWatch
