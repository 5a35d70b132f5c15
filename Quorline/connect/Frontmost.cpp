#include "connect/Frontmost.h"

#include "platform/desktop/RunningApplication.h"

#include <unistd.h>

Frontmost::Frontmost(const RunningApplication& app)
    : pid(app.processIdentifier), bundleId(app.bundleIdentifier), bundleURL(app.bundleURL),
      isSelf(app.processIdentifier == ::getpid()) {}

// The executable's bundle, when it lies in one, gives the bundle URL and id.
Frontmost Frontmost::syntheticPid(pid_t pid) { return Frontmost(RunningApplication::ofPid(pid)); }

std::optional<Frontmost> Frontmost::current() {
    const auto app = RunningApplication::frontmost();
    if (!app) return std::nullopt;
    return Frontmost(*app);
}
