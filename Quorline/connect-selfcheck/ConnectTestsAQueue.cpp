// The outbound queue under a client that reads too slowly, and the welcome.
#include <QElapsedTimer>
#include <QSet>
#include <QStringList>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectRecords.h"
#include "core/Constants.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsA {

namespace {

// The handshake of the slow groups, with the client's receive buffer
// shrunk so the server's writes back up at once; none after a failing check.
std::shared_ptr<ConnectConnection> slowClient(Fixture& f, const QString& clientId, RawTestClient*& client) {
    // The caller's consent mode is put back before the result is looked at, so a failed handshake
    // leaves the fixture's mode unchanged too.
    const FakeConsentUI::Mode mode = f.ui->mode;
    f.ui->mode = FakeConsentUI::Mode::allow;
    const auto done = f.handshake(clientId);
    f.ui->mode = mode;
    if (!done) {
        check(QStringLiteral("connect: server: handshake"), false);
        return nullptr;
    }
    client = done->client;
    // Shrunk only now, after the handshake, so the handshake itself runs with the normal buffer.
    // The out parameter client is set from here on; callers may use it only when the returned
    // connection is not null.
    client->setReceiveBuffer(2048);
    auto connection = serverConnection(f, clientId);
    if (!connection) check(QStringLiteral("connect: server: conn"), false);
    return connection;
}

}  // namespace

// Floods a client that is not reading with replaceable word events, mixed with state events and
// one final ended, then drains the socket and checks what got through. Words may go missing, but
// the rest must arrive complete and in order.
void coalescing() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    RawTestClient* c = nullptr;
    const auto connection = slowClient(*f, QStringLiteral("t.slow"), c);
    if (!connection) return f->tearDown();

    // 4000 events with 150 characters of padding make at least 600,000 bytes, well above the
    // 262,144 bytes of 256 KiB, so the queue has to start dropping.
    const QString pad(150, 'w');
    int states = 0;
    for (int i = 0; i < 4000; ++i) {
        // The second argument is the coalescing key. All words here share "word|s1", so a newer
        // one can supersede an older one; the state and ended messages are sent without a key and
        // must not be dropped.
        connection->send({{"type", "word"}, {"sessionId", "s1"}, {"start", i}, {"end", i + 1}, {"pad", pad}},
                         QStringLiteral("word|s1"));
        // True for i = 0, 200, and so on up to 3800, which makes 20 state events numbered 0 to 19.
        if (i % 200 == 0)
            connection->send({{"type", "state"}, {"sessionId", "s1"}, {"state", "playing"}, {"seq", states++}});
    }
    connection->send({{"type", "ended"}, {"sessionId", "s1"}, {"reason", "finished"}});
    // Both counters are taken before the client reads anything, while the backlog is still in
    // place.
    const qint64 dropped = connection->droppedEvents();
    const qint64 unsent = connection->unsentBytes();

    std::vector<qint64> starts;
    std::vector<qint64> seqs;
    bool ended = false;
    QElapsedTimer reading;
    reading.start();
    // Bounded at ten seconds, so a lost ended message fails the check below instead of hanging the
    // suite. An empty answer from next() just starts another turn.
    while (reading.elapsed() < 10000) {
        const auto m = c->next(1);
        if (m && m->messageType() == QStringLiteral("word")) starts.push_back(m->integer(QStringLiteral("start")).value_or(-1));
        // A missing seq becomes -1, which matches no expected number and so fails the comparison.
        if (m && m->messageType() == QStringLiteral("state")) seqs.push_back(m->integer(QStringLiteral("seq")).value_or(-1));
        if (m && m->messageType() == QStringLiteral("ended")) {
            ended = true;
            break;
        }
    }
    // Sorted with no equal neighbours means strictly increasing. Gaps are allowed: 0, 7, 3999
    // passes, while 5, 5 or 7, 6 fails.
    const bool increasing = std::is_sorted(starts.begin(), starts.end()) &&
                            std::adjacent_find(starts.begin(), starts.end()) == starts.end();
    // Of 4000 words sent, at most 3999 may arrive, and the last must be start 3999: older
    // positions can go, but the newest has to reach the client.
    check(QStringLiteral("connect: server: coalescing drops superseded word events above 256 KiB"),
          dropped > 0 && !starts.empty() && starts.size() <= 3999 && starts.back() == 3999 && increasing, [&] {
              return "dropped=" + QString::number(dropped) + " words=" + QString::number(starts.size()) +
                     " unsent=" + QString::number(unsent);
          });
    // Comparing with the full list 0 to 19 catches a lost, repeated or reordered state event in
    // one step.
    std::vector<qint64> expected(static_cast<size_t>(states));
    for (int n = 0; n < states; ++n) expected[size_t(n)] = n;
    check(QStringLiteral("connect: server: coalescing never drops state/ended"), seqs == expected && ended,
          [&] { return QString::number(seqs.size()) + "/" + QString::number(states); });
    check(QStringLiteral("connect: server: connection survives coalescing"), connection->isOpen());
    f->tearDown();
}

