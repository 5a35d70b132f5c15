#pragma once
// The window manager's request to give a window the focus (_NET_ACTIVE_WINDOW),
// sent on a connection the caller already holds.

typedef struct _XDisplay Display;

namespace X11ActivationRequest {
// Sends the request as a pager does, which the window manager obeys at once;
// false when it could not be sent. Once the request's atom is known to the
// connection, nothing is read from the server on the way.
bool send(Display* dpy, unsigned long window);
}  // namespace X11ActivationRequest
