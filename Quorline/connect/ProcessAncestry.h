#pragma once
// Relates a peer process to an application: by ancestry (the application's
// process is among the peer's ancestors) or by containment (the peer or an
// ancestor runs an executable inside the application's bundle, or the
// program of the application's desktop entry when that stands for it).
#include <QList>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace ProcessAncestry {
std::optional<pid_t> parentPid(pid_t pid);
// [pid, parent, grandparent, ...], without repeats, ending before pid 1.
QList<pid_t> chain(pid_t pid, int maxHops = 16);
std::optional<QString> executablePath(pid_t pid);
// Absolute, "." and ".." removed, symbolic links resolved.
QString canonical(const QString& path);
// The nearest "*.app" folder that contains the path (bundle URLs are paths).
std::optional<QString> enclosingAppBundle(const QString& path);
bool resolves(pid_t peerPid, std::optional<pid_t> appPid, const std::optional<QString>& appBundleURL);
}
