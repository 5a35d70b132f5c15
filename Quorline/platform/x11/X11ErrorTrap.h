#pragma once
// Catches the X errors of one display connection instead of letting Xlib's
// default handler end the process. One process-wide handler records each
// error for the trap of its display; errors of displays without a trap are
// ignored. Used by the X11 files of the platform layer only.
#include <X11/Xlib.h>

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* dpy);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
    // Waits for the server to handle every request so far and returns the
    // first error code seen since the trap was set (Success when none).
    int sync();

private:
    Display* dpy_;
};

namespace X11Errors {
// Installs the process-wide handler once (the traps do it themselves).
void installHandler();
}
