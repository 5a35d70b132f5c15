#pragma once
// What the Settings window is given of the shell: the updater and the issue
// report. The application, the settings renderer and the checks wire every
// window they make the same way. Main thread.
#include "windows/settings/SettingsWindow.h"

namespace SettingsServices {
void wireShell(SettingsWindow::Services& services);
}
