#pragma once
// The self-check suite runs in a home of its own, so that a run leaves the
// user's settings, histories, grants, logs and Connect folder as they were.
#include <QString>

namespace UnitTests {

// Makes a fresh private folder under the temporary folder and points the
// process's home, XDG folders, temporary folder and runtime folder into it;
// the display, the session bus and the sound server stay the user's. The
// folder is removed when the process ends. Call before anything reads a
// folder (before the application object exists). Returns the folder, or an
// empty text when it could not be made (the run then fails its first step).
QString enterPrivateHome();
// The folder enterPrivateHome made, or empty.
const QString& privateHome();

}  // namespace UnitTests
