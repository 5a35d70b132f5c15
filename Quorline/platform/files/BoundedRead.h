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

// A file of our own read whole (settings, state, caches, logs). Opened
// without following a link and without waiting; only a regular file of at
// most `limit` bytes is read. Anything else there (a FIFO, a device or a link
// to one, a folder, a file grown past the limit) is refused and moved aside
// to the path with ".bad" appended, so that the next write makes a good file;
// the caller tells of it with `reason` and `movedTo`.
struct Whole {
    enum class State { read, missing, refused } state = State::missing;
    QByteArray bytes;
    QString reason;   // why it was refused, in words for the log
    QString movedTo;  // where it went; empty when it could not be moved
    bool read() const { return state == State::read; }
    bool refused() const { return state == State::refused; }
    // "state.json is a FIFO; moved it to state.json.bad", for the log.
    QString told(const QString& path) const;
};
Whole ownFile(const QString& path, qint64 limit);

}  // namespace BoundedRead
