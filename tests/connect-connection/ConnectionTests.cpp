// ConnectConnection over real socket pairs: the test holds the client end,
// the connection the other, and the main loop is spun while waiting.
#include <QElapsedTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connect/ConnectConnection.h"
#include "connect/ConnectMessageSink.h"
#include "connect/ConnectServerLink.h"
#include "connect/ConnectWire.h"
#include "connect/HotkeyRouting.h"
#include "core/Log.h"
#include "platform/queues/RunLoop.h"

namespace {

using Conn = std::shared_ptr<ConnectConnection>;

// The server as a connection sees it, recording every call. It answers
// ping like the real server so the client sees the reply on the socket.
class FakeServer : public ConnectServerLink {
public:
    // Calls in the order they came, one entry each; the dispatch table compares the whole list, so
    // an extra or missing call fails its row.
    QStringList calls;
    // Counted apart from calls, because the closing tests check that it is still 1 after the drain
    // has ended too.
    int gone = 0;
    // Ids handed to removeConnection. After close() with frames still queued this comes later than
    // gone, so the tests use it to see when the draining is over.
    QList<int> removed;
    // Null unless a test sets it. With no sink, a read that has an id is answered with
    // unknownType, and one without an id gets no answer.
    std::shared_ptr<ConnectMessageSink> sink;
    std::shared_ptr<HotkeyRouting> hotkey;

    // Records the call and leaves the phase alone, so after a hello the connection is still
    // awaiting one.
    void handleHello(const Conn&, const ConnectMessage&) override { calls << "hello"; }
    void pong(const Conn& c, const ConnectMessage& m) override {
        calls << "pong";
        ConnectMessage reply{{"type", "pong"}};
        // Copies the id as the JSON value it was: 9 comes back as a number, "p-1" as a string, and
        // a ping without an id gets a pong without one.
        if (const JSONValue* id = m.member("id")) reply["id"] = *id;
        c->send(reply);
    }
    void listVoices(const Conn&, const ConnectMessage&) override { calls << "listVoices"; }
    void invalid(const Conn&, const ConnectMessage&, const QString& field) override { calls << "invalid " + field; }
    // The send below runs inside the closing path. The tests compare or count what reaches the
    // client, so a frame queued here would show up as a stray message.
    void connectionGone(const Conn& c) override {
        ++gone;
        calls << "gone";
        // Sent while closing: must not be queued.
        c->send(ConnectMessage{{"type", "late"}});
    }
    void removeConnection(int id) override { removed << id; }
    std::shared_ptr<ConnectMessageSink> messageSink() const override { return sink; }
    std::shared_ptr<HotkeyRouting> hotkeyRouter() const override { return hotkey; }
};

// Keeps only the type of each message, which is enough to show that the connection passed it on
// instead of handling it itself.
class FakeSink : public ConnectMessageSink {
public:
    QStringList received;
    int willClose = 0;
    void connectionDidReceive(const Conn&, const QString& type, const ConnectMessage&) override { received << type; }
    void connectionDidBecomeReady(const Conn&) override {}
    void connectionWillClose(const Conn&) override { ++willClose; }
    void endSession(const Conn&, const QString&, const std::optional<QString>&) override {}
};

// Records the two answers a client can give to a read request, readAccepted and readDecline; the
// other calls do nothing, and claimsRead says no.
class FakeHotkey : public HotkeyRouting {
public:
    QStringList calls;
    void handlePress(const std::optional<Frontmost>&, std::function<void()>) override {}
    void debugPress(pid_t, std::function<void(const QString&)>) override {}
    void readAccepted(const Connection&, const QString& id) override { calls << "accepted " + id; }
    void readDeclined(const Connection&, const QString& id, const QString& reason, const std::optional<QString>& detail) override {
        // An absent detail is written as "-", so it can be told from an empty one: "declined r3
        // other -".
        calls << "declined " + id + " " + reason + " " + detail.value_or("-");
    }
    bool claimsRead(const Connection&, const QString&) override { return false; }
    void readOutcome(const QString&, const std::optional<QString>&) override {}
    void helloWakeRequestId(const Connection&, const QString&) override {}
    void connectionConsentPending(const Connection&) override {}
    void connectionConsentDenied(const Connection&) override {}
    void connectionReady(const Connection&) override {}
    void connectionClosed(const Connection&) override {}
};

// One connection and the client end of its socket.
struct Pair {
    // Pair keeps its own reference, so the call records can still be read after the connection has
    // closed.
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    Conn conn;
    int client = -1;
    QByteArray pending;  // client bytes not yet split into lines
    // Set by pump() when a read returns 0. The reading helpers stop on it, and tests check it to
    // tell a closed stream from a timeout.
    bool eof = false;

