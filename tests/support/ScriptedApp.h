#pragma once
// The application's end of a Connect socket, played by a test: a real Unix
// listener with a discovery file naming it, whose every line the test reads
// and writes itself. For the bridges' tests, where the application must
// send what no real server would (an oversized line, an offer, a close at a
// chosen moment).
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class ScriptedApp {
public:
    // Listens on "<dir>/connect.sock" and writes "<dir>/connect.json".
    explicit ScriptedApp(const QString& dir, qint64 pid = ::getpid()) : dir_(dir) {
        QDir().mkpath(dir);
        socketPath_ = dir + "/connect.sock";
        QFile::remove(socketPath_);
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath_);
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        ok_ = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listenFd_, 8) == 0;
        writeDiscovery(pid);
    }
    ~ScriptedApp() {
        for (int fd : peers_) ::close(fd);
        ::close(listenFd_);
        QFile::remove(socketPath_);
    }
    ScriptedApp(const ScriptedApp&) = delete;
    ScriptedApp& operator=(const ScriptedApp&) = delete;

    bool listening() const { return ok_; }
    const QString& socketPath() const { return socketPath_; }
    void writeDiscovery(qint64 pid) const {
        const nlohmann::json d{{"protocol", "quorline-connect"}, {"versions", {1}}, {"socket", socketPath_.toStdString()},
                               {"pid", pid}, {"server", {{"name", "Quorline"}, {"version", "9.9"}}}};
        QFile file(dir_ + "/connect.json");
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray::fromStdString(d.dump()));
    }
    void removeDiscovery() const { QFile::remove(dir_ + "/connect.json"); }

    // The next peer that connects, within the time; its index.
    std::optional<int> accept(int timeoutMs = 5000) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return std::nullopt;
        peers_.push_back(fd);
        buffers_.emplace_back();
        return static_cast<int>(peers_.size() - 1);
    }
    bool send(int peer, const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(peers_[peer], bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    bool sendJson(int peer, const nlohmann::json& message) {
        return send(peer, QByteArray::fromStdString(message.dump()) + "\n");
    }
    // The next line the peer wrote, parsed; none at the time-out or the end.
    std::optional<nlohmann::json> nextLine(int peer, int timeoutMs = 5000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QByteArray& buffer = buffers_[peer];
            if (const qsizetype lf = buffer.indexOf('\n'); lf >= 0) {
                const QByteArray line = buffer.left(lf);
                buffer.remove(0, lf + 1);
                return nlohmann::json::parse(line.toStdString(), nullptr, false);
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0) return std::nullopt;
            pollfd p{peers_[peer], POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::read(peers_[peer], chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, n);
        }
    }
    // True when the peer's side ended within the time (unread lines skipped).
    bool peerClosed(int peer, int timeoutMs = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            pollfd p{peers_[peer], POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(peers_[peer], chunk, sizeof chunk);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
        }
        return false;
    }
    void closePeer(int peer) {
        ::shutdown(peers_[peer], SHUT_RDWR);
    }

private:
    QString dir_;
    QString socketPath_;
    int listenFd_ = -1;
    bool ok_ = false;
    std::vector<int> peers_;
    std::vector<QByteArray> buffers_;
};
