/*
 * One background thread accepts connections and serves them one at a time, so a delayed answer
 * also holds back the clients queued behind it. The test's thread and the server thread share the
 * reply settings and the list of requests under one mutex, and an atomic flag ends the waits.
 */
#pragma once
// A report service of the test's own on 127.0.0.1: it records every request
// it receives (request line, headers, body) and answers each one with the
// status and body set for it, after an optional delay. Stops itself when
// destroyed.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class ReportServer {
public:
    struct Received {
        QByteArray method, path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    ReportServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        // The port was left at 0, so the system picks a free one at bind; reading the address back
        // tells which, for url().
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last: the thread uses the listening socket at once.
        thread_ = std::thread([this] { loop(); });
    }
    ~ReportServer() {
        // The thread polls fd_ until it sees the flag, so the socket is closed only after the
        // join.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    QString url(const QString& path = QStringLiteral("/api/report")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    // A request already waiting out its delay keeps the answer it was given before this call.
    void answer(int status, QByteArray body, double delaySeconds = 0) {
        std::lock_guard<std::mutex> g(m_);
        status_ = status;
        body_ = std::move(body);
        delay_ = delaySeconds;
    }
    // Returns a copy. A request is listed before its reply goes out, so a client that has its
    // reply finds its request here.
    QList<Received> received() const {
        std::lock_guard<std::mutex> g(m_);
        return received_;
    }

private:
    void loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // Wakes every 50 ms to look at stop_ even when nobody connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            serve(c);
            ::close(c);
        }
    }

    void serve(int c) {
        QByteArray data;
        char buf[8192];
        qsizetype headerEnd = -1;
        qsizetype length = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, n);
            // Searches all the bytes so far, since the blank line may arrive split over two reads.
            if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
                for (const QByteArray& line : data.left(headerEnd).split('\n')) {
                    const qsizetype colon = line.indexOf(':');
                    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                        length = line.mid(colon + 1).trimmed().toLongLong();
                }
            }
            // The 4 is the blank line's own bytes: headers ending at 120 with a length of 30 need
            // 154 bytes. Without a Content-Length the request ends at its headers.
            if (headerEnd >= 0 && data.size() >= headerEnd + 4 + length) break;
        }
        if (headerEnd < 0) return;
        Received r;
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // trimmed() also drops the '\r' left by splitting at '\n'. A repeated header keeps its
            // last value.
            if (colon > 0) r.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        r.body = data.mid(headerEnd + 4, length);
        int status;
        QByteArray body;
        double delay;
        {
            // The reply is copied out so that the lock is not held during the delay.
            std::lock_guard<std::mutex> g(m_);
            received_ << r;
            status = status_;
            body = body_;
            delay = delay_;
        }
        // Sleeps in short steps so that the destructor need not wait out a long delay; the reply
        // is then sent early.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(delay);
        while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n" +
                                 "Content-Length: " + QByteArray::number(body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body;
        ::send(c, reply.constData(), reply.size(), MSG_NOSIGNAL);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards the four fields below; mutable so that received() can lock it while const.
    mutable std::mutex m_;
    int status_ = 200;
    QByteArray body_ = R"({"ok":true,"id":"r-1","delivered":true})";
    double delay_ = 0;
    QList<Received> received_;
};
