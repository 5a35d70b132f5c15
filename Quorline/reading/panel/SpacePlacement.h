#pragma once
// Brings a window up on the desktop the user is looking at: for the moment of
// showing it is kept on every desktop, then given back the behaviour it
// normally has. A show that activates holds its pin until the current desktop
// changes or a grace time passes; one that does not lets go on the next turn
// of the main queue. Without a window manager the pin does nothing. Main
// thread only.
#include <QPointer>
#include <QWidget>
#include <functional>

namespace SpacePlacement {

// Collection behaviours as stored bit values.
enum Behavior : int { canJoinAllSpaces = 1, ignoresCycle = 64, fullScreenAuxiliary = 256 };

constexpr double activationGrace = 1.0;

int behavior(const QWidget* window);
// Sets the window's behaviour; can-join-all-spaces keeps it on every desktop.
void setBehavior(QWidget* window, int behavior);

void show(QWidget* window, bool activating, std::function<int()> settled, const std::function<void()>& present);
inline bool mayRelease(bool activating, bool spaceChanged, bool graceOver) {
    return !(activating && !spaceChanged && !graceOver);
}
int pinnedCount();
// Tells the pins that the current desktop changed (the root window's
// current-desktop property).
void spaceChanged();

}  // namespace SpacePlacement
