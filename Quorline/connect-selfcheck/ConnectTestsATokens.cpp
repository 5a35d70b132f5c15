// What a grant token buys, the identity rules, and revocation.
#include <QDateTime>
#include <QStringList>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "connect/ConnectCodeInfo.h"
#include "connect/ConnectRecords.h"
#include "connect/ConnectStore.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsA {

namespace {

// Checks what a grant token is worth: reuse by its owner, use under another client id, and use
// after revocation. The groups obtain a real token through a handshake, then open further
// connections that present it and look at the first answer and at how often consent was asked.
// This helper covers the rules by which an identity is derived from code signing data; it works on
// plain values, needs no fixture, and is run from within the token group. The revocation group
// moves the store's clock forward instead of waiting.
void identityChecks() {
    // The four samples vary two things: A and C have a Team ID, B and D have none; C and D carry a
    // developer name. A also has a bundle path.
    const ConnectCodeInfo A(QStringLiteral("ABCDE12345"), QStringLiteral("com.foo"), QStringLiteral("/A.app"));
    const ConnectCodeInfo B(std::nullopt, QStringLiteral("com.foo"));
    const ConnectCodeInfo C(QStringLiteral("ABCDE12345"), QStringLiteral("com.foo"), std::nullopt,
                            QStringLiteral("Foo Ltd"));
    const ConnectCodeInfo D(std::nullopt, QStringLiteral("com.foo"), std::nullopt, QStringLiteral("Foo Ltd"));

    const ConnectIdentity a = ConnectIdentity::make(A, QStringLiteral("x"));
    const ConnectIdentity b = ConnectIdentity::make(B, QStringLiteral("com.foo"));
    const ConnectIdentity none = ConnectIdentity::make(std::nullopt, QStringLiteral("cli.tool"));
    // A's client id "x" does not show up in its identity, because a Team ID makes the signature
    // decide. Without one the id the client claims is used, marked with "unverified:" so that it
    // cannot pass for a signed identity.
    check(QStringLiteral("connect: identity: Team ID → TEAM:ident verified; no Team ID / unsigned → unverified:<client.id>"),
          a.string == QLatin1String("ABCDE12345:com.foo") && a.verified && a.bundlePath == QStringLiteral("/A.app") &&
              b.string == QLatin1String("unverified:com.foo") && !b.verified &&
              none.string == QLatin1String("unverified:cli.tool"));

    check(QStringLiteral("connect: identity: enclosing .app of an executable"),
          ConnectIdentity::enclosingApp(QStringLiteral("/Applications/X.app/Contents/MacOS/X")) ==
                  QStringLiteral("/Applications/X.app") &&
              !ConnectIdentity::enclosingApp(QStringLiteral("/usr/bin/nc")));
    // The path contains two .app folders, and the first one from the left must win, so a helper
    // process is shown as the application the user knows.
    check(QStringLiteral("connect: identity: a nested helper resolves to the outermost .app"),
          ConnectIdentity::enclosingApp(QStringLiteral("/Applications/Obsidian.app/Contents/Frameworks/"
                                                       "Obsidian Helper (Renderer).app/Contents/MacOS/"
                                                       "Obsidian Helper (Renderer)")) ==
              QStringLiteral("/Applications/Obsidian.app"));

    // One certificate subject, the Team ID known from the signature, and the name expected from
    // the two.
    struct Case {
        QString subject;
        std::optional<QString> teamId;
        std::optional<QString> result;
    };
    const QString team = QStringLiteral("Q4XW8T2KZL");
    // A name is accepted only when the parenthesised team equals the given one. The refused cases
    // are a different team, a subject with no team in it, a subject with nothing between the colon
    // and the bracket, and a missing Team ID.
    const std::vector<Case> cases{
        {"Developer ID Application: Fenwix Labs LLC (Q4XW8T2KZL)", team, QStringLiteral("Fenwix Labs LLC")},
        {"Apple Development: Mara Quill (Q4XW8T2KZL)", team, QStringLiteral("Mara Quill")},
        {"Developer ID Application: Someone (OTHERTEAM1)", team, std::nullopt},
        {"Apple Mac OS Application Signing", team, std::nullopt},
        {": (T)", QStringLiteral("T"), std::nullopt},
        {"Developer ID Application: X (T)", std::nullopt, std::nullopt},
    };
    bool ok = true;
    for (const Case& c : cases) {
        if (ConnectIdentity::developerNameFromCertificate(c.subject, c.teamId) != c.result) {
            ok = false;
            break;
        }
    }
    // C and D carry the same developer name; it survives for C, which has a Team ID, and is
    // dropped for D, which has none.
    ok = ok && ConnectIdentity::make(C, QStringLiteral("x")).developerName == QStringLiteral("Foo Ltd") &&
         !ConnectIdentity::make(D, QStringLiteral("x")).developerName;
    check(QStringLiteral("connect: identity: developer name from the signing certificate, verified only"), ok);
}

}  // namespace

