/*
 * Lets client code be tested over real sockets with replies chosen by the test. The constructor
 * binds and listens before it starts the accept thread, so port() is set and connections can queue
 * as soon as it returns. An accepted connection gets a worker thread, which reads the request,
 * records it and sends what the handler returns. The mutex guards the handler, the recorded
 * requests and the worker list while the threads run. Destruction waits for the accept thread and
 * then for the workers.
 */
#pragma once
// A small HTTP server on 127.0.0.1 for the tests, on a thread of its own:
// each connection carries one request, answered by the current handler.
#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct HttpExchange {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QByteArray body;
};

struct HttpReply {
    int status = 200;
    QByteArray body;
    double delay = 0;      // seconds before answering
    bool hangUp = false;   // close without any reply
};

class LoopbackServer {
public:
    using Handler = std::function<HttpReply(const HttpExchange&)>;

    LoopbackServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        // The address was bound with port 0, so the system picked a free port; getsockname reads
        // back which one.
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // Shutting the socket down makes a blocked accept fail, so serve returns. The accept
        // thread is joined first because it adds to workers_; after that the list can be walked
        // without the lock.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
        for (auto& t : workers_) t.join();
    }
    int port() const { return port_; }
    void setHandler(Handler h) {
        std::lock_guard<std::mutex> lock(m_);
        handler_ = std::move(h);
    }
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
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::lock_guard<std::mutex> lock(m_);
            workers_.emplace_back([this, c] { answer(c); });
        }
    }
    void answer(int c) {
        QByteArray in;
        char buf[4096];
        qsizetype headEnd = -1;
        long long length = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, n);
            if (headEnd < 0) {
                // Searches the whole buffer, so a blank line split across two reads is still
                // found.
                headEnd = in.indexOf("\r\n\r\n");
                if (headEnd >= 0) {
                    for (const QByteArray& line : in.left(headEnd).split('\n'))
                        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                }
            }
            // With headEnd at 80 and a Content-Length of 20 the request is complete at 104 bytes:
            // the head, its 4-byte end and the body. Without that header, length stays 0.
            if (headEnd >= 0 && in.size() >= headEnd + 4 + length) break;
        }
        HttpExchange ex;
        const QList<QByteArray> lines = in.left(headEnd).split('\n');
        if (!lines.isEmpty()) {
            const QList<QByteArray> first = lines[0].trimmed().split(' ');
            if (first.size() >= 2) {
                ex.method = first[0];
                ex.path = first[1];
            }
        }
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("content-type:")) ex.contentType = line.mid(13).trimmed();
        ex.body = in.mid(headEnd + 4, length);
        Handler h;
        {
            std::lock_guard<std::mutex> lock(m_);
            // Recorded before the handler runs, so a client that has its reply finds the request
            // in exchanges(). The handler is copied and called without the lock, so it may itself
            // call setHandler or exchanges.
            seen_.push_back(ex);
            h = handler_;
        }
        HttpReply r = h ? h(ex) : HttpReply{404, {}, 0, false};
        if (r.delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(r.delay * 1000)));
        if (!r.hangUp) {
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Length: " +
                             QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
            ::send(c, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL);
        }
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::thread> workers_;
    Handler handler_;
    std::vector<HttpExchange> seen_;
};