    // Starts in the given phase without a handshake, so a test can begin at ready or
    // consentPending directly.
    explicit Pair(ConnectConnection::Phase phase = ConnectConnection::Phase::ready(), int id = 1) {
        int fds[2];
        // Both ends are non-blocking: pump() relies on read failing when nothing is there, and
        // write() on send failing when the buffer is full. A blocking end would stop the one
        // thread that also runs the connection.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        client = fds[1];
        // The connection takes fds[0] and Pair keeps fds[1], so each end has one owner. The peer's
        // pid is our own, as both ends live in this process.
        conn = ConnectConnection::make(id, fds[0], ::getpid(), server);
        // Must come before the first line is written, since the phase decides how that line is
        // dispatched.
        conn->phase = phase;
    }
    ~Pair() {
        // A test that closes the client end itself sets it to -1. Closing the same number twice
        // could hit a descriptor opened in between.
        if (client >= 0) ::close(client);
        if (conn) conn->finish();
        RunLoop::spin(0.02);  // lets the cancelled sources go and the socket close
    }

    // Returns once all bytes are handed over and has no timeout, so the connection must still be
    // reading. Long frames may go out in several parts, with the loop turning between them.
    void write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(client, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n > 0) done += n;
            else RunLoop::spin(0.001);  // the connection reads while the loop turns
        }
    }
    void line(const QByteArray& json) { write(json + "\n"); }

    // Reads what has arrived without blocking; returns false at end of stream.
    bool pump() {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(client, buf, sizeof buf);
            if (n > 0) {
                pending.append(buf, n);
                continue;
            }
            // Only 0 means the end of the stream. A negative result, as when nothing has arrived
            // yet, leaves eof as it was.
            if (n == 0) eof = true;
            return !eof;
        }
    }
    // Takes out the complete lines and leaves a partial last one in pending, where the next pump()
    // adds the rest.
    std::vector<ConnectMessage> takeMessages() {
        std::vector<ConnectMessage> out;
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            out.push_back(ConnectWire::decode(pending.left(nl)));
            pending.remove(0, nl + 1);
        }
        return out;
    }
    // Spins and reads until `count` messages arrived (or the stream ended).
    std::vector<ConnectMessage> read(size_t count, double timeout = 3) {
        // May return more than count, as whole batches are taken, or fewer after a timeout or the
        // end of the stream. Callers therefore check the size or compare the full list.
        std::vector<ConnectMessage> got;
        RunLoop::spinUntil([&] {
            pump();
            // Taken before eof is looked at, so frames that arrive together with the end of the
            // stream are still returned.
            for (auto& m : takeMessages()) got.push_back(std::move(m));
            return got.size() >= count || eof;
        }, timeout, 0.002);
        return got;
    }
    // Spins and reads until a message of the type arrived.
    std::vector<ConnectMessage> readThrough(const QString& type, double timeout = 5) {
        std::vector<ConnectMessage> got;
        RunLoop::spinUntil([&] {
            pump();
            for (auto& m : takeMessages()) got.push_back(std::move(m));
            // Looks at the last message of a batch only, so the awaited type should be the last
            // thing sent, as "ended" is. If more followed in the same batch, this would wait for
            // the timeout.
            return (!got.empty() && got.back().messageType() == type) || eof;
        }, timeout, 0.002);
        return got;
    }
    // Everything until the peer closes.
    std::vector<ConnectMessage> readToEnd(double timeout = 5) { return read(SIZE_MAX, timeout); }
};

// Gives compact JSON with the keys in alphabetical order, so expected strings must be written that
// way too: code, fatal, id, message, type.
QString describe(const ConnectMessage& m) { return QString::fromUtf8(ConnectWire::encode(m)); }

}  // namespace

