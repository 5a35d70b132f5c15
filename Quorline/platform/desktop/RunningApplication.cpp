#include "platform/desktop/RunningApplication.h"

#include "platform/desktop/AppBundle.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/process/ProcessTable.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/ClientWindows.h"

namespace {

void takeEntry(RunningApplication& app, const std::optional<DesktopEntry>& entry) {
    if (!entry) return;
    app.bundleURL = entry->path;
    app.bundleIdentifier = entry->applicationId();
}

}  // namespace

RunningApplication RunningApplication::ofPid(pid_t pid) {
    RunningApplication app;
    app.processIdentifier = pid;
    // A program kept in an application bundle is known by the bundle.
    if (const auto exe = ProcessTable::executablePath(pid)) {
        app.bundleURL = AppBundle::nearestContaining(*exe);
        if (app.bundleURL) app.bundleIdentifier = AppBundle::identifier(*app.bundleURL);
    }
    // Else its own program's desktop entry (its parents' are not its own).
    if (!app.bundleURL) takeEntry(app, DesktopEntry::forPid(pid, 0));
    return app;
}

std::optional<RunningApplication> RunningApplication::frontmost() {
    const auto p = ActiveWindow::pid();
    if (!p) return std::nullopt;
    RunningApplication app = ofPid(*p);
    if (app.bundleURL && !app.bundleURL->endsWith(QLatin1String(".desktop"))) return app;
    // The window says more than its process: a program that many
    // applications share (an interpreter, a terminal started with a class of
    // its own) is told apart by its window's class or application id.
    if (const auto active = ActiveWindow::window())
        for (const ClientWindow& w : ClientWindows::stacked())
            if (w.window == *active) {
                if (const auto entry = DesktopEntry::forWindow(w)) {
                    app.bundleURL.reset();
                    app.bundleIdentifier.reset();
                    takeEntry(app, entry);
                }
                break;
            }
    return app;
}
