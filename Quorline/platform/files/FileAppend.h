#pragma once
// Whole writes to file descriptors and single appends to files.
#include <QByteArray>
#include <QString>

namespace FileAppend {
// Writes every byte, retrying after interruptions; false on any failure.
bool writeAll(int fd, const QByteArray& bytes);
// Opens `path` once for appending (created with `mode` when missing), writes
// the bytes in one call and closes it; false on any failure. Earlier content
// is never touched.
bool append(const QString& path, const QByteArray& bytes, int mode = 0600);
}  // namespace FileAppend