// Pushes state events without a key, which leaves the queue nothing to coalesce, until the server
// gives up on the connection.
void slowConsumer() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    RawTestClient* c = nullptr;
    const auto connection = slowClient(*f, QStringLiteral("t.slow2"), c);
    if (!connection) return f->tearDown();
    const QString pad(8000, 's');
    int pushed = 0;
    // 4 MiB is 4,194,304 bytes, so the padding alone passes it after about 525 messages. The cap
    // of 1000 is there to end the loop if the connection never closes.
    while (connection->isOpen() && pushed < 1000) {
        connection->send({{"type", "state"}, {"sessionId", "s1"}, {"state", "playing"}, {"pad", pad}});
        ++pushed;
    }
    // The client starts reading only after the server has given up, so the fatal message must
    // still be delivered behind the backlog, as the last message before the close.
    const RawTestClient::Gathered got = c->readUntilClosed(5);
    const std::optional<ConnectMessage> last =
        got.messages.empty() ? std::nullopt : std::optional<ConnectMessage>(got.messages.back());
    // The code is compared before last is dereferenced, because last is empty when nothing was
    // received.
    check(QStringLiteral("connect: server: > 4 MiB unsent → slowConsumer fatal + close"),
          !connection->isOpen() && got.closed && text(last, "code") == QStringLiteral("slowConsumer") &&
              last->boolean(QStringLiteral("fatal")) == true,
          [&] {
              return "sent=" + QString::number(pushed) + " got=" + QString::number(got.messages.size()) +
                     " last=" + text(last, "type").value_or(QStringLiteral("nil"));
          });
    // Exactly one notice is expected; a second one for the same connection would fail here as
    // well.
    check(QStringLiteral("connect: server: router told the slow consumer is gone"), f->sink->willClose.size() == 1);
    f->tearDown();
}

// Reads the welcome of a normal handshake and checks the limits, capabilities and server name it
// announces to clients.
void welcomeLimits() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::allow;
    const auto done = f->handshake(QStringLiteral("t.welcome"));
    if (stopsAt(*f, !done, QStringLiteral("connect: server: handshake"))) return;
    const ConnectMessage& w = done->welcome;
    const JSONObject limits = w.object(QStringLiteral("limits")).value_or(JSONObject{});
    const JSONObject rate = limits.object(QStringLiteral("rate")).value_or(JSONObject{});
    QSet<QString> capabilities;
    // Entries that are not strings are skipped. A set is used because neither the order nor a
    // repeat matters to the comparison.
    for (const JSONValue& v : w.array(QStringLiteral("capabilities")).value_or(JSONArray{}))
        if (const QString* s = v.ifString()) capabilities.insert(*s);

    // The raw members are fetched so that the kind can be tested too: maxFrameBytes must be an
    // integer in the JSON. The pointers refer into limits and w, which have to outlive them.
    const JSONValue* maxFrame = limits.member(QStringLiteral("maxFrameBytes"));
    const JSONValue* maxText = limits.member(QStringLiteral("maxTextBytes"));
    const JSONValue* version = w.member(QStringLiteral("version"));
    // The fallbacks are chosen to fail: a missing min reads as 2, which is not ≤ 1, and a missing
    // max reads as 0, which is not ≥ 1. maxTextBytes must be exactly 8388608, or 8 MiB.
    check(QStringLiteral("connect: server: welcome limits maxFrameBytes ≥ 1048576, maxTextBytes, rate.min ≤ 1 ≤ rate.max, version 1"),
          maxFrame && maxFrame->kind() == JSONValue::Kind::Int && *maxFrame->intValue() >= 1048576 && maxText &&
              *maxText == JSONValue(8388608) && rate.number(QStringLiteral("min")).value_or(2) <= 1 &&
              rate.number(QStringLiteral("max")).value_or(0) >= 1 && version && *version == JSONValue(1));
    const auto& server = ConnectLimits::serverCapabilities();
    // The set must equal serverCapabilities(), so the welcome can neither hide nor invent a
    // capability.
    check(QStringLiteral("connect: server: welcome capabilities contain hotkey-routing and not panel"),
          capabilities.contains(QStringLiteral("hotkey-routing")) && !capabilities.contains(QStringLiteral("panel")) &&
              capabilities == QSet<QString>(server.begin(), server.end()));
    check(QStringLiteral("connect: server: welcome capabilities have no controls (the pill is the transport; nothing to negotiate)"),
          !capabilities.contains(QStringLiteral("controls")), [&] {
              // A QSet has no fixed order, so the names are sorted to give the same failure text
              // on each run.
              QStringList sorted(capabilities.begin(), capabilities.end());
              sorted.sort();
              return Describe::textList(sorted);
          });
    const JSONObject named = w.object(QStringLiteral("server")).value_or(JSONObject{});
    check(QStringLiteral("connect: server: welcome names Quorline and this bundle id"),
          named.string(QStringLiteral("name")) == QStringLiteral("Quorline") &&
              named.string(QStringLiteral("bundleId")) == kBundleID());
    f->tearDown();
}

}  // namespace ConnectTestsA
