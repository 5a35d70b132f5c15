#pragma once
// Bringing one of the application's windows up with the focus, as the user
// asked for it. Main thread only.
class QWidget;

namespace WindowActivation {
// Shows the window, raises it and gives it the focus. A window coming up for
// the first time takes it once it is on screen (the toolkit's own request
// waits for that too, on a busy machine seconds later): by then another
// program's window the focus went to meanwhile keeps it.
void showAndActivate(QWidget* window);
}  // namespace WindowActivation
