#pragma once
// Self-checks never run the event loop; they spin it in short slices.
#include <functional>

namespace RunLoop {
// Processes main-thread events for about `seconds`.
void spin(double seconds);
// Spins until `condition` holds or `timeout` passes; returns the condition's
// last value. The condition is checked before the first slice.
bool spinUntil(const std::function<bool()>& condition, double timeout, double slice = 0.01);
}
