/*
 * Opens an X connection of the caller's own, closes it again when XTEST is missing, and installs
 * the error handler only on success.
 */
#include "platform/x11/X11TestDisplay.h"

#include <X11/extensions/XTest.h>

#include "platform/x11/X11ErrorTrap.h"

namespace X11TestDisplay {

Display* open() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return nullptr;
    }
    X11Errors::installHandler();
    return d;
}

}  // namespace X11TestDisplay
