// Qt's headers come before Xlib's, whose macros clash with them.
#include "platform/x11/SyntheticPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>

#include "platform/x11/X11TestDisplay.h"

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

// One connection for the process, opened on first use.
Display* display() {
    static Display* dpy = X11TestDisplay::open();
    return dpy;
}

}  // namespace

namespace SyntheticPointer {

bool move(QPoint global) {
    std::lock_guard guard(lock());
    Display* dpy = display();
    if (!dpy) return false;
    XTestFakeMotionEvent(dpy, -1, global.x(), global.y(), CurrentTime);
    XSync(dpy, False);
    return true;
}

bool leftButton(bool down) {
    std::lock_guard guard(lock());
    Display* dpy = display();
    if (!dpy) return false;
    XTestFakeButtonEvent(dpy, 1, down ? True : False, CurrentTime);
    XSync(dpy, False);
    return true;
}

}  // namespace SyntheticPointer
