#pragma once
// An HTTPS server on 127.0.0.1 for the update tests, on a thread of its own,
// with a certificate from a certificate authority made for the test (the
// openssl program makes both). Each connection carries one GET, answered from
// the routes: the whole body, or only its first part before the connection
// is cut. The authority is trusted through SSL_CERT_FILE, in this process
// only.
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/TempDir.h"

struct TlsRoute {
    QByteArray body;
    qint64 cutAfter = -1;  // bytes of the body sent before the connection is cut; -1: all
    int trickleMs = 0;     // > 0: the body goes one byte per this many milliseconds
};

class TlsLoopbackServer {
public:
    TlsLoopbackServer() {
        // A client that gives up mid-body must not end the test with SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        makeCertificates();
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, dir_.file("server.pem").toUtf8().constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, dir_.file("server.key").toUtf8().constData(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("the test server's certificate does not load");
        listener_ = listenOn(port_);
        thread_ = std::thread([this] { serve(); });
        setenv("SSL_CERT_FILE", dir_.file("ca.pem").toUtf8().constData(), 1);
    }
    ~TlsLoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
        unsetenv("SSL_CERT_FILE");
    }

    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path); }
    void route(const QByteArray& path, TlsRoute r) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(r);
    }
    int requests(const QByteArray& path) const {
        std::lock_guard lock(mutex_);
        return hits_.value(path);
    }
    // A port that takes connections but never answers them.
    static int silentListener(int& port) { return listenOn(port); }

private:
    static int listenOn(int& port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback port");
        port = ntohs(a.sin_port);
        return fd;
    }

    void makeCertificates() {
        const auto run = [this](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir_.path());
            p.start(QStringLiteral("openssl"), args);
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                throw std::runtime_error(("openssl failed: " + p.readAllStandardError()).toStdString());
        };
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        run(QStringList{"req", "-x509"} + ec +
            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quorline update test CA",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
        run(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
        QFile ext(dir_.file("server.ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        ext.close();
        run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
             "server.pem", "-days", "2", "-extfile", "server.ext"});
    }

    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            answer(fd);
            ::close(fd);
        }
    }

    void answer(int fd) {
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            QByteArray request;
            char buf[4096];
            while (!request.contains("\r\n\r\n")) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, n);
            }
            const QByteArray path = request.split(' ').value(1);
            TlsRoute r;
            bool found = false;
            {
                std::lock_guard lock(mutex_);
                hits_[path] += 1;
                found = routes_.contains(path);
                if (found) r = routes_[path];
            }
            const QByteArray head = found ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n");
            const QByteArray body = found ? r.body : QByteArray("not found");
            const QByteArray reply = head + "Content-Length: " + QByteArray::number(body.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            SSL_write(ssl, reply.constData(), int(reply.size()));
            const qint64 sent = r.cutAfter >= 0 ? std::min<qint64>(r.cutAfter, body.size()) : body.size();
            // A trickle ends when the client gives up (the write fails).
            for (qint64 at = 0; r.trickleMs > 0 && at < sent && !stop_; ++at) {
                if (SSL_write(ssl, body.constData() + at, 1) <= 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(r.trickleMs));
            }
            // In pieces, so that the client sees its progress grow.
            for (qint64 at = 0; r.trickleMs == 0 && at < sent && !stop_; at += 64 * 1024)
                SSL_write(ssl, body.constData() + at, int(std::min<qint64>(64 * 1024, sent - at)));
            if (r.cutAfter < 0) SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }

    TempDir dir_{QStringLiteral("quorline-update-tls-")};
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    QMap<QByteArray, TlsRoute> routes_;
    QMap<QByteArray, int> hits_;
};