// Presents one granted token in three ways: by its owner, under another client id, and replaced by
// a token that was never issued. Only the first may skip the consent prompt.
void tokens() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::allow;
    const auto granted = f->handshake(QStringLiteral("t.tok"));
    if (stopsAt(*f, !granted, QStringLiteral("connect: server: token handshake"))) return;
    {
        const auto grant = granted->welcome.object(QStringLiteral("grant"));
        const std::optional<QString> identity = grant ? grant->string(QStringLiteral("identity")) : std::nullopt;
        const QString expected = Fixture::expectedIdentity(QStringLiteral("t.tok"));
        // If the grant object is missing, identity is empty and differs from expected, so the &&
        // stops before grant is dereferenced.
        check(QStringLiteral("connect: server: grant identity is \"team:signing id\" of this binary's signature, else \"unverified:\" and the client id"),
              identity == expected && grant->string(QStringLiteral("clientId")) == QStringLiteral("t.tok"),
              [&] { return identity.value_or(QStringLiteral("nil")) + " want " + expected; });
    }
    // The two optionals keep two failures apart. An empty outer one means no connection, which
    // stops the group; an empty inner one means that no answer came, which fails the check that
    // follows.
    auto helloAndAnswer = [&](const QString& clientId, const QString& token) -> std::optional<std::optional<ConnectMessage>> {
        RawTestClient* c = f->client();
        if (!c) return std::nullopt;
        sendQuietly(c, Fixture::hello(clientId, QStringLiteral("Test App"), token));
        return c->next(3);
    };
    // Counted before the reuse. The mode is still allow here, so a new prompt would be granted
    // quietly, and the unchanged count is what shows that the token alone was enough.
    const size_t asked = f->ui->requests.size();
    const auto reused = helloAndAnswer(QStringLiteral("t.tok"), granted->token);
    if (stopsAt(*f, !reused, QStringLiteral("connect: server: connect"))) return;
    check(QStringLiteral("connect: server: token reused on a new connection → welcome, no prompt"),
          text(*reused, "type") == QStringLiteral("welcome") && f->ui->requests.size() == asked);
    {
        const auto grants = f->store->grants();
        // Equal times are accepted, since the grant and its reuse can follow each other within one
        // clock step.
        check(QStringLiteral("connect: server: lastUsedAt bumped on an accepted hello"),
              !grants.empty() && grants.front().lastUsedAt >= grants.front().createdAt);
    }
    // From here on prompts stay open, so a token that buys nothing is seen as consentPending.
    f->ui->mode = FakeConsentUI::Mode::never;
    const auto other = helloAndAnswer(QStringLiteral("t.other"), granted->token);
    if (stopsAt(*f, !other, QStringLiteral("connect: server: connect"))) return;
    check(QStringLiteral("connect: server: token under another client.id → consentPending"),
          text(*other, "type") == QStringLiteral("consentPending"));
    // The prefix plus 43 letters has the length of a real token, so it is the lookup that must
    // refuse it and not a length test.
    const auto unknown = helloAndAnswer(QStringLiteral("t.unknown"), grantTokenPrefix() + QString(43, 'A'));
    if (stopsAt(*f, !unknown, QStringLiteral("connect: server: connect"))) return;
    check(QStringLiteral("connect: server: unknown token → consentPending"),
          text(*unknown, "type") == QStringLiteral("consentPending"));
    identityChecks();
    f->tearDown();
}