// Each row gets a fresh Pair, sends one line in the given phase, and checks the reply, whether the
// stream ended, and which of the server, sink and hotkey router was called.
TEST(ConnectConnection, DispatchesByPhaseAndType) {
    using P = ConnectConnection::Phase;
    struct Case {
        const char* name;
        P phase;
        QByteArray line;
        QString reply;  // the whole reply as encoded, or empty for none
        bool closes;
        QStringList serverCalls, sinkTypes, hotkeyCalls;
        // False leaves the server without a sink, which is the case where a type the connection
        // does not handle itself is unknown.
        bool withSink = true;
    };
    const QString firstHello = R"({"code":"protocolError","fatal":true,"message":"The first message must be hello.","type":"error"})";
    const QString helloAgain = R"({"code":"protocolError","fatal":true,"message":"hello was already sent on this connection.","type":"error"})";
    // Some rows hold an edge case: "ping ready" ends in CR LF and is still read; "readDecline
    // bare" has a number as reason, which becomes "other"; "readAccepted number" has a requestId
    // that is not a string, which goes to invalid() and leaves the connection open.
    const Case cases[] = {
        {"hello first", P::awaitingHello(), R"({"type":"hello"})", "", false, {"hello"}, {}, {}},
        {"ping first", P::awaitingHello(), R"({"type":"ping","id":1})", firstHello, true, {"gone"}, {}, {}},
        {"ping pending", P::consentPending("c1"), R"({"type":"ping","id":9})", R"({"id":9,"type":"pong"})", false, {"pong"}, {}, {}},
        {"pong pending", P::consentPending("c1"), R"({"type":"pong"})", "", false, {}, {}, {}},
        {"hello pending", P::consentPending("c1"), R"({"type":"hello"})", helloAgain, true, {"gone"}, {}, {}},
        {"read pending", P::consentPending("c1"), R"({"type":"read","id":2})",
         R"({"code":"unauthorized","fatal":true,"message":"Consent is still pending.","reason":"pending","type":"error"})", true,
         {"gone"}, {}, {}},
        {"hello ready", P::ready(), R"({"type":"hello"})", helloAgain, true, {"gone"}, {}, {}},
        {"ping ready", P::ready(), "{\"type\":\"ping\",\"id\":\"p-1\"}\r", R"({"id":"p-1","type":"pong"})", false, {"pong"}, {}, {}},
        {"pong ready", P::ready(), R"({"type":"pong"})", "", false, {}, {}, {}},
        {"listVoices", P::ready(), R"({"type":"listVoices"})", "", false, {"listVoices"}, {}, {}},
        {"readAccepted", P::ready(), R"({"type":"readAccepted","requestId":"r1"})", "", false, {}, {}, {"accepted r1"}},
        {"readAccepted number", P::ready(), R"({"type":"readAccepted","requestId":5,"id":3})", "", false, {"invalid requestId"}, {}, {}},
        {"readDecline full", P::ready(), R"({"type":"readDecline","requestId":"r2","reason":"notFocused","detail":"d"})", "",
         false, {}, {}, {"declined r2 notFocused d"}},
        {"readDecline bare", P::ready(), R"({"type":"readDecline","requestId":"r3","reason":7})", "", false, {}, {},
         {"declined r3 other -"}},
        {"readDecline no id", P::ready(), R"({"type":"readDecline"})", "", false, {"invalid requestId"}, {}, {}},
        {"to the sink", P::ready(), R"({"type":"read","text":"x"})", "", false, {}, {"read"}, {}},
        {"no sink with id", P::ready(), R"({"type":"read","id":4})",
         R"({"code":"unknownType","fatal":false,"id":4,"message":"Unknown message type.","type":"error"})", false, {}, {}, {},
         false},
        {"no sink without id", P::ready(), R"({"type":"read"})", "", false, {}, {}, {}, false},
        {"no type", P::ready(), R"({"type":5})",
         R"({"code":"protocolError","fatal":true,"message":"Message without a string type.","type":"error"})", true, {"gone"},
         {}, {}},
        {"not an object", P::ready(), "[1,2]",
         R"({"code":"protocolError","fatal":true,"message":"Malformed JSON (5 bytes).","type":"error"})", true, {"gone"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p(c.phase);
        // Created even for rows without a sink, so the check that it received nothing works for
        // them as well.
        auto sink = std::make_shared<FakeSink>();
        auto hotkey = std::make_shared<FakeHotkey>();
        if (c.withSink) p.server->sink = sink;
        p.server->hotkey = hotkey;
        p.line(c.line);
        // A ping afterwards shows whether the connection still reads.
        const bool probe = !c.closes && c.phase != P::awaitingHello();
        // Left out while awaiting hello, because there a ping is itself a fatal error and would
        // close the connection under test.
        if (probe) p.line(R"({"type":"ping","id":"after"})");
        // "ping ready" expects its own pong and the probe's, so 2; "pong ready" expects just the
        // probe's, so 1; "hello first" has neither, so 0.
        const size_t count = (c.reply.isEmpty() ? 0 : 1) + (probe ? 1 : 0);
        // With nothing expected, a count that cannot be reached makes the read last the full 0.2
        // seconds, so an unwanted reply has time to show up.
        const auto got = c.closes ? p.readToEnd() : (count ? p.read(count) : p.read(SIZE_MAX, 0.2));
        QStringList replies;
        for (const auto& m : got) replies << describe(m);
        QStringList expected;
        if (!c.reply.isEmpty()) expected << c.reply;
        QStringList calls = c.serverCalls;
        // The probe goes through the fake server like any ping, so it adds both a reply and a
        // recorded call.
        if (probe) {
            expected << R"({"id":"after","type":"pong"})";
            calls << "pong";
        }
        EXPECT_EQ(replies, expected);
        EXPECT_EQ(p.eof, c.closes);
        EXPECT_EQ(p.conn->isOpen(), !c.closes);
        EXPECT_EQ(p.server->calls, calls);
        EXPECT_EQ(sink->received, c.sinkTypes);
        EXPECT_EQ(hotkey->calls, c.hotkeyCalls);
    }
}

TEST(ConnectConnection, MalformedFramesEndTheStreamWithoutResynchronising) {
    Pair p;
    QStringList log;
    // The tap refers to the local list, which is destroyed before p. It has to be cleared first,
    // or a line logged while p is torn down would go to a dead list.
    Log::setConnectTap([&](const QString& line) { log << line; });
    p.write("{\"type\":\"ping\",\n{\"type\":\"ping\",\"id\":1}\n");
    const auto got = p.readToEnd();
    Log::setConnectTap({});
    ASSERT_EQ(got.size(), 1u);
    // The 15 bytes are {"type":"ping", without its LF. The second line is a valid ping, and a pong
    // for it would mean that reading went on after the error.
    EXPECT_EQ(describe(got[0]), R"({"code":"protocolError","fatal":true,"message":"Malformed JSON (15 bytes).","type":"error"})");
    EXPECT_TRUE(p.server->calls == QStringList{"gone"});
    EXPECT_TRUE(log.contains("connect: conn#1 error code=protocolError fatal=true"));
    EXPECT_TRUE(log.contains("connect: conn#1 closed dropped=0"));
}

TEST(ConnectConnection, FramesUpToTheLimitAreReadAndOneByteMoreIsFatal) {
    // {"type":"ping","id":1,"pad":"..."} padded so that the line with its LF
    // is exactly 1,048,576 bytes.
    auto padded = [](qsizetype total) {
        const QByteArray head = R"({"type":"ping","id":1,"pad":")", tail = "\"}";
        // The 1 taken off is the LF that line() adds. For 1048576 the head is 29 bytes and the
        // tail 2, which leaves 1048544 of padding.
        return head + QByteArray(total - 1 - head.size() - tail.size(), 'x') + tail;
    };
    {
        Pair p;
        p.line(padded(1048576));
        const auto got = p.read(1, 10);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(describe(got[0]), R"({"id":1,"type":"pong"})");
        EXPECT_TRUE(p.conn->isOpen());
    }
    {
        Pair p;
        p.line(padded(1048577));
        const auto got = p.readToEnd(10);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(describe(got[0]), R"({"code":"protocolError","fatal":true,"message":"Frame exceeds 1048576 bytes.","type":"error"})");
        EXPECT_TRUE(p.eof);
    }
}

TEST(ConnectConnection, PeerCloseAndWritesToAClosedPeerFinishAtOnce) {
    {
        Pair p;
        QStringList log;
        Log::setConnectTap([&](const QString& line) { log << line; });
        ::shutdown(p.client, SHUT_WR);
        // Shutting down the write side leaves the client descriptor open; the connection notices
        // the end of the stream once the loop turns.
        RunLoop::spinUntil([&] { return !p.conn->isOpen(); }, 3);
        Log::setConnectTap({});
        EXPECT_EQ(log, (QStringList{"connect: conn#1 peer closed", "connect: conn#1 closed dropped=0"}));
        EXPECT_EQ(p.server->gone, 1);
        // Checked without another spin: with nothing queued, removal does not wait for the grace
        // second.
        EXPECT_EQ(p.server->removed, QList<int>{1});
    }
    {
        // Without MSG_NOSIGNAL this write would raise SIGPIPE and end the test.
        Pair p(ConnectConnection::Phase::ready(), 2);
        ::close(p.client);
        p.client = -1;
        p.conn->send(ConnectMessage{{"type", "state"}});
        // The loop has not turned since the send, so the send itself must have tried the socket,
        // failed and closed the connection.
        EXPECT_FALSE(p.conn->isOpen());
        EXPECT_EQ(p.server->gone, 1);
        EXPECT_EQ(p.server->removed, QList<int>{2});
    }
}

TEST(ConnectConnection, CloseLetsTheQueueDrainForAtMostOneSecond) {
    const ConnectMessage big{{"type", "state"}, {"pad", QString(8000, 'p')}};
    // The loop does not turn and the client does not read here, so the unsent bytes can only grow.
    // It ends at most one frame above 1000000.
    auto fill = [&](Pair& p) {
        // Stop while the connection still waits below the cut-off.
        while (p.conn->unsentBytes() < 1000000) p.conn->send(big);
    };
    {
        // A reading client gets every frame, then the end of the stream.
        Pair p;
        fill(p);
        const qint64 queued = p.conn->unsentBytes();
        p.conn->close();
        // Closed and gone are reported at once, while the queued frames are still on their way to
        // the client.
        EXPECT_FALSE(p.conn->isOpen());
        EXPECT_EQ(p.server->gone, 1);
        const auto got = p.readToEnd();
        EXPECT_TRUE(p.eof);
        // An encoded frame is a little longer than the 8020 bytes counted here, so this is a
        // cautious check that the queue arrived. 1000000 queued bytes need at least 125 frames.
        EXPECT_GE(static_cast<qint64>(got.size()) * (8000 + 20), queued);
        for (const auto& m : got) EXPECT_EQ(m.messageType(), QStringLiteral("state"));
        EXPECT_EQ(p.server->removed, QList<int>{1});
    }
    {
        // A client that does not read is cut off after the grace second.
        Pair p(ConnectConnection::Phase::ready(), 2);
        fill(p);
        QElapsedTimer t;
        t.start();
        p.conn->close();
        // Stays short of the grace second, to show that a connection with a full queue is not
        // dropped early.
        RunLoop::spin(0.8);
        EXPECT_TRUE(p.server->removed.isEmpty());
        ASSERT_TRUE(RunLoop::spinUntil([&] { return !p.server->removed.isEmpty(); }, 2));
        // Allows 50 ms below the full second for timer rounding.
        EXPECT_GE(t.elapsed(), 950);
        p.readToEnd();
        EXPECT_TRUE(p.eof);
    }
}

TEST(ConnectConnection, CoalescingKeepsEveryStateAndTheEndButFewerWords) {
    Pair p;
    const QString pad(150, 'w');
    int states = 0;
    for (int i = 0; i < 4000; ++i) {
        // The key marks words of one session as replaceable by a later one. The state and ended
        // messages are sent without a key and must all arrive.
        p.conn->send(ConnectMessage{{"type", "word"}, {"sessionId", "s1"}, {"start", i}, {"end", i + 1}, {"pad", pad}},
                     QStringLiteral("word|s1"));
        // 4000 words with a state after each 200 give 20 states, numbered 1 to 20.
        if ((i + 1) % 200 == 0) p.conn->send(ConnectMessage{{"type", "state"}, {"n", ++states}});
    }
    p.conn->send(ConnectMessage{{"type", "ended"}});
    EXPECT_TRUE(p.conn->isOpen());
    // Nothing is read during the loop above, so the backlog grows until words start to be
    // replaced.
    EXPECT_GT(p.conn->droppedEvents(), 0);

    const auto got = p.readThrough("ended");
    int words = 0, lastStart = -1;
    QList<qint64> stateOrder;
    for (const auto& m : got) {
        const QString type = m.messageType().value_or("");
        if (type == "word") {
            ++words;
            const int start = static_cast<int>(*m.integer("start"));
            EXPECT_GT(start, lastStart);  // the latest positions, in order
            lastStart = start;
        } else if (type == "state") {
            stateOrder << *m.integer("n");
        }
    }
    EXPECT_LT(words, 4000);
    // The newest word must survive, or the client would be left at an old position.
    EXPECT_EQ(lastStart, 3999);
    QList<qint64> all;
    for (int n = 1; n <= 20; ++n) all << n;
    EXPECT_EQ(stateOrder, all);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().messageType(), QStringLiteral("ended"));
    // Each word either arrives or is counted as dropped, so none is lost without being counted.
    EXPECT_EQ(words + p.conn->droppedEvents(), 4000);
    EXPECT_TRUE(p.conn->isOpen());
}

