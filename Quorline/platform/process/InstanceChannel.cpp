/*
 * Carries a request from a later launch to the running instance over a Unix stream socket. The
 * sender writes its bytes and shuts down its writing side; that end of stream is what marks the
 * request as whole, as there is no length field. The listener gathers each connection's bytes in
 * its own Peer, answers with one receipt byte and an optional text, closes, and only then hands
 * the request to onMessage. Connections are keyed by descriptor, and drop() is the one place where
 * an accepted peer is taken out of the map and closed.
 */
#include "platform/process/InstanceChannel.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/files/Folders.h"
#include "platform/process/SocketPeer.h"

// The state of one accepted connection, whose descriptor is its key in peers_. The descriptor is
// not owned here: destroying a Peer does not close it, drop() does.
struct InstanceChannel::Peer {
    QByteArray received;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> timeout;
};

namespace {

bool fillAddress(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = QFile::encodeName(path);
    // The length must stay below the size of sun_path, which leaves room for the ending zero that
    // the memset provides. A longer path is turned down, since a shortened one would name another
    // file.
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
    // The mask picks the group and other bits: 0700 & 0077 is 0 and passes, 0750 & 0077 is 050 and
    // fails.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

// The acknowledgements: receipt, and refusal of a request over the limit.
constexpr char kDelivered = '1';
constexpr char kRefused = '2';

// What is at the socket path, without following a link.
enum class AtPath { nothing, ownSocket, link, other };
AtPath atPath(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return AtPath::nothing;
    if (S_ISLNK(st.st_mode)) return AtPath::link;
    if (S_ISSOCK(st.st_mode) && st.st_uid == getuid()) return AtPath::ownSocket;
    return AtPath::other;
}

// True only when one of the wanted events is there; a timeout, a poll error or a hang-up alone
// gives false.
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
        // The result of mkdir is not looked at, because the folder may be there from an earlier
        // launch. This check decides for a new and an old folder alike.
        if (!isPrivateFolder(folder)) return {};
    }
    return folder + "/" + name + ".sock";
}

InstanceChannel::Delivery InstanceChannel::forward(const QString& path, const QByteArray& message, int timeoutMs,
                                                   QByteArray* answer) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) return Delivery::absent;
    // Looked at before connecting, so that nothing is sent to a link, a plain file or another
    // user's socket.
    if (atPath(address.sun_path) != AtPath::ownSocket) return Delivery::absent;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Delivery::absent;
    Delivery result = Delivery::absent;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        qsizetype sent = 0;
        // The instance refuses a request over the limit: say so without sending it.
        const qsizetype toSend = message.size() > maxMessageBytes ? 0 : message.size();
        // send may take only part of the data, so the loop goes on from the count reached.
        // MSG_NOSIGNAL turns a connection closed by the other side into an error here instead of a
        // SIGPIPE that would end the process.
        while (sent < toSend) {
            const ssize_t n = ::send(fd, message.constData() + sent, static_cast<size_t>(toSend - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += n;
        }
        // An empty message also has nothing to send, but it is not over the limit; the size test
        // keeps it out of this branch.
        if (toSend == 0 && message.size() > 0) {
            result = Delivery::refused;
        } else {
            ::shutdown(fd, SHUT_WR);
            // A refusal may come before the whole request is sent.
            char ack = 0;
            // The receipt counts only when the whole message went out. A refusal counts after a
            // partial send too, since the instance stops reading once the limit is passed.
            if (waitFor(fd, POLLIN, timeoutMs) && ::recv(fd, &ack, 1, 0) == 1)
                result = ack == kDelivered && sent == message.size() ? Delivery::delivered
                         : ack == kRefused                           ? Delivery::refused
                                                                     : Delivery::absent;
            // What follows the receipt, up to the instance's close: a few lines at most.
            char buffer[4096];
            // The size is tested before each read, so the answer can end up to 4095 bytes over
            // 65536. The timeout applies to each wait, not to the loop as a whole.
            while (answer && result == Delivery::delivered && answer->size() < 65536 &&
                   waitFor(fd, POLLIN, timeoutMs)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                answer->append(buffer, int(n));
            }
        }
    }
    ::close(fd);
    return result;
}

QString InstanceChannel::refusalText() {
    return QStringLiteral("Quorline is running but refused this request: it is larger than %1 MiB.")
        .arg(maxMessageBytes / (1024 * 1024));
}

InstanceChannel::InstanceChannel(QString path) : path_(std::move(path)) {}

InstanceChannel::~InstanceChannel() { close(); }

