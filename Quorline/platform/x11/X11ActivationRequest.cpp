/*
 * Wraps the window id in a client message and sends it to the root window, with the event masks a
 * window manager listens on.
 */
#include "platform/x11/X11ActivationRequest.h"

#include <X11/Xlib.h>

namespace X11ActivationRequest {

bool send(Display* dpy, unsigned long window) {
    if (!dpy || !window) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the window manager obeys at once
    event.xclient.data.l[1] = CurrentTime;
    const bool sent =
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    // Pushes out the queued request without waiting for a reply.
    XFlush(dpy);
    return sent;
}

}  // namespace X11ActivationRequest
