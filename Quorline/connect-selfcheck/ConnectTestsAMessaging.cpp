// Connection-level messages, the pending phase and the hotkey hooks.
#include <QStringList>
#include <algorithm>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectWire.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsA {

namespace {
// False when no message came or it has no id. The comparison is between typed values, so the
// expected id has to be given as the kind that was sent.
bool hasId(const std::optional<ConnectMessage>& m, const JSONValue& id) {
    return m && m->member(QStringLiteral("id")) && *m->member(QStringLiteral("id")) == id;
}
}  // namespace

// Sends one message after another on a single welcomed connection. The fatal case comes last
// because it closes that connection.
void messaging() {
    auto f = Fixture::make(std::nullopt, true, false);
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    RawTestClient* c = f->readyClient(QStringLiteral("t.msg"));
    if (stopsAt(*f, !c, QStringLiteral("connect: server: handshake"))) return;
    sendQuietly(c, {{"type", "ping"}, {"id", "p-1"}});
    const auto r1 = c->next(2);
    // Carries a field that the server does not know, which must neither cause an error nor change
    // the reply.
    sendQuietly(c, {{"type", "ping"}, {"id", 42}, {"x-extra", JSONObject{{"a", 1}}}});
    const auto r2 = c->next(2);
    check(QStringLiteral("connect: server: ping → pong echoes id (string, int; unknown fields ignored)"),
          text(r1, "type") == QStringLiteral("pong") && hasId(r1, "p-1") && text(r2, "type") == QStringLiteral("pong") &&
              hasId(r2, 42));

    sendQuietly(c, {{"type", "frobnicate"}, {"id", 7}});
    const auto r3 = c->next(2);
    // An id means that the sender awaits a reply, so it gets an error, but one that leaves the
    // connection open. The type is compared first, so r3 is dereferenced only when a message came.
    check(QStringLiteral("connect: server: unknown type with id → unknownType non-fatal"),
          text(r3, "type") == QStringLiteral("error") && text(r3, "code") == QStringLiteral("unknownType") &&
              r3->boolean(QStringLiteral("fatal")) == false && hasId(r3, 7));

    // Nothing should come back for this one, and silence is shown by sending a ping after it: if
    // the unknown type were answered, that answer would be read first in place of the pong with id
    // 8.
    sendQuietly(c, {{"type", "frobnicate"}});
    sendQuietly(c, {{"type", "ping"}, {"id", 8}});
    const auto r5 = c->next(2);
    check(QStringLiteral("connect: server: unknown type without id ignored"),
          text(r5, "type") == QStringLiteral("pong") && hasId(r5, 8));

    sendQuietly(c, {{"type", "listVoices"}, {"id", 3}});
    const auto r6 = c->next(2);
    // The list only has to be present; how many voices it holds is not checked.
    check(QStringLiteral("connect: server: listVoices → voices with the id"),
          text(r6, "type") == QStringLiteral("voices") && hasId(r6, 3) && r6->array(QStringLiteral("voices")));

    // The same hello that is right as a first message is a protocol error once the connection is
    // ready.
    sendRawQuietly(c, ConnectWire::frame(Fixture::hello(QStringLiteral("t.msg"))));
    expectFatal(c, QStringLiteral("protocolError"), QStringLiteral("server: a second hello → protocolError fatal"));
    f->tearDown();
}

// Holds a connection between hello and welcome with a UI that never answers, and checks what it
// may do there: a ping is answered, a read ends the connection.
void pendingPhase() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::never;
    RawTestClient* c = f->client();
    if (stopsAt(*f, !c, QStringLiteral("connect: server: connect"))) return;
    sendQuietly(c, Fixture::hello(QStringLiteral("t.pend")));
    // Takes the consentPending answer out of the way, so that the next message read is the reply
    // to the ping.
    c->next(2);
    sendQuietly(c, {{"type", "ping"}, {"id", 5}});
    const auto pong = c->next(2);
    // This is the message that consent() sees reach the router once the client is welcomed. Here
    // it comes too early.
    sendRawQuietly(c, ConnectWire::frame({{"type", "read"}, {"id", 6}, {"sessionId", "s"}, {"text", "x"}}));
    const RawTestClient::Gathered got = c->readUntilClosed(3);
    check(QStringLiteral("connect: server: ping answered while consent is pending"), hasId(pong, 5));
    check(QStringLiteral("connect: server: anything else while pending → unauthorized{pending} fatal"),
          got.closed && !got.messages.empty() &&
              got.messages[0].string(QStringLiteral("code")) == QStringLiteral("unauthorized") &&
              got.messages[0].string(QStringLiteral("reason")) == QStringLiteral("pending"));
    // The connection is closed by now, so nothing more from this client can arrive and an empty
    // list is final.
    check(QStringLiteral("connect: server: nothing reaches the router before welcome"), f->sink->received.empty());
    f->tearDown();
}

// Follows one client from hello to close and compares the calls that the fake hotkey routing
// recorded, as lines of text in the order they came.
void hotkeyHooks() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::allow;
    RawTestClient* c = f->client();
    if (stopsAt(*f, !c, QStringLiteral("connect: server: connect"))) return;
    ConnectMessage hello = Fixture::hello(QStringLiteral("t.hk"));
    // An extra field on an otherwise normal hello. It must be reported before consent is asked,
    // which is why "wake:wake-1" leads the expected list.
    hello[QStringLiteral("wakeRequestId")] = "wake-1";
    sendRawQuietly(c, ConnectWire::frame(hello));
    // Reads past pending, granted and welcome, so that the two messages below are sent when the
    // connection is ready; sent earlier, they would meet the rule that pendingPhase() checks.
    for (int i = 0; i < 3; ++i) c->next(2);
    sendRawQuietly(c, ConnectWire::frame({{"type", "readAccepted"}, {"requestId", "r1"}}));
    sendRawQuietly(c, ConnectWire::frame(
                          {{"type", "readDecline"}, {"requestId", "r2"}, {"reason", "notFocused"}, {"detail", "x"}}));
    // A reference and not a copy, so that the waits below see calls recorded later.
    const auto& calls = f->hot->calls;
    auto has = [&](const QString& line) { return std::find(calls.begin(), calls.end(), line) != calls.end(); };
    // Waits for the last message sent. Messages of one connection are handled in order, so the
    // earlier calls are in the list by then. The recorded line holds the request id and the
    // reason, but not the detail.
    const bool declined = waitFor(2, [&] { return has(QStringLiteral("declined:r2:notFocused")); });
    const std::vector<QString> expected{"wake:wake-1", "pending", "ready", "accepted:r1"};
    // std::equal reads as many entries from calls as there are in expected, so the size must be
    // tested first.
    check(QStringLiteral("connect: server: hello.wakeRequestId, consent, ready, readAccepted/readDecline go to hotkey routing"),
          declined && calls.size() >= 4 && std::equal(expected.begin(), expected.end(), calls.begin()),
          [&] { return Describe::textList(QStringList(calls.begin(), calls.end())); });
    c->close();
    // Both listeners have to hear of the close, and the router exactly once.
    check(QStringLiteral("connect: server: hotkey routing and router told when a connection closes"),
          waitFor(2, [&] { return has(QStringLiteral("closed")) && f->sink->willClose.size() == 1; }));
    // Leaving the list is checked by a wait of its own, since it need not happen at the same
    // moment as the notices above.
    check(QStringLiteral("connect: server: closed connections leave the list"),
          waitFor(2, [&] { return f->server->connections().empty(); }));
    f->tearDown();
}

}  // namespace ConnectTestsA
