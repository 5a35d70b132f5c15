#pragma once
// Reads a small file that anyone may have put in a folder we scan: only a
// regular file (a link to a device or a FIFO is refused without waiting on
// it), and never more than a limit whatever its size says. Any thread.
#include <QByteArray>
#include <QString>
#include <optional>

namespace BoundedRead {

// The whole file when it is a regular file of at most `limit` bytes; none
// when it cannot be opened, is anything else or holds more.
std::optional<QByteArray> regularFile(const QString& path, qint64 limit);

}  // namespace BoundedRead
