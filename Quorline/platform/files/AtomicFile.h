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
}