// Revokes a grant while its client is connected, then presents the same token twice: at once, when
// it is refused outright, and after the revocation window, when it counts as unknown and leads to
// a new prompt.
void revocation() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::allow;
    const auto granted = f->handshake(QStringLiteral("t.rev"));
    if (stopsAt(*f, !granted, QStringLiteral("connect: server: revoke handshake"))) return;
    std::optional<GrantRecord> grant;
    // revoke() takes the id of the grant record, so the record is looked up by client id first.
    for (const GrantRecord& g : f->store->grants())
        if (g.clientId == QLatin1String("t.rev")) {
            grant = g;
            break;
        }
    if (stopsAt(*f, !grant, QStringLiteral("connect: server: grant stored"))) return;
    int changes = 0;
    // Installed after the handshake, so the changes made by granting are not counted and the
    // revocation must account for exactly one.
    f->store->onChange = [&changes] { ++changes; };
    f->store->revoke(grant->id);
    const RawTestClient::Gathered got = granted->client->readUntilClosed(3);
    // The fixture is new and this client was the first to connect, which is why connection id 1 is
    // expected.
    check(QStringLiteral("connect: server: revoke(grantId) ends the identity's session (sink.endSession called)"),
          std::any_of(f->sink->ended.begin(), f->sink->ended.end(),
                      [](const FakeSink::Ended& e) { return e.connectionId == 1 && e.reason == QLatin1String("revoked"); }),
          [&] { return describeEnded(*f->sink); });
    {
        bool ok = !got.messages.empty() && got.closed;
        if (ok) {
            const ConnectMessage& last = got.messages.back();
            ok = last.string(QStringLiteral("code")) == QStringLiteral("unauthorized") &&
                 last.string(QStringLiteral("reason")) == QStringLiteral("revoked") &&
                 last.boolean(QStringLiteral("fatal")) == true;
        }
        check(QStringLiteral("connect: server: revoke closes its connection with unauthorized{revoked} fatal"), ok);
    }
    {
        // Read again from the store, because the copy taken earlier would still hold the revoked
        // record.
        const auto grants = f->store->grants();
        check(QStringLiteral("connect: store: revoke removes the grant and notifies the Settings pane"),
              std::none_of(grants.begin(), grants.end(), [&](const GrantRecord& g) { return g.id == grant->id; }) &&
                  changes == 1);
    }
    RawTestClient* again = f->client();
    if (stopsAt(*f, !again, QStringLiteral("connect: server: connect"))) return;
    sendQuietly(again, Fixture::hello(QStringLiteral("t.rev"), QStringLiteral("Test App"), granted->token));
    expectFatal(again, QStringLiteral("unauthorized"),
                QStringLiteral("server: revoked token within 10 min → unauthorized{revoked} fatal"));
    // The single request is the one from the first handshake; the mode is still allow, so a prompt
    // here would have handed out a new grant.
    check(QStringLiteral("connect: server: no prompt for a recently revoked token"), f->ui->requests.size() == 1);

    // The window is 10 minutes, or 600 seconds, so 601 is just past it. The moment is computed
    // after the revocation and captured by value, which gives the store a clock that stands still.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(601);
    f->store->now = [later] { return later; };
    f->ui->mode = FakeConsentUI::Mode::never;
    RawTestClient* after = f->client();
    if (stopsAt(*f, !after, QStringLiteral("connect: server: connect"))) return;
    sendQuietly(after, Fixture::hello(QStringLiteral("t.rev"), QStringLiteral("Test App"), granted->token));
    check(QStringLiteral("connect: server: revoked token after the window → consentPending"),
          text(after->next(3), "type") == QStringLiteral("consentPending"));
    f->tearDown();
}

}  // namespace ConnectTestsA
