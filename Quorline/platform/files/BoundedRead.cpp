/*
 * Reads files whole but within a byte limit, without blocking on a FIFO or trusting the reported
 * size. One entry point simply yields nothing for an unsuitable file; the other is for the
 * application's own files and also says why, moving most unsuitable ones aside. Both get their
 * bytes from the same bounded loop.
 */
#include "platform/files/BoundedRead.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BoundedRead {

namespace {

std::optional<QByteArray> regularFileAt(const QByteArray& name, qint64 limit, int flags = 0) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the file read, even if the name is
    // replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew from one that fits.
    QByteArray data;
    // For a size of 4 and a limit of 10 the buffer is 5 bytes: four are read, and the next read
    // returns 0 and ends the loop.
    data.resize(static_cast<qsizetype>(std::min<qint64>(std::max<qint64>(st.st_size, 0), limit) + 1));
    qint64 got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += n;
        // The file holds more than its size said, so the buffer doubles up to limit + 1. With a
        // limit of 10 it goes 5, 10, 11; an eleventh byte then means refusal.
        if (got == data.size() && got <= limit) data.resize(static_cast<qsizetype>(std::min(limit + 1, got * 2)));
    }
    ::close(fd);
    if (got > limit) return std::nullopt;
    data.truncate(static_cast<qsizetype>(got));
    return data;
}

}  // namespace

std::optional<QByteArray> regularFile(const QString& path, qint64 limit) {
    return regularFileAt(QFile::encodeName(path), limit);
}

namespace {

QString kindOf(const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("a FIFO");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("a folder");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("a device");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("a socket");
    if (S_ISLNK(st.st_mode)) return QStringLiteral("a link");
    return QStringLiteral("not a regular file");
}

// Builds the refused result and tries to free the name. An earlier ".bad" file is replaced; if the
// move fails, movedTo stays empty.
Whole refuse(const QString& path, const QString& reason) {
    Whole out;
    out.state = Whole::State::refused;
    out.reason = reason;
    const QString aside = path + QStringLiteral(".bad");
    const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(aside);
    // A folder in the way of the name is never renamed onto.
    struct stat there {};
    // Needed when the refused thing is itself a folder, since rename would replace an empty
    // folder.
    if (::lstat(to.constData(), &there) == 0 && S_ISDIR(there.st_mode)) return out;
    if (::rename(from.constData(), to.constData()) == 0) out.movedTo = aside;
    return out;
}

}  // namespace

Whole ownFile(const QString& path, qint64 limit) {
    const QByteArray name = QFile::encodeName(path);
    Whole out;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, because the lstat below may change errno.
        const int error = errno;
        // No file there, nor a folder for it.
        if (error == ENOENT || error == ENOTDIR) return out;
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)))
            return refuse(path, QStringLiteral("it is ") + kindOf(st));
        // A regular file that cannot be opened, for want of permission for instance, is refused
        // but left in place.
        out.state = Whole::State::refused;
        out.reason = QStringLiteral("it cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(path, QStringLiteral("it is ") + kindOf(st));
    }
    if (st.st_size > limit) {
        ::close(fd);
        return refuse(path, QStringLiteral("it is larger than %1 bytes").arg(limit));
    }
    ::close(fd);
    // Read again with the bound, which also catches a file that grew since.
    auto bytes = regularFileAt(name, limit, O_NOFOLLOW);
    // Covers a file that grew, was swapped for something else or failed while being read after the
    // checks above.
    if (!bytes) return refuse(path, QStringLiteral("it is larger than %1 bytes or cannot be read").arg(limit));
    out.state = Whole::State::read;
    out.bytes = std::move(*bytes);
    return out;
}

QString Whole::told(const QString& path) const {
    if (state != State::refused) return {};
    return QStringLiteral("%1 could not be read: %2; ").arg(path, reason) +
           (movedTo.isEmpty() ? QStringLiteral("it could not be moved aside")
                              : QStringLiteral("moved it to ") + movedTo);
}

}  // namespace BoundedRead
