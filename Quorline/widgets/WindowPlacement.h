#pragma once
// Where a window of the application opens: centred on the screen the user is
// at (the pointer's), not where the window manager puts a new window (under
// the tray). Main thread.
#include <QRect>

class QWidget;
class QScreen;

namespace WindowPlacement {

// The screen under the pointer, else the primary screen; none without one.
QScreen* pointerScreen();
// The part of the screen windows may use: its own whole area while the
// desktop's work area misses it, as it can just after the displays change.
QRect visibleArea(const QScreen* screen);
// Centres the window on the visible area of the pointer's screen.
void centreOnPointerScreen(QWidget* window);
// The same before the window's first show; later it opens where the user left it.
void centreOnFirstShow(QWidget* window);

}  // namespace WindowPlacement