TEST(ConnectConnection, ASlowConsumerIsCutAtFourMebibytes) {
    Pair p;
    auto sink = std::make_shared<FakeSink>();
    p.server->sink = sink;
    QStringList log;
    Log::setConnectTap([&](const QString& line) { log << line; });
    int sent = 0;
    // 1000 frames of 8000 bytes come to about twice the limit, so the cut must come before the
    // count runs out; the count merely keeps a failure from looping forever.
    while (p.conn->isOpen() && sent < 1000) {
        p.conn->send(ConnectMessage{{"type", "state"}, {"n", sent}, {"pad", QString(8000, 's')}});
        ++sent;
        // The 100 bytes are the slowConsumer error, 99 of JSON and its LF, which is still queued
        // when the limit is reached.
        EXPECT_LE(p.conn->unsentBytes(), ConnectConnection::closeBytes + 100);
    }
    Log::setConnectTap({});
    EXPECT_FALSE(p.conn->isOpen());
    EXPECT_LT(sent, 1000);
    EXPECT_EQ(p.server->gone, 1);
    // Matched by its start and end, since the number of unsent bytes between them depends on how
    // much the socket took.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith("connect: conn#1 slow consumer unsent=") && l.endsWith("; closing");
    }));

    // Reading starts after the cut: the frames already queued are still delivered, with the error
    // as the last one.
    const auto got = p.readToEnd();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(describe(got.back()),
              R"({"code":"slowConsumer","fatal":true,"message":"The client is not reading; closing.","type":"error"})");
    // Everything before it arrived whole and in order.
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(*got[i].integer("n"), static_cast<qint64>(i));
    EXPECT_TRUE(p.eof);
    // Still 1 after the drain has finished, so the end of a closing connection does not report it
    // gone a second time.
    EXPECT_EQ(p.server->gone, 1);
}

