#pragma once
// The discovery file "connect.json" beside each Connect socket: how the
// command-line bridge, plug-ins and the extension handler find the server.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace ConnectDiscovery {
// Pretty-printed JSON with sorted keys: "protocol", "versions", "socket",
// "pid", "server" {"name", "version", "bundleId"}, "startedAt".
QByteArray contents(const QString& socketPath, qint64 pid, const QString& serverVersion, const QDateTime& startedAt);
// Writes contents() for this process atomically with mode 0600. Throws
// ConnectPathError.
void write(const QString& file, const QString& socketPath, const QString& serverVersion);
// The integer "pid" of the file; none for a missing, unreadable or foreign
// file, which is then left alone.
std::optional<qint64> pid(const QString& file);
// Removes the file only when it names this process.
void removeIfOwn(const QString& file);
}
