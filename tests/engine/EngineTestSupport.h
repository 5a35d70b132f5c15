#pragma once
// Shared by the engine tests: a private test home and engine port, set before
// anything reads the constants (ctest runs every test in its own process),
// and small raw clients for the engine's socket and HTTP port.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QUuid>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/Constants.h"
#include "platform/queues/RunLoop.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/EngineSecret.h"
#include "synthesis/TTSClient.h"

namespace enginetest {

inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The test home (created) and its port; set once per process.
struct Home {
    QString root;
    QString support;
    int port;
    ~Home() {
        if (!root.isEmpty()) QDir(root).removeRecursively();
    }
};

inline const Home& home() {
    static const Home h = [] {
        Home x;
        x.root = QDir::tempPath() + "/ql-engine-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        x.support = x.root + "/support";
        x.port = freePort();
        QDir().mkpath(x.support);
        qputenv("QUORLINE_TEST_HOME", x.root.toLocal8Bit());
        qputenv("QUORLINE_TEST_PORT", QByteArray::number(x.port));
        return x;
    }();
    return h;
}

// The real engine script started by hand on the test home's folder and a
// port (the test home's unless given), with the secret written first as the
// application does; stopped when the object goes.
class RunningEngine {
public:
    explicit RunningEngine(const QString& idle = QStringLiteral("60"), int port = 0, int httpTimeout = 0) {
        home();  // before the secret's path is first read
        EngineSecret::ensure();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORLINE_DATA_DIR", dir());
        env.insert("QUORLINE_HTTP_PORT", QString::number(port ? port : home().port));
        env.insert("QUORLINE_IDLE_TIMEOUT", idle);
        if (httpTimeout) env.insert("QUORLINE_HTTP_TIMEOUT", QString::number(httpTimeout));
        proc.setProcessEnvironment(env);
        proc.start("/usr/bin/python3", {bundledResource("tts_server.py")});
        started = proc.waitForStarted(60000) && waitUntil([] { return QFileInfo::exists(socket()); }, 60);
    }
    ~RunningEngine() {
        proc.terminate();
        if (!proc.waitForFinished(5000)) proc.kill();
        proc.waitForFinished(2000);
    }
    static QString dir() { return home().support; }
    static QString socket() { return dir() + "/tts.sock"; }
    static bool waitUntil(const std::function<bool()>& cond, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return cond();
    }
    QProcess proc;
    bool started = false;
};

// One request line on a Unix socket; the whole reply (until the peer closes
// or a line feed arrives). The receive limit only bounds a hang: a long text
// on a busy machine takes what it takes.
// With `endWriting` the client ends its side after the request (the engine
// then sees the end of the stream).
// `seconds`: how long the reply may be silent; a long text on a busy machine
// answers only once it is all spoken.
inline std::string askSocket(const QString& path, const std::string& request, bool endWriting = false,
                             long seconds = 180) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = path.toUtf8();
    std::memcpy(a.sun_path, p.constData(), static_cast<size_t>(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "<no connection>";
    }
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (endWriting) ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
        if (reply.back() == '\n') break;
    }
    ::close(fd);
    return reply;
}

struct EngineReply {
    int status = 0;    // 0: no status line came back
    std::string head;  // the status line and headers
    std::string body;
};

inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// The headers that prove the engine's secret for one request, with a fresh
// nonce and the time now (or `age` seconds ago).
struct Signature {
    std::string nonce;
    std::string headers;  // "X-Quorline-Nonce: ...\r\nX-Quorline-Time: ...\r\nX-Quorline-Auth: ...\r\n"
};
inline Signature signature(const std::string& method = "GET", const std::string& path = "/settings",
                           const std::string& body = {}, long long age = 0) {
    const QByteArray nonce = EngineSecret::newNonce().value_or(QByteArray());
    const QByteArray secret = EngineSecret::ensure().value_or(QByteArray());
    const QByteArray stamp = QByteArray::number(static_cast<long long>(::time(nullptr)) - age);
    const QByteArray proof =
        EngineSecret::requestProof(secret, method.c_str(), path.c_str(), QByteArray::fromStdString(body), stamp, nonce);
    return {nonce.toStdString(), "X-Quorline-Nonce: " + nonce.toStdString() + "\r\nX-Quorline-Time: " +
                                     stamp.toStdString() + "\r\nX-Quorline-Auth: " + proof.toStdString() + "\r\n"};
}

// Sends the bytes as they are and reads the reply until the engine closes.
inline EngineReply rawHttp(int port, const std::string& req) {
    EngineReply r;
    const int fd = connectLoopback(port);
    if (fd < 0) return r;
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (all.rfind("HTTP/", 0) == 0 && all.size() > 12) r.status = std::atoi(all.c_str() + 9);
    const size_t split = all.find("\r\n\r\n");
    if (split != std::string::npos) {
        r.head = all.substr(0, split + 2);
        r.body = all.substr(split + 4);
    }
    return r;
}

// HTTP/1.0 on 127.0.0.1 as the application sends it (its Host, the secret's
// proof): the engine closes after each reply.
inline EngineReply http(int port, const std::string& method, const std::string& path, const std::string& body = {},
                        const std::string& contentType = "application/json") {
    std::string req = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                      signature(method, path, body).headers;
    if (!body.empty()) req += "Content-Type: " + contentType + "\r\n";
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return rawHttp(port, req);
}

// Stops the engine this test started, whatever the test's outcome.
struct EngineReaper {
    ~EngineReaper() {
        if (const auto pid = EngineProcess::enginePid(home().support + "/tts_server.pid")) {
            ::kill(*pid, SIGTERM);
            for (int i = 0; i < 100 && ::kill(*pid, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QDir(home().root).removeRecursively();
    }
};

// Runs a blocking call on a background thread while the main queue turns.
template <typename F>
auto inBackground(F fn) {
    std::atomic<bool> done{false};
    decltype(fn()) result{};
    std::thread t([&] {
        result = fn();
        done = true;
    });
    RunLoop::spinUntil([&] { return done.load(); }, 120);
    t.join();
    RunLoop::spin(0.1);  // the hooks' last main-queue tasks
    return result;
}

}  // namespace enginetest
