#pragma once
// A small HTTP server on 127.0.0.1 for the tests, on a thread of its own:
// each connection carries one request, recorded whole (request line, headers,
// body) and answered by the current handler. It can stand in for the speech
// engine (signing each reply with the engine's proof for the request's nonce,
// as the real engine does) or for any other service, and can take a given
// port, as a program squatting on it would.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "synthesis/EngineSecret.h"

struct HttpExchange {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

struct HttpReply {
    int status = 200;
    QByteArray body;
    double delay = 0;     // seconds before answering (cut short when the server stops)
    bool hangUp = false;  // close without any reply
    QList<QPair<QByteArray, QByteArray>> headers = {};
};

class LoopbackServer {
public:
    using Handler = std::function<HttpReply(const HttpExchange&)>;

    // `port` 0 takes any free port; `bound()` tells whether it could listen.
    explicit LoopbackServer(int port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
        for (auto& t : workers_) t.join();
    }
    bool bound() const { return bound_; }
    int port() const { return port_; }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    void setHandler(Handler h) {
        std::lock_guard<std::mutex> lock(m_);
        handler_ = std::move(h);
    }
    // Every request from now on gets this status and body.
    void answer(int status, const QByteArray& body, double delay = 0) {
        setHandler([=](const HttpExchange&) { return HttpReply{status, body, delay, false, {}}; });
    }
    // Replies carry the engine's proof for the request's nonce.
    void signAsEngine(bool on) { signs_ = on; }
    std::vector<HttpExchange> exchanges() {
        std::lock_guard<std::mutex> lock(m_);
        return seen_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_);
        seen_.clear();
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::lock_guard<std::mutex> lock(m_);
            workers_.emplace_back([this, c] {
                answer(c);
                ::close(c);
            });
        }
    }
    void answer(int c) {
        QByteArray in;
        char buf[8192];
        qsizetype headEnd = -1;
        long long length = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, n);
            if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
                for (const QByteArray& line : in.left(headEnd).split('\n'))
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            }
            if (headEnd >= 0 && in.size() >= headEnd + 4 + length) break;
        }
        if (headEnd < 0) return;
        HttpExchange ex;
        const QList<QByteArray> lines = in.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        ex.method = first.value(0);
        ex.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) ex.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        ex.contentType = ex.headers.value("content-type");
        ex.body = in.mid(headEnd + 4, length);
        // Signing as the engine, it answers the application's challenge first
        // (not counted among the exchanges).
        const bool greeting = signs_ && ex.path == "/hello" && ex.headers.contains("x-quorline-challenge");
        Handler h = [](const HttpExchange&) { return HttpReply{200, "{}", 0, false, {}}; };
        if (!greeting) {
            std::lock_guard<std::mutex> lock(m_);
            seen_.push_back(ex);
            h = handler_;
        }
        HttpReply r = h ? h(ex) : HttpReply{404, {}, 0, false, {}};
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(r.delay);
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r.hangUp) return;
        const QByteArray secret = EngineSecret::ensure().value_or(QByteArray());
        if (signs_ && ex.headers.contains("x-quorline-challenge"))
            r.headers.append({"X-Quorline-Proof", EngineSecret::helloProof(secret, ex.headers.value("x-quorline-challenge"))});
        else if (signs_ && ex.headers.contains("x-quorline-nonce"))
            r.headers.append(
                {"X-Quorline-Proof", EngineSecret::replyProof(secret, ex.headers.value("x-quorline-nonce"), r.body)});
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(r.status) +
            " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(r.body.size()) +
            "\r\nConnection: close\r\n";
        for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
        out += "\r\n" + r.body;
        ::send(c, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL);
    }

    int fd_ = -1;
    int port_ = 0;
    bool bound_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> signs_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::thread> workers_;
    Handler handler_;
    std::vector<HttpExchange> seen_;
};
