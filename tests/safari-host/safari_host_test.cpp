// The Safari handler through its host program, in front of a scripted
// application on a real socket.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <thread>

#include "safari-host/SafariHost.h"
#include "support/ScriptedApp.h"
#include "support/TempDir.h"

using nlohmann::json;

namespace {

QProcessEnvironment hostEnv(const QString& groupDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_CONNECT_GROUP_DIR", groupDir);
    return env;
}

json fatal(const char* code, const char* message) {
    return json{{"type", "bridge.error"}, {"code", code}, {"message", message}, {"fatal", true}};
}

const json emptyPoll{{"frames", json::array()}, {"closed", false}};

struct Opened {
    std::string conn;
    int peer = -1;
};

// Opens a connection and accepts it on the application's side.
Opened open(SafariHost& host, ScriptedApp& app) {
    const int seq = host.request({{"type", "bridge.open"}});
    const auto peer = app.accept();
    const auto reply = host.reply(seq).value_or(json());
    EXPECT_EQ(reply.value("type", ""), "bridge.opened") << reply.dump();
    return Opened{reply.value("conn", ""), peer.value_or(-1)};
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class SafariHostTest : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedApp app{dir.path()};
    SafariHost host{hostEnv(dir.path())};
};

}  // namespace

TEST(SafariHostOpen, ErrorsWithoutAFolderOrAnApplication) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QUORLINE_CONNECT_GROUP_DIR");
    SafariHost noGroup(env);
    EXPECT_EQ(noGroup.call({{"type", "bridge.open"}}), fatal("notInstalled", "The Quorline app group is not available."));
    TempDir empty;
    SafariHost nothingRuns(hostEnv(empty.path()));
    EXPECT_EQ(nothingRuns.call({{"type", "bridge.open"}, {"launch", false}}), fatal("notRunning", "Quorline is not running."));
    EXPECT_EQ(nothingRuns.call({{"type", "bridge.send"}, {"conn", "nope"}, {"frames", json::array()}}),
              fatal("unknownConnection", "Reconnect."));
    EXPECT_EQ(nothingRuns.call({{"type", "bridge.wave"}}),
              (json{{"type", "bridge.error"}, {"code", "invalidMessage"}, {"message", "Unknown bridge message."}, {"fatal", false}}));
    nothingRuns.writeLine("not an envelope");
    EXPECT_EQ(nothingRuns.reply(0).value_or(json()).value("code", ""), "invalidMessage");
}

TEST_F(SafariHostTest, OpenSendPollAttachAndClose) {
    const Opened c = open(host, app);
    ASSERT_GE(c.peer, 0);
    EXPECT_EQ(c.conn.size(), 36u);

    // The second frame is not JSON: the first is written, the third is not.
    const json sent = host.call({{"type", "bridge.send"}, {"conn", c.conn},
                                 {"frames", {R"({"type":"hello","client":{"id":"mine","version":"2"}})", "nope", R"({"type":"ping"})"}}});
    EXPECT_EQ(sent, (json{{"type", "bridge.error"}, {"code", "invalidMessage"},
                          {"message", "Not a JSON object with a type, or over the limit."}, {"fatal", false}}));
    const auto hello = app.nextLine(c.peer);
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["client"], (json{{"id", "com.fenwixlabs.quorline.safari"}, {"name", "Safari"},
                                        {"bundleId", "com.apple.Safari"}, {"version", "2"}}));
    EXPECT_FALSE(app.nextLine(c.peer, 300).has_value());
    // Frames that are not an array of strings: nothing written, still ok.
    EXPECT_EQ(host.call({{"type", "bridge.send"}, {"conn", c.conn}, {"frames", {1, 2}}}), (json{{"ok", true}}));
    EXPECT_FALSE(app.nextLine(c.peer, 300).has_value());

    EXPECT_EQ(host.call({{"type", "bridge.poll"}, {"conn", c.conn}, {"waitMs", 0}}), emptyPoll);
    app.sendJson(c.peer, {{"type", "welcome"}});
    sleepMs(200);
    EXPECT_EQ(host.call({{"type", "bridge.poll"}, {"conn", c.conn}}),
              (json{{"frames", {R"({"type":"welcome"})"}}, {"closed", false}}));

    const json attached = host.call({{"type", "bridge.open"}, {"attach", c.conn}, {"launch", true}});
    EXPECT_EQ(attached.value("attached", false), true);
    EXPECT_EQ(attached.value("conn", ""), c.conn);
    app.removeDiscovery();
    EXPECT_EQ(host.call({{"type", "bridge.open"}, {"attach", c.conn}}), fatal("unknownConnection", "Reconnect."));

    EXPECT_EQ(host.call({{"type", "bridge.close"}, {"conn", c.conn}}), (json{{"ok", true}}));
    EXPECT_TRUE(app.peerClosed(c.peer));
    EXPECT_EQ(host.call({{"type", "bridge.poll"}, {"conn", c.conn}}), fatal("unknownConnection", "Reconnect."));
    EXPECT_EQ(host.call({{"type", "bridge.close"}, {"conn", c.conn}}), (json{{"ok", true}}));
}

