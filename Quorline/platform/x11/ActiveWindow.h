#pragma once
// The application in front, from the window manager (EWMH): the window in
// _NET_ACTIVE_WINDOW and the process in its _NET_WM_PID. Without an X
// display or a window manager that publishes these there is none.
#include <QString>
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

// What the platform knows of a running application: its process, and the
// application it runs: the bundle its executable lives inside, else its
// desktop entry (the entry's path stands for the bundle URL, its id without
// ".desktop" for the bundle identifier).
struct RunningApplication {
    pid_t processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> bundleURL;

    // The application of the given process.
    static RunningApplication ofPid(pid_t pid);
    // The application owning the active window, its window consulted first
    // for the entry, or none.
    static std::optional<RunningApplication> frontmost();
};
