#pragma once
// What the accessibility modes share: the target application named on the
// command line, waiting for it to build its tree, and the output file they
// write. Main thread.
#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace AccessibilityTarget {

struct Target {
    pid_t pid = 0;
    QString name;  // the application's own name, "?" when it has none
};

// A decimal process id (an optional sign and digits, 32-bit), else the first
// application on the accessibility bus whose identifier is exactly `text`;
// none for no match or a process id below 1.
std::optional<Target> find(const QString& text);
// The decimal process id rule alone.
std::optional<qint32> parsePid(const QString& text);

// The pause that gives the application time to answer for its whole tree.
// (There is no switch on this platform that asks an application to expose
// its tree; applications on the bus expose it already.)
void open(double seconds);

// Writes `data` to `path` through a temporary file in the same folder that
// is renamed into place, so a reader never sees half a file. A path that is
// a symbolic link is refused: in a shared folder such as /tmp a planted link
// would otherwise redirect the write. Returns an empty text on success,
// else the reason.
QString writeOutput(const QString& path, const QByteArray& data);

}  // namespace AccessibilityTarget
