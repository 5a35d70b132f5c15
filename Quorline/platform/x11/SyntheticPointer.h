#pragma once
// Moving the pointer and pressing its left button as if the user did (XTest
// on X11), in root-window coordinates (top-left origin). Callable from any
// thread; each call blocks until the server has the event. False without a
// display that offers XTEST.
#include <QPoint>

namespace SyntheticPointer {
bool move(QPoint global);
bool leftButton(bool down);
}  // namespace SyntheticPointer