// A newer poll answers the older one at once; the older poll's timer must
// not answer the newer one early. Parked polls wait the longest the host
// allows, so no answer below comes from their own timers.
TEST_F(SafariHostTest, ANewerPollAnswersTheOlderAndKeepsItsOwnTimer) {
    const Opened c = open(host, app);
    const json longest = 25000;
    const int parked = host.request({{"type", "bridge.poll"}, {"conn", c.conn}, {"waitMs", longest}});
    sleepMs(100);
    EXPECT_FALSE(host.answered(parked));
    const int older = host.request({{"type", "bridge.poll"}, {"conn", c.conn}, {"waitMs", 400}});
    EXPECT_EQ(host.reply(parked, 20), emptyPoll);
    // The older poll's deadline lies within 400 ms of its being seen.
    const int newer = host.request({{"type", "bridge.poll"}, {"conn", c.conn}, {"waitMs", longest}});
    EXPECT_EQ(host.reply(older, 20), emptyPoll);
    sleepMs(900);  // past the older poll's deadline
    EXPECT_FALSE(host.answered(newer));
    app.sendJson(c.peer, {{"type", "state"}});
    EXPECT_EQ(host.reply(newer, 20), (json{{"frames", {R"({"type":"state"})"}}, {"closed", false}}));
}

TEST_F(SafariHostTest, APollIsParkedAtMostTwentyFiveSeconds) {
    const Opened c = open(host, app);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(host.call({{"type", "bridge.poll"}, {"conn", c.conn}, {"waitMs", 1e300}}, 40), emptyPoll);
    EXPECT_GE(clock.elapsed(), 24500);
    EXPECT_LT(clock.elapsed(), 30000);
}

// An offer is accepted at once on the extension's behalf and waits in the
// inbox only until its acceptedMs run out.
TEST_F(SafariHostTest, AcceptsAReadRequestAndLetsItExpire) {
    const Opened c = open(host, app);
    // r1 waits long beyond the poll that takes it, r2 runs out once the test
    // has waited past it, r3 at once, r4 never.
    app.sendJson(c.peer, {{"type", "readRequest"}, {"requestId", "r1"}, {"acceptedMs", 60000}});
    EXPECT_EQ(app.nextLine(c.peer, 30000), (json{{"type", "readAccepted"}, {"requestId", "r1"}}));
    sleepMs(1000);
    const json early = host.call({{"type", "bridge.poll"}, {"conn", c.conn}});
    ASSERT_EQ(early["frames"].size(), 1u);
    EXPECT_EQ(json::parse(early["frames"][0].get<std::string>())["requestId"], "r1");

    app.sendJson(c.peer, {{"type", "readRequest"}, {"requestId", "r2"}, {"acceptedMs", 1500}});
    app.sendJson(c.peer, {{"type", "readRequest"}, {"requestId", "r3"}, {"acceptedMs", -5}});
    app.sendJson(c.peer, {{"type", "readRequest"}, {"requestId", "r4"}, {"acceptedMs", 1e300}});
    for (const char* id : {"r2", "r3", "r4"}) EXPECT_EQ(app.nextLine(c.peer, 30000).value_or(json()).value("requestId", ""), id);
    sleepMs(2000);  // past r2's 1500 ms from its acceptance
    const json late = host.call({{"type", "bridge.poll"}, {"conn", c.conn}});
    ASSERT_EQ(late["frames"].size(), 1u) << late.dump();
    EXPECT_EQ(json::parse(late["frames"][0].get<std::string>())["requestId"], "r4");
}

