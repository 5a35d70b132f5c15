#pragma once
// The application in front, from the window manager (EWMH): the window in
// _NET_ACTIVE_WINDOW and the process in its _NET_WM_PID. Without an X
// display or a window manager that publishes these there is none.
#include <optional>
#include <sys/types.h>

namespace ActiveWindow {
// The process owning the active window, or none.
std::optional<pid_t> pid();
// The active window's X id, or none.
std::optional<unsigned long> window();
// The window that receives the keys: the active window, or without a window
// manager that publishes one the X input focus; none when the focus is on no
// window (or on the root).
std::optional<unsigned long> focused();
}
