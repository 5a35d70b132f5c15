// The server under hostile clients over real sockets: clients that flood it,
// clients that never say hello, and a process out of file descriptors.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/RawTestClient.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectWire.h"
#include "core/Log.h"
#include "platform/queues/RunLoop.h"

using ConnectTestsA::Fixture;

namespace {

class HostileClients : public ::testing::Test {
protected:
    void SetUp() override {
        Log::setConnectTap([this](const QString& line) { log.push_back(line); });
    }
    void TearDown() override { Log::setConnectTap({}); }

    int loggedCount(const QString& needle) const {
        return int(std::count_if(log.begin(), log.end(), [&](const QString& l) { return l.contains(needle); }));
    }

    std::vector<QString> log;
};

int awaitingHello(const ConnectServer& server) {
    int n = 0;
    for (const auto& c : server.connections())
        if (c->phase.kind() == ConnectConnection::Phase::Kind::awaitingHello) ++n;
    return n;
}

int connectBlocking(const QString& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray p = path.toUtf8();
    std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

TEST_F(HostileClients, AGoodClientIsAnsweredPromptlyWhileFourOthersFlood) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    // The floods last the whole test, however slowly the machine runs it.
    f->server->helloTimeoutSeconds = 600;
    RawTestClient* good = f->readyClient(QStringLiteral("org.example.good"));
    ASSERT_TRUE(good);

    // Four clients write blank lines as fast as the socket takes them, before
    // any hello; what they have sent is what the server has read, give or
    // take their sockets' buffers.
    std::atomic<bool> stop{false};
    std::atomic<long long> flooded{0};
    std::atomic<int> floodsEnded{0};
    std::vector<std::thread> flooders;
    std::vector<int> floodFds;
    for (int i = 0; i < 4; ++i) {
        const int fd = connectBlocking(f->server->socketPath());
        ASSERT_GE(fd, 0);
        floodFds.push_back(fd);
        flooders.emplace_back([fd, &stop, &flooded, &floodsEnded] {
            const QByteArray blanks(65536, '\n');
            while (!stop.load()) {
                const ssize_t n = ::send(fd, blanks.constData(), size_t(blanks.size()), MSG_NOSIGNAL);
                if (n < 0) break;
                flooded += n;
            }
            ++floodsEnded;
        });
    }
    // Ends the floods even when a check below fails: a flooder blocked in send
    // is woken by the shutdown, as the main loop no longer reads for it.
    auto endFloods = [&] {
        stop = true;
        for (int fd : floodFds) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : flooders)
            if (t.joinable()) t.join();
        for (int fd : floodFds) ::close(fd);
        floodFds.clear();
    };
    // The floods are under way: the server has read more than their buffers hold.
    const long long under = 4LL << 20;
    if (!RunLoop::spinUntil([&] { return flooded.load() > under; }, 60)) {
        endFloods();
        FAIL() << "the floods never got going";
    }

    // Fair is measured in the server's work, not in milliseconds: it reads
    // one chunk per connection per turn, so a ping waits a few turns' worth
    // of flood (four clients' chunks a turn, plus what their buffers hold),
    // never for a flooder's socket to run dry.
    std::vector<long long> floodPerTrip;
    for (int i = 0; i < 20; ++i) {
        const long long before = flooded.load();
        good->send({{"type", "ping"}, {"id", i}});
        const auto answer = good->next(60);
        floodPerTrip.push_back(flooded.load() - before);
        if (!answer || answer->messageType() != QStringLiteral("pong")) {
            endFloods();
            FAIL() << "ping " << i << " unanswered";
        }
    }
    const int endedDuringPings = floodsEnded.load();
    endFloods();
    EXPECT_EQ(endedDuringPings, 0) << "the pings were answered once the floods had stopped";
    std::sort(floodPerTrip.begin(), floodPerTrip.end());
    EXPECT_LT(floodPerTrip[floodPerTrip.size() / 2], 16LL << 20) << "median flood bytes read per round trip";
    f->tearDown();
}

