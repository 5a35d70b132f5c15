#pragma once
// Whether the system already uses a key combination. This platform keeps no
// table of system shortcuts; a combination counts as claimed when another
// X client (the window manager, a desktop shortcut daemon) holds a grab of
// it. Our own grabs do not count. Main thread; one server round trip.
#include "core/KeyCombo.h"

namespace SystemShortcuts {
bool claims(const KeyCombo& combo);
}
