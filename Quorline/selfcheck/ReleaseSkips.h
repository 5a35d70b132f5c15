#pragma once
// Checks of a switch that only the development variant honours. Main thread.
#include <QString>

namespace UnitTests {
// In the release variant prints "NOTE: <what>: development variant only,
// skipped" and answers true, so the caller skips those checks; otherwise
// answers false.
bool skippedInRelease(const QString& what);
}  // namespace UnitTests
