// The consent road of a tokenless hello, and the limits on prompts.
#include <algorithm>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "connect/ConnectServer.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsA {

namespace {

// Exact match on the whole line, wherever it sits in the list, so it proves that a call was
// recorded but not when.
bool contains(const std::vector<QString>& lines, const QString& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// "type:reason" of a hello's answer; "nil:" when none came.
QString answerEntry(const std::optional<ConnectMessage>& answer) {
    // An answer without a reason keeps the bare colon, so a prompt reads "consentPending:" and a
    // refusal reads "consentDenied:rateLimited". The expected lists below rely on that shape.
    return text(answer, "type").value_or(QStringLiteral("nil")) + ":" + text(answer, "reason").value_or(QString());
}

// Hello and answer for each client id; false when a client cannot be opened.
bool helloPasses(Fixture& f, const QStringList& clientIds, QStringList& entries) {
    for (const QString& id : clientIds) {
        // Each id gets a connection of its own and nothing here closes it, so with a UI that never
        // answers, the earlier prompts are still pending when the next hello arrives.
        RawTestClient* c = f.client();
        if (!c) return false;
        sendQuietly(c, Fixture::hello(id));
        // The answer is read before the next client connects, which keeps the entries in the order
        // of the ids.
        entries << answerEntry(c->next(3));
    }
    return true;
}

}  // namespace

// Runs allow, deny and a client that leaves on one server by switching the fake UI's mode between
// clients, then uses a second server for the timeout. Each client has its own id, so no identity
// asks twice.
void consent() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::allow;
    RawTestClient* c = f->client();
    if (stopsAt(*f, !c, QStringLiteral("connect: server: connect"))) return;
    sendQuietly(c, Fixture::hello(QStringLiteral("t.consent"), QStringLiteral("Consent Test")));
    // An allowed hello gets three answers in a fixed order: pending, granted, welcome. They are
    // read one by one from the same connection, which is what shows that no reconnect is needed
    // after the grant.
    const auto P = c->next(3);
    const auto G = c->next(3);
    const auto W = c->next(3);
    check(QStringLiteral("connect: server: hello without token → consentPending{timeoutSeconds:120}"),
          P && P->messageType() == QStringLiteral("consentPending") &&
              P->member(QStringLiteral("timeoutSeconds")) &&
              *P->member(QStringLiteral("timeoutSeconds")) == JSONValue(120) && text(P, "requestId"));
    // The grant must carry the request id of the pending message. The check before this one
    // already demands that the id is present, so two absent ids cannot pass as a match.
    check("connect: server: allow → consentGranted(" + grantTokenPrefix() + ", 47 chars) then welcome on the same connection",
          G && G->messageType() == QStringLiteral("consentGranted") && text(G, "requestId") == text(P, "requestId") &&
              isGrantToken(text(G, "token").value_or(QString())) && W &&
              W->messageType() == QStringLiteral("welcome"),
          [&] {
              return text(G, "type").value_or(QStringLiteral("nil")) + " " + text(W, "type").value_or(QStringLiteral("nil"));
          });
    {
        const auto& r = f->ui->requests;
        check(QStringLiteral("connect: server: consent UI gets the app name, client id, identity and timeout"),
              r.size() == 1 && r[0].appName == QLatin1String("Consent Test") &&
                  r[0].clientId == QLatin1String("t.consent") &&
                  r[0].identity.string == Fixture::expectedIdentity(QStringLiteral("t.consent")) &&
                  r[0].timeoutSeconds == 120);
    }
    check(QStringLiteral("connect: server: router told the connection is ready"), f->sink->ready.size() == 1);
    // This client has been welcomed, so a read is now legal. The router records it after the send
    // returns, hence the wait instead of a direct look.
    sendQuietly(c, {{"type", "read"}, {"id", 1}, {"sessionId", "s"}, {"text", "x"}});
    check(QStringLiteral("connect: server: ready-phase session messages go to the router"), waitFor(2, [&] {
              return std::any_of(f->sink->received.begin(), f->sink->received.end(),
                                 [](const auto& r) { return r.first == QLatin1String("read"); });
          }));

    // The mode must change before the next hello, because it decides how the UI answers that
    // client's prompt.
    f->ui->mode = FakeConsentUI::Mode::deny;
    RawTestClient* denied = f->client();
    if (stopsAt(*f, !denied, QStringLiteral("connect: server: connect 2"))) return;
    sendQuietly(denied, Fixture::hello(QStringLiteral("t.consent.deny")));
    const RawTestClient::Gathered got = denied->readUntilClosed(3);
    // The list of types is compared first, so back() is reached only when there are exactly two
    // messages.
    check(QStringLiteral("connect: server: deny → consentDenied{user} then close"),
          typesOf(got.messages) == QStringList{"consentPending", "consentDenied"} &&
              got.messages.back().string(QStringLiteral("reason")) == QStringLiteral("user") && got.closed,
          [&] { return Describe::textList(typesOf(got.messages)); });
    check(QStringLiteral("connect: server: hotkey routing told about consent pending and denied"),
          contains(f->hot->calls, QStringLiteral("pending")) && contains(f->hot->calls, QStringLiteral("denied")));

