/*
 * Replaces a file in one step by filling a temporary file beside it and renaming that over the
 * target, so a reader sees the old or the new content and no mixture. A second function clears
 * temporary files left by interrupted writes; it recognises them by the name pattern used for
 * writing, so the two must change together.
 */
#include "platform/files/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

QString write(const QString& path, const QByteArray& data, std::optional<int> mode) {
    QFileInfo info(path);
    QByteArray dir = info.absolutePath().toLocal8Bit();
    QByteArray target = info.absoluteFilePath().toLocal8Bit();
    // It has to be in the target's folder, as rename cannot cross file systems. The folder must
    // exist already.
    QByteArray tmpl = dir + "/." + info.fileName().toLocal8Bit() + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return QStringLiteral("cannot create a temporary file in %1: %2").arg(QString::fromLocal8Bit(dir), strerror(errno));
    auto fail = [&](const char* what) {
        // The reason is built first because close and unlink may overwrite errno.
        QString reason = QStringLiteral("%1 %2: %3").arg(what, QString::fromLocal8Bit(tmpl), strerror(errno));
        close(fd);
        unlink(tmpl.constData());
        return reason;
    };
    // mkstemp creates the file as 0600; fchmod sets the exact mode regardless of the umask.
    if (fchmod(fd, static_cast<mode_t>(mode.value_or(0644))) != 0) return fail("cannot set the mode of");
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        p += n;
        left -= n;
    }
    // Flushed before the rename, so that a crash does not leave the final name on unwritten data.
    if (fsync(fd) != 0) return fail("cannot flush");
    // fail() is not used from here on, as it would close the descriptor a second time.
    if (close(fd) != 0) {
        QString reason = QStringLiteral("cannot close %1: %2").arg(QString::fromLocal8Bit(tmpl), strerror(errno));
        unlink(tmpl.constData());
        return reason;
    }
    if (rename(tmpl.constData(), target.constData()) != 0) {
        QString reason = QStringLiteral("cannot move into place %1: %2").arg(path, strerror(errno));
        unlink(tmpl.constData());
        return reason;
    }
    return {};
}

int sweepLeftovers(const QString& path, int seconds) {
    const QFileInfo info(path);
    const QString prefix = "." + info.fileName() + ".";
    // mkstemp's names: the prefix and six characters.
    const QFileInfoList found = QDir(info.absolutePath()).entryInfoList({prefix + "??????"}, QDir::Files | QDir::Hidden | QDir::System);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-seconds);
    int removed = 0;
    for (const QFileInfo& f : found) {
        if (f.isSymLink() || f.ownerId() != ::getuid() || f.lastModified().toUTC() > before) continue;
        if (::unlink(f.absoluteFilePath().toLocal8Bit().constData()) == 0) ++removed;
    }
    return removed;
}

}  // namespace AtomicFile
