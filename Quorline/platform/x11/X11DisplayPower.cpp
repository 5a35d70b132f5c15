/*
 * Asks the X server over a connection of its own whether the screen is dark through DPMS or
 * covered by the screen saver. Either one makes the answer false; without DISPLAY, a connection or
 * the extensions nothing counts against being awake.
 */
#include "platform/x11/DisplayPower.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <cstdlib>

namespace DisplayPower {

namespace {

bool blankedByPowerManagement(Display* display) {
    int event = 0, error = 0;
    if (!DPMSQueryExtension(display, &event, &error) || !DPMSCapable(display)) return false;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    // Standby, suspend and off all count as blanked, but only while DPMS is enabled.
    return DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn;
}

bool screenSaverShowing(Display* display) {
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(display, &event, &error)) return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return false;
    const bool on = XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

}  // namespace

bool mainDisplayAwake() {
    if (!std::getenv("DISPLAY")) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return true;
    const bool awake = !blankedByPowerManagement(display) && !screenSaverShowing(display);
    XCloseDisplay(display);
    return awake;
}

}  // namespace DisplayPower