    // With no answer from the UI the prompt stays open, so closing the connection is the only
    // thing that can end it here.
    f->ui->mode = FakeConsentUI::Mode::never;
    RawTestClient* gone = f->client();
    if (stopsAt(*f, !gone, QStringLiteral("connect: server: connect 3"))) return;
    sendQuietly(gone, Fixture::hello(QStringLiteral("t.consent.gone")));
    // Takes the first answer before closing, so that the prompt is already pending when the
    // connection goes away.
    gone->next(2);
    gone->close();
    check(QStringLiteral("connect: server: a connection closed while consent is pending withdraws the prompt"),
          waitFor(2, [&] { return f->ui->withdrawn == 1; }));

    // The timeout case gets a server of its own, so its zero timeout does not touch the one used
    // above. Both fixtures are alive from here on, and every later exit has to tear down both.
    auto late = Fixture::make();
    if (stopsAt(*f, !late, QStringLiteral("connect: server: fixture"))) return;
    late->ui->mode = FakeConsentUI::Mode::timeoutNow;
    late->server->consentTimeoutSeconds = 0;
    RawTestClient* t = late->client();
    if (!t) {
        check(QStringLiteral("connect: server: connect 4"), false);
        late->tearDown();
        return f->tearDown();
    }
    sendQuietly(t, Fixture::hello(QStringLiteral("t.consent.timeout")));
    const RawTestClient::Gathered timedOut = t->readUntilClosed(3);
    // back() on an empty list is undefined, so a connection that brought no messages becomes an
    // empty optional and fails the check below.
    const std::optional<ConnectMessage> last =
        timedOut.messages.empty() ? std::nullopt : std::optional<ConnectMessage>(timedOut.messages.back());
    check(QStringLiteral("connect: server: the UI's timeout answer → consentDenied{timeout}"),
          last && last->messageType() == QStringLiteral("consentDenied") &&
              text(last, "reason") == QStringLiteral("timeout") && timedOut.closed,
          [&] { return text(last, "reason").value_or(QStringLiteral("nil")); });
    late->tearDown();
    f->tearDown();
}

// Counts hellos for one identity: the same id is sent four times, the first three each raise a
// prompt and the fourth is refused.
void rateLimit() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    // The prompts stay unanswered, so three are pending at once from this one process. That needs
    // a per-peer cap above the server's default, which consentCaps() shows to be one.
    f->ui->mode = FakeConsentUI::Mode::never;
    QStringList entries;
    if (!helloPasses(*f, {"t.rate", "t.rate", "t.rate", "t.rate"}, entries)) {
        check(QStringLiteral("connect: server: connect"), false);
        return f->tearDown();
    }
    check(QStringLiteral("connect: server: 4 hellos in a minute from one identity → fourth gets consentDenied{rateLimited}"),
          entries == QStringList{"consentPending:", "consentPending:", "consentPending:", "consentDenied:rateLimited"},
          [&] { return Describe::textList(entries); });
    // The refused hello got its answer from the server alone: four hellos, but three requests seen
    // by the UI.
    check(QStringLiteral("connect: server: a rate-limited hello never reaches the consent UI"), f->ui->requests.size() == 3);
    f->tearDown();
}

// Tests the two caps on separate servers. Every hello uses a new id, so no identity comes near the
// limit that rateLimit() checks and a refusal can come only from a cap.
void consentCaps() {
    auto perPeer = Fixture::make();
    if (!perPeer) return check(QStringLiteral("connect: server: fixture"), false);
    perPeer->ui->mode = FakeConsentUI::Mode::never;
    // Puts the default cap in place for this server. The expected list shows its value: the first
    // prompt is let through and the second is refused.
    perPeer->server->maxPendingConsentPerPeer = ConnectServer::defaultMaxPendingConsentPerPeer;
    QStringList first;
    if (!helloPasses(*perPeer, {"t.cap0", "t.cap1"}, first)) {
        check(QStringLiteral("connect: server: connect"), false);
        return perPeer->tearDown();
    }
    check(QStringLiteral("connect: server: a second pending prompt from the same process → consentDenied{rateLimited}"),
          first == QStringList{"consentPending:", "consentDenied:rateLimited"} && perPeer->ui->requests.size() == 1,
          [&] { return Describe::textList(first); });

    auto total = Fixture::make();
    if (stopsAt(*perPeer, !total, QStringLiteral("connect: server: fixture"))) return;
    total->ui->mode = FakeConsentUI::Mode::never;
    // Only the overall cap is lowered here. All three clients live in this process, so the
    // per-peer cap must stay above two, or the second hello would already be refused.
    total->server->maxPendingConsentTotal = 2;
    QStringList second;
    if (!helloPasses(*total, {"t.total0", "t.total1", "t.total2"}, second)) {
        check(QStringLiteral("connect: server: connect"), false);
        total->tearDown();
        return perPeer->tearDown();
    }
    // With a cap of 2, t.total0 and t.total1 are pending and t.total2 is refused without a third
    // request to the UI.
    check(QStringLiteral("connect: server: pending prompts are capped overall"),
          second == QStringList{"consentPending:", "consentPending:", "consentDenied:rateLimited"} &&
              total->ui->requests.size() == 2,
          [&] { return Describe::textList(second); });
    total->tearDown();
    perPeer->tearDown();
}

}  // namespace ConnectTestsA
