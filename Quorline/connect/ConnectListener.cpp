/*
 * Opens a Unix stream socket at a path, hands its descriptor to a callback when clients wait, and
 * removes the socket file on closing. open() probes the path first, then unlinks, binds, restricts
 * the mode, listens and starts the watch. Another process could bind between probe and unlink, so
 * ConnectStartLock is meant to be held around that sequence.
 */
#include "connect/ConnectListener.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "connect/ConnectPaths.h"
#include "core/Log.h"
#include "platform/queues/MainQueue.h"

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// False when the path does not fit a socket address.
bool fillAddress(const QByteArray& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path that fills sun_path exactly is refused too, so the zeroed buffer always leaves a
    // terminating null byte.
    if (path.size() > ConnectPaths::maxSocketPathBytes || path.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

}  // namespace

bool ConnectListener::isListening(const QString& path) {
    sockaddr_un address;
    if (!fillAddress(native(path), address)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (r != 0 && errno == EINTR);
    ::close(fd);
    // A leftover socket file with no listener refuses the connection and counts as not listening,
    // which lets open() replace it.
    return r == 0;
}

std::unique_ptr<ConnectListener> ConnectListener::open(const QString& path, std::function<void(int)> accept) {
    if (isListening(path)) {
        Log::connect("another Quorline is already listening at socket=" + path + "; not starting");
        throw ConnectPathError(QStringLiteral("connect (already listening)"), EADDRINUSE);
    }
    const QByteArray p = native(path);
    sockaddr_un address;
    if (!fillAddress(p, address)) throw ConnectPathError(QStringLiteral("bind"), ENAMETOOLONG);
    // A stale socket left by a crashed instance goes here.
    ::unlink(p.constData());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ConnectPathError(QStringLiteral("socket"), errno);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, because close() may overwrite errno.
        const int e = errno;
        ::close(fd);
        throw ConnectPathError(QStringLiteral("bind"), e);
    }
    ::chmod(p.constData(), 0600);
    // Device and inode identify this very file; if lstat fails, bound stays empty and close()
    // leaves the path alone.
    std::optional<std::pair<dev_t, ino_t>> bound;
    struct stat st{};
    if (::lstat(p.constData(), &st) == 0) bound = std::make_pair(st.st_dev, st.st_ino);
    // Clients are refused until this call, so the mode is set before the first one can connect.
    if (::listen(fd, 64) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(p.constData());
        throw ConnectPathError(QStringLiteral("listen"), e);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<ConnectListener> listener(new ConnectListener(fd, path, bound));
    listener->source_ = std::make_unique<FdSource>(fd, FdSource::Kind::Read, [fd, accept = std::move(accept)] {
        if (accept) accept(fd);
    });
    return listener;
}

ConnectListener::ConnectListener(int fd, QString path, std::optional<std::pair<dev_t, ino_t>> bound)
    : fd_(fd), path_(std::move(path)), bound_(bound) {}

ConnectListener::~ConnectListener() { close(); }

void ConnectListener::pause(double seconds) {
    // A second pause during a running one does nothing and does not extend it.
    if (!source_ || !source_->isEnabled()) return;
    source_->setEnabled(false);
    FdSource* source = source_.get();
    // Cancelled when the listener closes, so it never touches a gone source.
    resume_ = MainQueue::after(seconds, [source] { source->setEnabled(true); });
}

void ConnectListener::close() {
    if (fd_ < 0) return;
    // The pending resume holds a raw pointer to the source, so it is cancelled before the source
    // is destroyed. The source goes before the descriptor is closed, so it never watches a number
    // the system has reused.
    if (resume_) resume_.cancel();
    source_.reset();
    ::close(fd_);
    fd_ = -1;
    if (!bound_) return;
    const QByteArray p = native(path_);
    struct stat st{};
    if (::lstat(p.constData(), &st) == 0 && st.st_dev == bound_->first && st.st_ino == bound_->second)
        ::unlink(p.constData());
}

const QString& ConnectStartLock::fileName() {
    static const QString name = QStringLiteral("connect.lock");
    return name;
}

ConnectStartLock::ConnectStartLock(const QString& folder) {
    const QString path = folder + "/" + fileName();
    fd_ = ::open(native(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw ConnectPathError("open " + path, errno);
    // The other holder only probes and binds; a few seconds is far beyond that.
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        const int e = errno;
        // Attempts 0 to 299 each sleep 10 ms, so a held lock fails after about three seconds. The
        // descriptor is closed here because a throwing constructor never runs the destructor.
        if ((e != EWOULDBLOCK && e != EINTR) || attempt >= 300) {
            ::close(fd_);
            fd_ = -1;
            throw ConnectPathError("lock " + path, e);
        }
        QThread::msleep(10);
    }
}

// The lock file stays on disk: if it were unlinked, a waiter on the old inode and a newcomer on a
// fresh file could both hold a lock.
ConnectStartLock::~ConnectStartLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}