TEST(ConnectConnection, TheSocketlessTestConnectionCollectsWhatIsSent) {
    // The last two arguments are the times of the last inbound message and of the accept, 5 and 7,
    // kept different so that a mix-up would show.
    auto c = ConnectConnection::makeForTests(7, 4242, ConnectConnection::Phase::consentPending("r1"), {"hotkey-target"}, 5, 7);
    EXPECT_EQ(c->id(), 7);
    EXPECT_EQ(c->clientId, "test.client");
    EXPECT_EQ(c->clientName, "Test");
    EXPECT_TRUE(c->isConsentPending());
    EXPECT_EQ(c->phase.requestId(), "r1");
    EXPECT_EQ(c->lastInboundAt(), 5u);
    EXPECT_EQ(c->acceptedAt(), 7u);
    c->send(ConnectMessage{{"type", "a"}}, QStringLiteral("word|s"));
    // Without a fatal argument the error is not fatal and the connection stays open; the id goes
    // back as the number 3.
    c->sendError("busy", "Busy.", JSONValue(3));
    ASSERT_EQ(c->sentForTests().size(), 2);
    EXPECT_EQ(c->sentForTests()[0].messageType(), QStringLiteral("a"));
    EXPECT_EQ(describe(c->sentForTests()[1]), R"({"code":"busy","fatal":false,"id":3,"message":"Busy.","type":"error"})");
    c->close();
    EXPECT_FALSE(c->isOpen());
    // Ignored after close(), so the list keeps its two messages.
    c->send(ConnectMessage{{"type", "b"}});
    EXPECT_EQ(c->sentForTests().size(), 2);
}
