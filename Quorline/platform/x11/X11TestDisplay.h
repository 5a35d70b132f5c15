#pragma once
// A private display connection for posting input through XTEST, shared by
// the X11 files that post keys and pointer events. Include after Qt headers.
#include <X11/Xlib.h>

namespace X11TestDisplay {
// A new connection to $DISPLAY, or none when there is no display or it does
// not offer XTEST; the process's X error handler is installed with it.
Display* open();
}  // namespace X11TestDisplay
