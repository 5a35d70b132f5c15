#pragma once
#include <QString>
#include <optional>
#include <sys/types.h>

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
