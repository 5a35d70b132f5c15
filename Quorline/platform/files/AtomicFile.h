#pragma once
// Files that other processes (or a later launch) read are written under a
// temporary name in the same folder and renamed into place in one step.
#include <QByteArray>
#include <QString>
#include <optional>

namespace AtomicFile {
// Writes `data` to `path`; the file gets `mode` (e.g. 0600) when given, else
// 0644. Returns an empty string on success, else a one-line reason.
QString write(const QString& path, const QByteArray& data, std::optional<int> mode = std::nullopt);
// Removes the temporary files of writes to `path` that never finished (the
// process was killed between making and renaming one) and are older than
// `seconds`, so that a write under way in another process is left alone.
// Returns how many went.
int sweepLeftovers(const QString& path, int seconds = 60);
}
