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
// Keeps the window out of taskbars and pagers (_NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER), or lets it in. A window not mapped yet gets the
// states written for the window manager to find when it maps (Qt keeps them);
// a mapped one is asked for through the window manager.
void setSkipTaskbar(uintptr_t window, bool mapped, bool skip);
// Keeps the window above normal windows (_NET_WM_STATE_ABOVE) or lets it sit
// among them; mapped and unmapped windows as for setSkipTaskbar.
void setAbove(uintptr_t window, bool mapped, bool above);
// Gives the window an empty input shape: every click and pointer motion
// passes through it to what lies below.
void setInputTransparent(uintptr_t window);
// Tells the window manager the window never takes the keyboard (the "no
// input" model: WM_HINTS input false, no WM_TAKE_FOCUS in WM_PROTOCOLS), so
// it is no stop of its window cycling (Alt+Tab). Qt's own flag for it keeps
// WM_TAKE_FOCUS. Call before the window is mapped.
void setTakesNoFocus(uintptr_t window);
}  // namespace X11WindowState
