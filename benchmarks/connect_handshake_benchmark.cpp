// A Connect client's reconnect with its grant token: from connect() to the
// server's welcome, with 2 and with 1,000 grants stored, over a real socket
// to a private server on this program's main loop. The client runs on a
// thread of its own with blocking reads.
//
// "before": every token hello writes state.json at once, as it did.
// Reference: a minimal socket server (accept, read one line, answer one).
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "connect-selfcheck/ConnectTestRig.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "connect/ConnectWire.h"
#include "core/Log.h"
#include "platform/queues/RunLoop.h"

using ConnectTestsA::FakeConsentUI;
using ConnectTestsA::Fixture;

namespace {

constexpr int kRounds = 200;

int connectTo(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    std::memcpy(addr.sun_path, p.constData(),
                std::min<size_t>(static_cast<size_t>(p.size()), sizeof addr.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until a whole line holding `needle` came; false when the peer closed.
bool awaitLine(int fd, const char* needle) {
    std::string got;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        got.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = got.find('\n')) != std::string::npos) {
            if (got.substr(0, end).find(needle) != std::string::npos) return true;
            got.erase(0, end + 1);
        }
    }
}

// Median seconds of kRounds exchanges, the main loop serving meanwhile.
double exchanges(const QString& path, const QByteArray& line, const char* answer) {
    std::vector<double> times;
    std::atomic<bool> done{false};
    std::thread client([&] {
        for (int i = 0; i < kRounds; ++i) {
            const double start = bench::now();
            const int fd = connectTo(path);
            if (fd < 0) break;
            const bool ok =
                ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size() && awaitLine(fd, answer);
            times.push_back(bench::now() - start);
            ::close(fd);
            if (!ok) break;
        }
        done = true;
    });
    RunLoop::spinUntil([&] { return done.load(); }, 120, 0.001);
    client.join();
    if (times.size() < static_cast<size_t>(kRounds)) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One line in, one line out, per connection.
class MinimalServer {
public:
    explicit MinimalServer(const QString& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        thread_ = std::thread([this] {
            while (true) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stopping_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                if (awaitLine(c, "hello")) {
                    static const char reply[] = "{\"type\":\"welcome\"}\n";
                    (void)::write(c, reply, sizeof reply - 1);
                }
                ::close(c);
            }
        });
    }
    ~MinimalServer() {
        stopping_ = true;
        const int wake = connectTo(path_);
        if (wake >= 0) ::close(wake);
        thread_.join();
        ::close(fd_);
        ::unlink(path_.toLocal8Bit().constData());
    }

private:
    QString path_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Log::setConnectTap([](const QString&) {});  // the server logs every hello
    auto f = Fixture::make();
    if (!f) {
        std::printf("the Connect server did not start\n");
        return 1;
    }
    f->ui->mode = FakeConsentUI::Mode::allow;
    const auto first = f->handshake("org.example.bench");
    if (!first) {
        std::printf("no grant for the benchmark client\n");
        return 1;
    }
    first->client->close();
    const QByteArray hello = ConnectWire::frame(Fixture::hello("org.example.bench", "Bench", first->token));

    const QString minimalPath = f->dir + "/minimal.sock";
    double minimal;
    {
        MinimalServer server(minimalPath);
        minimal = exchanges(minimalPath, hello, "welcome");
    }

    std::printf("token handshake, connect to welcome (median of %d)\n", kRounds);
    std::printf("  minimal socket server (reference)  %7.3f ms\n", minimal * 1000);
    int grants = 1;
    for (int target : {2, 1000}) {
        for (; grants < target; ++grants)
            f->store->mintGrant(QString("org.example.c%1").arg(grants),
                                QString("unverified:org.example.c%1").arg(grants), "Client");
        f->store->touchSaveDelay = 0;
        const double before = exchanges(f->server->socketPath(), hello, "welcome");
        f->store->touchSaveDelay = 2.0;
        const double after = exchanges(f->server->socketPath(), hello, "welcome");
        std::printf("  %4d grants: before %7.3f ms, after %7.3f ms\n", target, before * 1000, after * 1000);
    }
    f->tearDown();
    return 0;
}
