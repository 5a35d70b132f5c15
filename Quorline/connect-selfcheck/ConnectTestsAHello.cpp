// What the server does with the first bytes of a connection.
#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "connect/ConnectRecords.h"
#include "connect/ConnectWire.h"

namespace ConnectTestsA {

// Sends four bad openings, each on its own connection because each ends in a fatal error and a
// close.
void beforeHello() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);

    RawTestClient* notHello = f->client();
    // The ping is well formed and would be answered later in a connection; only its place before
    // hello makes it fatal.
    sendQuietly(notHello, {{"type", "ping"}, {"id", 1}});
    expectFatal(notHello, QStringLiteral("protocolError"),
                QStringLiteral("server: first message not hello → protocolError fatal + close"));

    RawTestClient* foreign = f->client();
    // Everything but the protocol name is in order, so the refusal can come only from that field.
    sendQuietly(foreign, {{"type", "hello"},
                                 {"protocol", "other"},
                                 {"versions", JSONArray{1}},
                                 {"client", JSONObject{{"id", "t.a"}, {"name", "T"}, {"version", "1"}}}});
    expectFatal(foreign, QStringLiteral("protocolError"), QStringLiteral("server: hello with a foreign protocol → protocolError"));

    {
        RawTestClient* c = f->client();
        // The only version offered is 99, so nothing is shared with the server. The error lists
        // the versions it does speak, here [1], so that a client can tell what to offer.
        sendQuietly(c, Fixture::hello(QStringLiteral("t.b"), QStringLiteral("Test App"), std::nullopt, {99}));
        const RawTestClient::Gathered got = c ? c->readUntilClosed(3) : RawTestClient::Gathered{};
        // front() below needs at least one message, so a missing client, an empty answer or a
        // connection left open ends the check here.
        bool ok = c && !got.messages.empty() && got.closed;
        if (ok) {
            const ConnectMessage& m = got.messages.front();
            ok = m.string(QStringLiteral("code")) == QStringLiteral("unsupportedVersion") &&
                 m.boolean(QStringLiteral("fatal")) == true && m.array(QStringLiteral("versions")) == JSONArray{1};
        }
        check(QStringLiteral("connect: server: versions [99] → unsupportedVersion{versions:[1]} fatal"), ok);
    }
    {
        RawTestClient* c = f->client();
        // The space and the exclamation mark are what make this id invalid. The error must name
        // the field by its path inside the hello.
        sendQuietly(c, Fixture::hello(QStringLiteral("bad id!")));
        const RawTestClient::Gathered got = c ? c->readUntilClosed(3) : RawTestClient::Gathered{};
        bool ok = c && !got.messages.empty() && got.closed;
        if (ok) {
            const ConnectMessage& m = got.messages.front();
            ok = m.string(QStringLiteral("code")) == QStringLiteral("invalidArgument") &&
                 m.string(QStringLiteral("field")) == QStringLiteral("client.id");
        }
        check(QStringLiteral("connect: server: invalid client.id → invalidArgument{field} fatal"), ok);
    }
    // Checked after all four attempts: none of them may have put a prompt before the user.
    check(QStringLiteral("connect: server: no consent asked before a valid hello"), f->ui->requests.empty());
    f->tearDown();
}

// The same limits as in wire(), now through a real connection. The order matters, because the
// oversized frame ends the first client and the malformed one needs a second.
void frames() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    RawTestClient* c = f->readyClient(QStringLiteral("t.frames"));
    if (stopsAt(*f, !c, QStringLiteral("connect: server: frames handshake"))) return;
    constexpr qint64 M = ConnectLimits::maxFrameBytes;
    const QByteArray head = R"({"type":"ping","id":11,"pad":")";
    const QByteArray tail = "\"}";
    // The head is 30 bytes, the tail 2 and the newline 1, so M - 33 letters of padding bring the
    // frame to exactly M. Changing the head, even the id's digits, means changing this number.
    const QByteArray full = head + QByteArray(M - 33, 'x') + tail + '\n';
    sendRawQuietly(c, full);
    const auto pong = c->next(5);
    check(QStringLiteral("connect: server: 1 MiB frame accepted"),
          full.size() == 1048576 && pong && pong->messageType() == QStringLiteral("pong") &&
              pong->member(QStringLiteral("id")) && *pong->member(QStringLiteral("id")) == JSONValue(11));

    // Sent on the same connection, so it also shows that the large frame was consumed to its last
    // byte and left nothing in the way.
    sendRawQuietly(c, QByteArray(R"({"type":"ping","id":9})") + "\r\n");
    const auto crlf = c->next(2);
    check(QStringLiteral("connect: server: CRLF frame accepted"),
          crlf && crlf->member(QStringLiteral("id")) && *crlf->member(QStringLiteral("id")) == JSONValue(9));

    // One more letter of padding than before makes M + 1 bytes, the smallest frame that must be
    // refused.
    sendRawQuietly(c, head + QByteArray(M - 32, 'x') + tail + '\n');
    expectFatal(c, QStringLiteral("protocolError"), QStringLiteral("server: 1 MiB + 1 frame → protocolError fatal"));

    RawTestClient* second = f->readyClient(QStringLiteral("t.frames2"));
    if (stopsAt(*f, !second, QStringLiteral("connect: server: frames handshake 2"))) return;
    // The line is properly ended and short, so the framing is intact and only the JSON is broken.
    // The server still closes and does not skip to the next line.
    sendRawQuietly(second, QByteArray(R"({"type":"ping",)") + '\n');
    expectFatal(second, QStringLiteral("protocolError"),
                QStringLiteral("server: malformed JSON → protocolError fatal, no resync"));
    f->tearDown();
}

}  // namespace ConnectTestsA
