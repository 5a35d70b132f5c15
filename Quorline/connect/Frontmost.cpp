#include "connect/Frontmost.h"

#include "connect/ProcessAncestry.h"
#include "platform/ActiveWindow.h"
#include "platform/AppBundle.h"

#include <unistd.h>

Frontmost::Frontmost(const RunningApplication& app)
    : pid(app.processIdentifier), bundleId(app.bundleIdentifier), bundleURL(app.bundleURL),
      isSelf(app.processIdentifier == ::getpid()) {}

Frontmost Frontmost::syntheticPid(pid_t pid) {
    Frontmost f(pid, std::nullopt, std::nullopt, pid == ::getpid());
    if (const auto exe = ProcessAncestry::executablePath(pid)) {
        f.bundleURL = ProcessAncestry::enclosingAppBundle(*exe);
        if (f.bundleURL) f.bundleId = AppBundle::identifier(*f.bundleURL);
    }
    return f;
}

std::optional<Frontmost> Frontmost::current() {
    const auto app = RunningApplication::frontmost();
    if (!app) return std::nullopt;
    return Frontmost(*app);
}
