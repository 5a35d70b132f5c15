#include "platform/InstanceChannel.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Folders.h"
#include "platform/SocketPeer.h"

struct InstanceChannel::Peer {
    QByteArray received;
    std::unique_ptr<QSocketNotifier> notifier;
};

namespace {

bool fillAddress(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof address.sun_path) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// A folder of this user only, mode 0700, not a symbolic link.
bool isPrivateFolder(const QString& path) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && (p.revents & events);
    }
}

}  // namespace

QString InstanceChannel::socketPath(const QString& name) {
    QString folder = Folders::runtime();
    if (folder.isEmpty()) {
        folder = Folders::temporary() + "/quorline-" + QString::number(getuid());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        if (!isPrivateFolder(folder)) return {};
    }
    return folder + "/" + name + ".sock";
}

bool InstanceChannel::forward(const QString& path, const QByteArray& message, int timeoutMs) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool delivered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        qsizetype sent = 0;
        while (sent < message.size()) {
            const ssize_t n =
                ::send(fd, message.constData() + sent, static_cast<size_t>(message.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += n;
        }
        if (sent == message.size()) {
            ::shutdown(fd, SHUT_WR);
            char ack = 0;
            delivered = waitFor(fd, POLLIN, timeoutMs) && ::recv(fd, &ack, 1, 0) == 1 && ack == '1';
        }
    }
    ::close(fd);
    return delivered;
}

InstanceChannel::InstanceChannel(QString path) : path_(std::move(path)) {}

InstanceChannel::~InstanceChannel() { close(); }

bool InstanceChannel::listen() {
    if (listenFd_ >= 0) return true;
    sockaddr_un address{};
    if (!fillAddress(path_, address)) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        const mode_t old = ::umask(0077);
        const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::umask(old);
        if (bound == 0 && ::listen(fd, 16) == 0) {
            listenFd_ = fd;
            notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { accept(); });
            return true;
        }
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE) return false;
        // Someone answers there: that is the running instance.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (alive) return false;
        // A socket file left by an instance that ended without removing it.
        struct stat st {};
        if (lstat(address.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
        ::unlink(address.sun_path);
    }
    return false;
}

void InstanceChannel::close() {
    while (!peers_.empty()) drop(peers_.begin()->first);
    notifier_.reset();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(QFile::encodeName(path_).constData());
    }
}

void InstanceChannel::accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        const auto peer = SocketPeer::credentials(fd);
        if (!peer || peer->uid != getuid()) {
            ::close(fd);
            continue;
        }
        auto state = std::make_unique<Peer>();
        state->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(state->notifier.get(), &QSocketNotifier::activated, [this, fd] { readFrom(fd); });
        peers_[fd] = std::move(state);
    }
}

void InstanceChannel::readFrom(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    Peer& peer = *it->second;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (peer.received.size() + n > maxMessageBytes) return drop(fd);
            peer.received.append(buffer, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        break;
    }
    // The sender finished writing: confirm, then act on the whole request.
    // A connection that sends nothing (a launch probing whether we run) is no request.
    const QByteArray message = peer.received;
    if (message.isEmpty()) return drop(fd);
    ::send(fd, "1", 1, MSG_NOSIGNAL);
    drop(fd);
    if (onMessage) onMessage(message);
}

void InstanceChannel::drop(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    it->second->notifier.reset();
    peers_.erase(it);
    ::close(fd);
}