// Calling it again while listening changes nothing. The first attempt may find a leftover at the
// path and remove it; the second then binds afresh. If the path is in use again by then, the
// result is failed.
InstanceChannel::Listen InstanceChannel::listen() {
    if (listenFd_ >= 0) return Listen::listening;
    sockaddr_un address{};
    if (!fillAddress(path_, address)) return Listen::failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return Listen::failed;
        // bind creates the socket file with the permissions the umask leaves, so group and others
        // get none from the start. The umask belongs to the whole process and is put back right
        // after the call.
        const mode_t old = ::umask(0077);
        const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::umask(old);
        if (bound == 0 && ::listen(fd, 16) == 0) {
            listenFd_ = fd;
            notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { accept(); });
            return Listen::listening;
        }
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE) return Listen::failed;
        switch (atPath(address.sun_path)) {
        // The continue belongs to the for loop, so it skips the unlink below and goes straight to
        // the next attempt.
        case AtPath::nothing: continue;  // gone meanwhile
        case AtPath::other: return Listen::failed;
        // A link is removed, never followed: whatever it leads to is not ours.
        case AtPath::link: break;
        case AtPath::ownSocket: {
            // Someone answers there: that is the running instance.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A connection that succeeds proves a listener. It closes without sending a byte,
            // which readFrom() on the other side drops as no request.
            const bool alive =
                probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (probe >= 0) ::close(probe);
            if (alive) return Listen::taken;
            break;  // left by an instance that ended without removing it
        }
        }
        ::unlink(address.sun_path);
    }
    return Listen::failed;
}

void InstanceChannel::close() {
    while (!peers_.empty()) drop(peers_.begin()->first);
    notifier_.reset();
    // The file is removed only by a channel that holds the socket. One whose listen() gave taken
    // or failed must not delete the running instance's file.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(QFile::encodeName(path_).constData());
    }
}

void InstanceChannel::accept() {
    // Takes all waiting connections in one go; the listening socket does not block, so accept4
    // fails when none is left and the loop ends.
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        const auto peer = SocketPeer::credentials(fd);
        if (!peer || peer->uid != getuid()) {
            ::close(fd);
            continue;
        }
        if (static_cast<int>(peers_.size()) >= maxPeers) {
            ::close(fd);
            continue;
        }
        auto state = std::make_unique<Peer>();
        state->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The callbacks hold the descriptor, not the Peer, and look it up in the map, so a call
        // for a connection already dropped does nothing.
        QObject::connect(state->notifier.get(), &QSocketNotifier::activated, [this, fd] { readFrom(fd); });
        // A peer that connects and never finishes holds a descriptor: not for long.
        state->timeout = std::make_unique<QTimer>();
        state->timeout->setSingleShot(true);
        QObject::connect(state->timeout.get(), &QTimer::timeout, [this, fd] { drop(fd); });
        // Started once and not renewed by arriving data: a slow sender has this long for its whole
        // request.
        state->timeout->start(peerTimeoutMs);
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
            // Tested before appending, so the stored request never exceeds the limit; one of
            // exactly the limit is still taken.
            if (peer.received.size() + n > maxMessageBytes) return refuse(fd);
            peer.received.append(buffer, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing more to read for now: the bytes so far stay in the Peer until the notifier calls
        // again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        break;
    }
    // The sender finished writing: confirm, then act on the whole request.
    // A connection that sends nothing (a launch probing whether we run) is no request.
    const QByteArray message = peer.received;
    if (message.isEmpty()) return drop(fd);
    const QByteArray said = answer ? answer(message) : QByteArray();
    ::send(fd, (QByteArray(1, kDelivered) + said).constData(), size_t(said.size()) + 1, MSG_NOSIGNAL);
    // Closing before onMessage runs ends the launch's wait for more of the answer, however long
    // the handling takes. The Peer is gone after this; message is a separate value and stays
    // valid.
    drop(fd);
    if (onMessage) onMessage(message);
}

void InstanceChannel::refuse(int fd) {
    ::send(fd, &kRefused, 1, MSG_NOSIGNAL);
    drop(fd);
}

void InstanceChannel::drop(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number.
    it->second->notifier.reset();
    // Not deleted here: drop may run inside the timer's own signal.
    if (QTimer* timer = it->second->timeout.release()) {
        // Stopped at once, since the deletion comes later: a new connection may get the same
        // descriptor number, and a late timeout would drop that one.
        timer->stop();
        timer->deleteLater();
    }
    peers_.erase(it);
    ::close(fd);
}