TEST_F(HostileClients, AConnectionWithoutHelloIsClosedAfterTheTimeOutAndOthersStay) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    // The polite client's hello has room to beat its own time-out, which
    // still runs out during the test; the silent one's runs out soon.
    const double politeTimeout = 3;
    f->server->helloTimeoutSeconds = politeTimeout;
    QElapsedTimer politeAccepted;
    politeAccepted.start();
    RawTestClient* polite = f->readyClient(QStringLiteral("org.example.polite"));
    f->server->helloTimeoutSeconds = 0.4;
    RawTestClient* silent = f->client();
    ASSERT_TRUE(silent && polite);
    const auto gathered = silent->readUntilClosed(30);
    EXPECT_TRUE(gathered.closed);
    EXPECT_EQ(loggedCount(QStringLiteral("no hello in time")), 1);
    // Past the polite client's own time-out.
    RunLoop::spinUntil([&] { return politeAccepted.elapsed() > politeTimeout * 1000 + 300; }, 60);
    EXPECT_EQ(loggedCount(QStringLiteral("no hello in time")), 1);
    polite->send({{"type", "ping"}});
    const auto pong = polite->next(30);
    EXPECT_TRUE(pong && pong->messageType() == QStringLiteral("pong")) << "a connection past its hello stays open";
    f->tearDown();
}

// A full pool closes its oldest silent connection for a newcomer: silent
// connections held open by several processes never lock an honest client out.
TEST_F(HostileClients, AFullHelloPoolMakesRoomByClosingItsOldestSilentConnection) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    f->server->maxAwaitingHello = 3;
    std::vector<RawTestClient*> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(f->client());
        ASSERT_TRUE(RunLoop::spinUntil([&] { return awaitingHello(*f->server) == i + 1; }, 3));
    }
    RawTestClient* honest = f->client();
    const auto oldest = waiting[0]->readUntilClosed(3);
    EXPECT_TRUE(oldest.closed);
    ASSERT_EQ(oldest.messages.size(), 1u);
    EXPECT_EQ(oldest.messages[0].string(QStringLiteral("code")), QStringLiteral("rateLimited"));
    EXPECT_EQ(loggedCount(QStringLiteral("the oldest still waiting to say hello")), 1);
    EXPECT_EQ(awaitingHello(*f->server), 3);
    // The newcomer got its place and its hello is answered; the rest wait on.
    honest->send(Fixture::hello(QStringLiteral("org.example.honest")));
    const auto answer = honest->next(5);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->messageType(), QStringLiteral("consentPending"));
    EXPECT_TRUE(RunLoop::spinUntil([&] { return awaitingHello(*f->server) == 2; }, 3));
    EXPECT_FALSE(waiting[1]->readUntilClosed(0.2).closed);
    f->tearDown();
}

// One program opening many connections takes only its own places, whether
// from one process or from several of its process group: another program
// still gets its hello answered, and a refused connection is told why before
// it is closed.
TEST_F(HostileClients, TheHelloPlacesAreCountedPerProcessGroup) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    f->server->maxAwaitingHelloPerPeer = 2;
    std::vector<RawTestClient*> mine;
    for (int i = 0; i < 3; ++i) mine.push_back(f->client());
    const auto refused = mine[2]->readUntilClosed(3);
    EXPECT_TRUE(refused.closed);
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.messages[0].messageType(), QStringLiteral("error"));
    EXPECT_EQ(refused.messages[0].string(QStringLiteral("code")), QStringLiteral("rateLimited"));
    EXPECT_EQ(refused.messages[0].boolean(QStringLiteral("fatal")), true);
    EXPECT_EQ(loggedCount(QStringLiteral("too many of its process group are still waiting to say hello")), 1);

    // A child that says hello and prints the first answer: in this process's
    // group it shares the places held here, in a group of its own it has its own.
    const QByteArray hello = ConnectWire::frame(Fixture::hello(QStringLiteral("org.example.other")));
    const auto firstAnswer = [&](bool ownGroup) {
        QProcess other;
        if (ownGroup) other.setChildProcessModifier([] { ::setpgid(0, 0); });
        other.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     // A refusal comes at once: the hello waits for it a moment, so that
                     // the socket is not closed on a hello it never read.
                     QStringLiteral("import select,socket,sys\n"
                                    "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                                    "if not select.select([s],[],[],3)[0]: s.sendall(sys.argv[2].encode())\n"
                                    "s.settimeout(10)\n"
                                    "print(s.makefile().readline(), flush=True)\n"),
                     f->server->socketPath(), QString::fromUtf8(hello)});
        EXPECT_TRUE(other.waitForStarted(5000));
        EXPECT_TRUE(RunLoop::spinUntil([&] { return other.state() == QProcess::NotRunning; }, 20));
        return other.readAllStandardOutput();
    };
    const QByteArray sameGroup = firstAnswer(false);
    EXPECT_TRUE(sameGroup.contains("rateLimited")) << sameGroup.toStdString();
    const QByteArray ownGroup = firstAnswer(true);
    EXPECT_FALSE(ownGroup.contains("rateLimited")) << ownGroup.toStdString();
    EXPECT_TRUE(ownGroup.contains("\"type\"")) << ownGroup.toStdString();
    f->tearDown();
}

