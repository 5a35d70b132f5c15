#pragma once
// A menu opened from a button: at the button, on the button's screen. A menu
// longer than the room there scrolls within it instead of being cut into
// columns and moved to the top of the screen. Main thread.
class QMenu;
class QWidget;

namespace ButtonMenu {

// Opens the menu under the button, or above it when only there is room; a
// long menu is kept to the larger of the two and scrolls.
void popUp(QMenu* menu, QWidget* button);

}  // namespace ButtonMenu
