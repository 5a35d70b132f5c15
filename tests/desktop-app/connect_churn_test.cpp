// Twenty other programs each keeping eight Connect connections open without
// a hello, renewing every one that is closed: the application's descriptors
// stay few, and an honest client with a grant (its token) still connects
// every time.
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

// Holds `held` silent connections to the socket, each in a process group of
// its own, opening a new one for each the application closes.
const char* kSquatter = R"(
import os, selectors, socket, sys, time
os.setsid()
path, held = sys.argv[1], int(sys.argv[2])
sel = selectors.DefaultSelector()
def one():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
    except OSError:
        s.close()
        time.sleep(0.01)
while True:
    while len(sel.get_map()) < held:
        one()
    for key, _ in sel.select(0.5):
        try:
            gone = not key.fileobj.recv(65536)
        except BlockingIOError:
            gone = False
        except OSError:
            gone = True
        if gone:
            sel.unregister(key.fileobj)
            key.fileobj.close()
)";

// A client's hello, with the token its grant gave it when it has one.
QJsonObject hello(const std::optional<QString>& token) {
    QJsonObject h{{"type", "hello"},
                  {"protocol", "quorline-connect"},
                  {"versions", QJsonArray{1}},
                  {"client", QJsonObject{{"id", "com.example.churn"}, {"name", "Churn"}, {"version", "1"}}},
                  {"capabilities", QJsonArray{"word-events"}}};
    if (token) h["token"] = *token;
    return h;
}

// The token of the grant the first hello gets (the application grants in tests).
std::optional<QString> granted(const QString& socket) {
    ConnectClient client(socket);
    if (!client.connected()) return std::nullopt;
    client.send(hello(std::nullopt));
    while (auto m = client.next(30))
        if ((*m)["type"] == "consentGranted") return (*m)["token"].toString();
    return std::nullopt;
}

// A client with its grant connects: its hello is welcomed.
bool welcomed(const QString& socket, const QString& token) {
    ConnectClient client(socket);
    if (!client.connected()) return false;
    client.send(hello(token));
    while (auto m = client.next(30)) {
        if ((*m)["type"] == "welcome") return true;
        if ((*m)["type"] == "error") return false;
    }
    return false;
}

int openDescriptors(pid_t pid) {
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

}  // namespace

TEST_F(TheApplication, SquattersInTwentyProcessesNeitherExhaustItsDescriptorsNorLockOutAClient) {
    QString discovery;
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(60, &discovery));
    const QString socket = ConnectPaths::socketPath();
    const auto token = granted(socket);
    ASSERT_TRUE(token) << "no grant before the churn: " << logTail().toStdString();

    std::vector<std::unique_ptr<QProcess>> squatters;
    for (int i = 0; i < 20; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kSquatter), socket, "8"});
        ASSERT_TRUE(p->waitForStarted(10000));
        squatters.push_back(std::move(p));
    }
    const auto stopSquatters = [&] {
        for (auto& p : squatters) {
            p->kill();
            p->waitForFinished(5000);
        }
    };

    int most = 0, welcomedCount = 0;
    const int tries = 10;
    for (int i = 0; i < tries; ++i) {
        pauseFor(0.3);
        most = std::max(most, openDescriptors(pid()));
        if (welcomed(socket, *token)) ++welcomedCount;
        most = std::max(most, openDescriptors(pid()));
    }
    const bool allRunning =
        std::all_of(squatters.begin(), squatters.end(), [](const auto& p) { return p->state() == QProcess::Running; });
    stopSquatters();
    std::printf("[ churn    ] at most %d open descriptors; %d of %d clients welcomed\n", most, welcomedCount, tries);
    EXPECT_TRUE(allRunning) << "a squatter ended: the churn did not last";
    EXPECT_LT(most, 200) << logTail().toStdString();
    EXPECT_EQ(welcomedCount, tries) << logTail().toStdString();
    EXPECT_EQ(app_.state(), QProcess::Running);
}