// A hundred squatters, each a process in a group of its own holding one
// silent connection and opening another whenever the server closes it: the
// pool is full and every group holds as many as the honest client's own. A
// client with a grant says hello at once; its hello is never the one closed.
TEST_F(HostileClients, AClientWithAGrantIsWelcomedBesideAHundredSquattersEachInAGroupOfItsOwn) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    f->ui->mode = ConnectTestsA::FakeConsentUI::Mode::allow;
    const auto granted = f->handshake(QStringLiteral("org.example.granted"));
    ASSERT_TRUE(granted);
    granted->client->close();
    f->ui->mode = ConnectTestsA::FakeConsentUI::Mode::never;
    constexpr int kSquatters = 100;
    QProcess squatters;
    squatters.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    squatters.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                QStringLiteral("import ctypes,os,signal,socket,sys\n"
                                                               "kids=[]\n"
                                                               "for _ in range(int(sys.argv[2])):\n"
                                                               "    pid=os.fork()\n"
                                                               "    if pid==0:\n"
                                                               "        os.setpgid(0,0)\n"
                                                               "        ctypes.CDLL(None).prctl(1,signal.SIGKILL)\n"
                                                               "        while True:\n"
                                                               "            s=socket.socket(socket.AF_UNIX)\n"
                                                               "            try:\n"
                                                               "                s.connect(sys.argv[1])\n"
                                                               "                while s.recv(4096): pass\n"
                                                               "            except OSError: pass\n"
                                                               "            s.close()\n"
                                                               "    kids.append(pid)\n"
                                                               "print('ready',flush=True)\n"
                                                               "sys.stdin.read()\n"
                                                               "for k in kids: os.kill(k,signal.SIGKILL)\n"),
                                                f->server->socketPath(), QString::number(kSquatters)});
    ASSERT_TRUE(squatters.waitForStarted(5000));
    ASSERT_TRUE(RunLoop::spinUntil([&] { return awaitingHello(*f->server) >= f->server->maxAwaitingHello; }, 60))
        << awaitingHello(*f->server) << " waiting";
    constexpr int kTries = 40;
    int welcomed = 0;
    QStringList answers;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        try {
            RawTestClient client(f->server->socketPath());
            client.send(
                Fixture::hello(QStringLiteral("org.example.granted"), QStringLiteral("Test App"), granted->token));
            const auto answer = client.next(15);
            if (answer && answer->messageType() == QStringLiteral("welcome")) ++welcomed;
            else if (answer)
                answers << answer->string(QStringLiteral("code")).value_or(answer->messageType().value_or(QString()));
            else answers << QStringLiteral("closed");
        } catch (const RawTestClient::RawError& e) {
            answers << QStringLiteral("client error %1 (errno %2)").arg(int(e.kind)).arg(e.code);
        }
    }
    squatters.closeWriteChannel();
    EXPECT_TRUE(squatters.waitForFinished(20000));
    EXPECT_EQ(welcomed, kTries) << answers.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(loggedCount(QStringLiteral("the oldest still waiting to say hello")), 0) << "the pool never filled";
    f->tearDown();
}

TEST_F(HostileClients, OutOfDescriptorsTheListenerBacksOffLogsOnceAndRecovers) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Leave exactly one descriptor: the client's socket takes it, the server's accept finds none.
    const int probe = ::dup(0);
    ::close(probe);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(probe + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int fd = connectBlocking(f->server->socketPath());
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunLoop::spin(1.0);
    const double busy = (cpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GE(fd, 0);
    EXPECT_LT(busy, 0.3) << "share of a core used while no descriptor was left";
    EXPECT_EQ(loggedCount(QStringLiteral("no file descriptors left")), 1);
    EXPECT_TRUE(RunLoop::spinUntil([&] { return awaitingHello(*f->server) == 1; }, 3))
        << "the waiting client is accepted once descriptors are back";
    ::close(fd);
    f->tearDown();
}