TEST_F(SafariHostTest, TheApplicationsCloseAnswersAParkedPoll) {
    const Opened c = open(host, app);
    const int parked = host.request({{"type", "bridge.poll"}, {"conn", c.conn}, {"waitMs", 10000}});
    sleepMs(100);
    app.send(c.peer, "{\"type\":\"ended\"}\n");
    EXPECT_EQ(host.reply(parked, 2), (json{{"frames", {R"({"type":"ended"})"}}, {"closed", false}}));
    const int second = host.request({{"type", "bridge.poll"}, {"conn", c.conn}, {"waitMs", 10000}});
    sleepMs(100);
    app.closePeer(c.peer);
    EXPECT_EQ(host.reply(second, 2), (json{{"frames", json::array()}, {"closed", true}}));
    EXPECT_EQ(host.call({{"type", "bridge.poll"}, {"conn", c.conn}}), fatal("unknownConnection", "Reconnect."));
}

// An extension that stops polling cannot make the handler hold all the
// application sends: past the inbox cap the connection ends.
TEST_F(SafariHostTest, AnInboxPastItsCapClosesTheConnection) {
    const Opened c = open(host, app);
    const std::string frame = "{\"type\":\"word\",\"pad\":\"" + std::string(65536, 'w') + "\"}\n";
    QByteArray lots;
    for (int i = 0; i < 80; ++i) lots += QByteArray::fromStdString(frame);  // about 5 MiB
    std::thread writer([&] { app.send(c.peer, lots); });
    EXPECT_TRUE(app.peerClosed(c.peer, 10000));
    writer.join();
    const json reply = host.call({{"type", "bridge.poll"}, {"conn", c.conn}});
    EXPECT_EQ(reply["closed"], true);
    EXPECT_TRUE(reply["frames"].empty());
}

TEST(SafariHostSweep, AnIdleConnectionIsClosedWhenTheNextOpens) {
    TempDir dir;
    ScriptedApp app(dir.path());
    QProcessEnvironment env = hostEnv(dir.path());
    env.insert("QUORLINE_SAFARI_IDLE_SECONDS", "1");
    SafariHost host(env);
    const Opened idle = open(host, app);
    sleepMs(1500);
    const Opened fresh = open(host, app);
    EXPECT_TRUE(app.peerClosed(idle.peer));
    EXPECT_EQ(host.call({{"type", "bridge.poll"}, {"conn", idle.conn}}), fatal("unknownConnection", "Reconnect."));
    EXPECT_EQ(host.call({{"type", "bridge.poll"}, {"conn", fresh.conn}}), emptyPoll);
}

namespace {

// The host's peak resident memory in KiB, from /proc.
long peakKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

}  // namespace

TEST(SafariHostInput, HostileLinesAreAnsweredAndCostNoMoreThanTheCap) {
    TempDir empty;
    SafariHost host(hostEnv(empty.path()));
    // Nested 500,000 deep (copying the sequence value overflowed the stack):
    // refused before a value is built.
    host.writeLine("{\"seq\":" + std::string(500000, '[') + std::string(500000, ']') + ",\"message\":{}}");
    EXPECT_EQ(host.reply(0).value_or(json()).value("code", ""), "invalidMessage");
    // 32 MiB on one line: skipped unkept, answered, and the next line is read.
    host.writeLine(std::string(32 * 1024 * 1024, 'x'));
    EXPECT_EQ(host.reply(0, 30).value_or(json()),
              (json{{"type", "bridge.error"}, {"code", "frameTooLarge"}, {"message", "A request over 4 MiB cannot be read."},
                    {"fatal", false}}));
    EXPECT_EQ(host.call({{"type", "bridge.open"}, {"launch", false}}), fatal("notRunning", "Quorline is not running."));
    const long peak = peakKiB(host.pid());
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 24 * 1024) << "KiB at the peak";
}

TEST_F(SafariHostTest, RepliesStillPendingAreWrittenWhenTheInputEnds) {
    const Opened c = open(host, app);
    const int seq = host.request({{"type", "bridge.poll"}, {"conn", c.conn}, {"waitMs", 300}});
    host.closeInput();
    EXPECT_EQ(host.reply(seq).value_or(json()), emptyPoll);
    EXPECT_TRUE(host.finished(5000));
}
