/*
 * Swallows X errors process-wide once installed and, for a display with an open trap, keeps the
 * first error code until the trap closes. Handler and traps share one locked map keyed by display.
 */
#include "platform/x11/X11ErrorTrap.h"

#include <map>
#include <mutex>

namespace {

std::mutex& trapsLock() {
    static std::mutex m;
    return m;
}

// Display → first error code of its open trap (a stack of one per display).
std::map<Display*, int>& traps() {
    static auto* m = new std::map<Display*, int>();
    return *m;
}

int handler(Display* dpy, XErrorEvent* error) {
    std::lock_guard<std::mutex> lock(trapsLock());
    auto it = traps().find(dpy);
    if (it != traps().end() && it->second == Success) it->second = error->error_code;
    return 0;
}

}  // namespace

namespace X11Errors {
void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(handler); });
}
}  // namespace X11Errors

X11ErrorTrap::X11ErrorTrap(Display* dpy) : dpy_(dpy) {
    X11Errors::installHandler();
    // Errors of earlier requests arrive here, before the entry is set. The sync must precede the
    // lock: it can run the handler, which takes the same mutex.
    XSync(dpy_, False);
    std::lock_guard<std::mutex> lock(trapsLock());
    traps()[dpy_] = Success;
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(dpy_, False);
    std::lock_guard<std::mutex> lock(trapsLock());
    traps().erase(dpy_);
}

int X11ErrorTrap::sync() {
    XSync(dpy_, False);
    std::lock_guard<std::mutex> lock(trapsLock());
    auto it = traps().find(dpy_);
    return it == traps().end() ? Success : it->second;
}
