#include "selfcheck/PrivateHome.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <stdlib.h>

#include "platform/files/Folders.h"

namespace UnitTests {

namespace {

QString& folder() {
    static QString f;
    return f;
}

void setEnv(const char* name, const QString& value) { qputenv(name, value.toLocal8Bit()); }

// Keeps a facility the user's session already has reachable once HOME and
// the runtime folder point elsewhere: set only when the variable is unset
// and the session's own file exists.
void keepReachable(const char* name, const QString& path, const QString& value) {
    if (!qEnvironmentVariableIsEmpty(name) || path.isEmpty() || !QFileInfo::exists(path)) return;
    setEnv(name, value);
}

void removeFolder() {
    if (!folder().isEmpty()) QDir(folder()).removeRecursively();
}

}  // namespace

const QString& privateHome() { return folder(); }

QString enterPrivateHome() {
    // Short, so that sockets made below it still fit a socket address.
    QByteArray pattern = (Folders::temporary() + "/qlu-XXXXXX").toLocal8Bit();
    if (!mkdtemp(pattern.data())) return {};
    const QString base = QString::fromLocal8Bit(pattern);
    folder() = base;
    std::atexit(removeFolder);
    std::at_quick_exit(removeFolder);
    const QString home = base + "/home", temporary = base + "/tmp", runtime = base + "/r";
    for (const QString& path : {home, temporary, runtime})
        if (!Folders::makePath(path, 0700)) {
            removeFolder();
            folder().clear();
            return {};
        }

    const QString userHome = Folders::home();
    const QString userRuntime = Folders::runtime();
    keepReachable("XAUTHORITY", userHome + "/.Xauthority", userHome + "/.Xauthority");
    if (!userRuntime.isEmpty()) {
        keepReachable("DBUS_SESSION_BUS_ADDRESS", userRuntime + "/bus", "unix:path=" + userRuntime + "/bus");
        keepReachable("PULSE_SERVER", userRuntime + "/pulse/native", "unix:" + userRuntime + "/pulse/native");
        keepReachable("PIPEWIRE_RUNTIME_DIR", userRuntime + "/pipewire-0", userRuntime);
    }

    setEnv("HOME", home);
    setEnv("XDG_DATA_HOME", home + "/.local/share");
    setEnv("XDG_STATE_HOME", home + "/.local/state");
    setEnv("XDG_CONFIG_HOME", home + "/.config");
    setEnv("XDG_CACHE_HOME", home + "/.cache");
    setEnv("TMPDIR", temporary);
    setEnv("XDG_RUNTIME_DIR", runtime);

    return base;
}

}  // namespace UnitTests
