#pragma once
// The application that was in front when the read shortcut fired.
#include <QString>
#include <optional>
#include <sys/types.h>

struct RunningApplication;

struct Frontmost {
    std::optional<pid_t> pid;
    std::optional<QString> bundleId;
    std::optional<QString> bundleURL;
    bool isSelf = false;

    Frontmost(std::optional<pid_t> pid, std::optional<QString> bundleId, std::optional<QString> bundleURL, bool isSelf)
        : pid(pid), bundleId(std::move(bundleId)), bundleURL(std::move(bundleURL)), isSelf(isSelf) {}
    explicit Frontmost(const RunningApplication& app);
    // Built from a bare process id (debug presses, self-checks).
    static Frontmost syntheticPid(pid_t pid);
    // The application owning the active window; none without a window manager.
    static std::optional<Frontmost> current();

    bool operator==(const Frontmost&) const = default;
};
