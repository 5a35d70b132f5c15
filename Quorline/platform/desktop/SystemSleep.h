#pragma once
// The machine is about to sleep: logind's PrepareForSleep(true) on the system
// bus, posted as the will-sleep notification on the shared notification centre.
#include <QString>

namespace SystemSleep {
// "NSWorkspaceWillSleepNotification"
const QString& willSleepNotification();
// Starts listening once per process (on the main queue); without a system bus
// nothing is ever posted.
void watch();
}
