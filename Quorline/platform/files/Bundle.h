#pragma once
// The application "bundle": its identifier (fixed by the build variant), the
// folder of the executable and the resources copied beside it.
#include <QString>

namespace Bundle {
// "com.quorline.app" in the release build, "com.quorline.app.dev" otherwise.
QString identifier();
QString version();
// Folder of the running executable (from /proc/self/exe).
QString executableDir();
// The "resources" folder beside the executable, or share/quorline in an
// install.
QString resourcesDir();
// A helper program: libexec/quorline/<name> in an install (bin/ beside
// libexec/), else <name> beside the executable in a build tree.
QString helperPath(const QString& name);
// A part a package of its own installs beside the application:
// lib/quorline/<name> in an install (bin/ beside lib/), else empty.
QString installedPartDir(const QString& name);
// Path of a shipped resource, looked up by file name in the resources folder
// and its subfolders; empty when there is none.
QString pathForResource(const QString& fileName);
}
