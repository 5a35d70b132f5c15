#include "platform/x11/ActiveWindow.h"

#include <QByteArray>
#include <functional>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/process/ProcessEnd.h"
#include "platform/x11/DisplayLoss.h"
#include "platform/x11/X11ErrorTrap.h"

namespace ActiveWindow {
namespace {

// Reads one 32-bit cardinal or window property; none when it is missing.
std::optional<unsigned long> longProperty(Display* dpy, Window w, Atom property, Atom type) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(dpy, w, property, 0, 1, False, type, &actualType, &actualFormat, &count, &after, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && actualType == type && actualFormat == 32 && count == 1)
        value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
}

// The active window of a display, or none without a window manager that
// publishes it.
std::optional<unsigned long> activeWindowOf(Display* dpy) {
    const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", True);
    if (active == None) return std::nullopt;
    const auto window = longProperty(dpy, DefaultRootWindow(dpy), active, XA_WINDOW);
    if (!window || *window == None) return std::nullopt;
    return window;
}

std::mutex& connectionLock() {
    static std::mutex m;
    return m;
}

// Set by a thread the display's loss parked mid-question; the connection is
// dead. Guarded by connectionLock.
bool broken = false;

// One connection for the process, kept open: the live typer asks for the
// active window with every chunk. Opened again if DISPLAY names another server.
// Called with connectionLock held.
Display* connection() {
    static Display* dpy = nullptr;
    static QByteArray openedFor;
    // Once the display is gone, no new call may find it so (Xlib would end the process there).
    if (broken || ProcessEnd::isDisplayLost()) return nullptr;
    const QByteArray name = qgetenv("DISPLAY");
    if (dpy && name == openedFor) return dpy;
    if (dpy) XCloseDisplay(dpy);
    dpy = XOpenDisplay(nullptr);
    openedFor = name;
    return dpy;
}

// Asks the process's connection, with X errors trapped (a window may vanish
// between two reads); none without a display.
template <typename T>
std::optional<T> ask(const std::function<std::optional<T>(Display*)>& question) {
    std::lock_guard<std::mutex> guard(connectionLock());
    Display* dpy = connection();
    if (!dpy) return std::nullopt;
    // Parked, this thread never gets to let the lock go: the others get it
    // back and answer none from then on.
    const DisplayLoss::IfParked letGo([] {
        broken = true;
        connectionLock().unlock();
    });
    X11ErrorTrap trap(dpy);
    return question(dpy);
}

}  // namespace

std::optional<unsigned long> window() { return ask<unsigned long>(activeWindowOf); }

std::optional<unsigned long> focused() {
    return ask<unsigned long>([](Display* dpy) -> std::optional<unsigned long> {
        if (const auto active = activeWindowOf(dpy)) return active;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(dpy)) return std::nullopt;
        return focus;
    });
}

std::optional<pid_t> pid() {
    return ask<pid_t>([](Display* dpy) -> std::optional<pid_t> {
        const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", True);
        const auto window = activeWindowOf(dpy);
        if (!window || wmPid == None) return std::nullopt;
        const auto p = longProperty(dpy, static_cast<Window>(*window), wmPid, XA_CARDINAL);
        if (p && *p > 0 && *p <= 0x7fffffffUL) return static_cast<pid_t>(*p);
        return std::nullopt;
    });
}

}  // namespace ActiveWindow
