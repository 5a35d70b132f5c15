/*
 * Connects to a Unix socket, writes raw bytes or framed messages, and collects decoded messages in
 * an inbox. The socket is made non-blocking once connected, so send and receive loops spin the run
 * loop whenever it would block, which lets a server on the same thread make progress. Reading goes
 * through next, which readUntilClosed repeats until the peer closes or time runs out.
 */
#include "connect-selfcheck/RawTestClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "connect/ConnectPaths.h"
#include "connect/ConnectWire.h"
#include "platform/queues/RunLoop.h"

namespace {
constexpr qint64 clientFrameLimit = 67108864;  // far above the server's own limit

double secondsLeft(const QElapsedTimer& started, double timeout) {
    return std::max(0.0, timeout - double(started.nsecsElapsed()) / 1e9);
}
}  // namespace

RawTestClient::RawTestClient(const QString& path) : framer_(clientFrameLimit) {
    const QByteArray p = QFile::encodeName(path);
    if (p.size() > ConnectPaths::maxSocketPathBytes) throw RawError(RawError::pathTooLong);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw RawError(RawError::connectFailed, errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The error is saved first because close may change errno. The descriptor is closed here
        // since a destructor does not run when its constructor throws.
        const int e = errno;
        ::close(fd);
        fd = -1;
        throw RawError(RawError::connectFailed, e);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

RawTestClient::~RawTestClient() { close(); }

void RawTestClient::send(const ConnectMessage& message) { sendRaw(ConnectWire::frame(message)); }

void RawTestClient::sendRaw(const QByteArray& bytes) {
    if (fd < 0) throw RawError(RawError::closed);
    QElapsedTimer started;
    started.start();
    qsizetype position = 0;
    while (position < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + position, size_t(bytes.size() - position), MSG_NOSIGNAL);
        if (n > 0) {
            // A send may take only part of the bytes, so the loop goes on from where it stopped.
            position += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (started.elapsed() >= 10000) throw RawError(RawError::writeFailed, errno);
            RunLoop::spin(0.002);
            continue;
        }
        throw RawError(RawError::writeFailed, errno);
    }
}

std::optional<ConnectMessage> RawTestClient::next(double timeout) {
    QElapsedTimer started;
    started.start();
    auto take = [this] {
        ConnectMessage m = std::move(inbox_.front());
        inbox_.erase(inbox_.begin());
        return m;
    };
    // The inbox comes before the socket, so messages that arrived before a close are still handed
    // out after it.
    if (!inbox_.empty()) return take();
    char buffer[65536];
    while (!peerClosed && fd >= 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            try {
                // One read can complete several messages; the first is returned and the others
                // wait in the inbox.
                for (const QByteArray& line : framer_.push(QByteArray(buffer, n))) {
                    try {
                        inbox_.push_back(ConnectWire::decode(line));
                    } catch (const ConnectWire::CodingError&) {
                    }
                }
            } catch (const NDJSONFramer::FrameTooLarge&) {
            }
            if (!inbox_.empty()) return take();
            continue;
        }
        if (n == 0) {
            peerClosed = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            peerClosed = true;
        }
        // Checked after the read, so even a timeout of zero tries the socket once.
        if (secondsLeft(started, timeout) <= 0) break;
        RunLoop::spin(0.003);
    }
    return std::nullopt;
}

RawTestClient::Gathered RawTestClient::readUntilClosed(double timeout) {
    QElapsedTimer started;
    started.start();
    Gathered result;
    while (secondsLeft(started, timeout) > 0) {
        if (auto m = next(secondsLeft(started, timeout))) {
            result.messages.push_back(std::move(*m));
        } else if (peerClosed) {
            result.closed = true;
            return result;
        }
    }
    // Reached when time runs out: it counts as closed only if no message is left to take.
    result.closed = peerClosed && inbox_.empty();
    return result;
}

void RawTestClient::setReceiveBuffer(int bytes) {
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void RawTestClient::close() {
    // Makes a second call harmless, such as the destructor's after an explicit close.
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
}
