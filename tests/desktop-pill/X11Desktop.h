#pragma once
// Two looks at the X server the pill test needs, apart from the test so
// Xlib's macros stay out of it.
namespace x11desktop {
// Where the window's top-level frame lies in the screen's stacking order
// (higher is nearer the user); -1 when it is not found.
int stackingIndex(unsigned long window);
// Owns the _NET_WM_CM_S<n> selection, as a compositing manager announces
// itself, until released.
unsigned long announceCompositor();
void withdrawCompositor(unsigned long owner);
// A dock along the bottom of the screen that reserves `height` pixels there
// (a desktop panel), until removed.
unsigned long addBottomPanel(int height);
void removePanel(unsigned long panel);
}  // namespace x11desktop
