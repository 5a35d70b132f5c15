#pragma once
// EWMH window state of the application's own X11 windows, through the
// application's X connection. Every call is false/no-op when the
// application does not run on X11.
#include <cstdint>

namespace X11WindowState {
// Asks the window manager to keep the window on every desktop (or only on
// the current one) and waits until it has answered, at most about 1 s.
bool setSticky(uintptr_t window, bool sticky);
// _NET_WM_DESKTOP is 0xFFFFFFFF or _NET_WM_STATE holds _NET_WM_STATE_STICKY.
bool isSticky(uintptr_t window);
}
