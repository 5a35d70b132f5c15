#pragma once
// Whether the display is lit. Any thread.

namespace DisplayPower {
// False while the main display is blanked: by its power management
// (standby, suspend or off) or by the screen saver; true otherwise, also
// when there is no display to ask.
bool mainDisplayAwake();
}  // namespace DisplayPower
