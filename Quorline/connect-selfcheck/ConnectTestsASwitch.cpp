// Connect switched off, live and at hello, and the quiet hello.
#include <QStringList>
#include <algorithm>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "connect/ConnectStore.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsA {

namespace {

// Checks how the server treats clients when Connect is turned off, either before a hello or while
// connections are open, and when a hello asks for quiet. The switch is thrown through the store's
// settings, as this helper does: it reads the current settings, changes one field and writes the
// whole record back, which keeps the others. The server is never told directly, so the live group
// depends on its noticing the store's change. Outcomes are read from the client's last messages,
// the fake consent UI, the session sink and the hotkey fake.
void setEnabled(ConnectStore& store, bool enabled) {
    ConnectSettings settings = store.settings();
    settings.enabled = enabled;
    store.setSettings(settings);
}

}  // namespace

// Turns Connect off before any client arrives. The connection is still accepted, and the refusal
// comes as an answer to the hello, so the client learns the reason.
void disabled() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    setEnabled(*f->store, false);
    RawTestClient* c = f->client();
    if (stopsAt(*f, !c, QStringLiteral("connect: server: connect"))) return;
    ConnectMessage hello = Fixture::hello(QStringLiteral("t.off"));
    // The wake id makes this hello the answer to a wake request, which hotkey routing must hear
    // about even though the client is turned away.
    hello[QStringLiteral("wakeRequestId")] = "wake-off";
    sendQuietly(c, hello);
    const RawTestClient::Gathered got = c->readUntilClosed(3);
    // Exactly one message is allowed, so a consentPending before the denial would fail, and the
    // consent UI must not have been asked.
    check(QStringLiteral("connect: server: settings.enabled=false → consentDenied{disabled} + close"),
          got.messages.size() == 1 && got.messages[0].messageType() == QStringLiteral("consentDenied") &&
              got.messages[0].string(QStringLiteral("reason")) == QStringLiteral("disabled") && got.closed &&
              f->ui->requests.empty());
    const auto& calls = f->hot->calls;
    // The size test comes first because it guards the two index accesses. The order matters: wake
    // is recorded at index 0 and the denial at index 1.
    check(QStringLiteral("connect: server: a disabled wake hello reaches hotkey routing before the denial"),
          calls.size() >= 2 && calls[0] == QLatin1String("wake:wake-off") && calls[1] == QLatin1String("denied"),
          [&] { return Describe::textList(QStringList(calls.begin(), calls.end())); });
    // A fresh store on the same file sees only what was saved, so this tests the file and not the
    // first store's memory.
    ConnectStore reread(f->store->fileURL());
    check(QStringLiteral("connect: store: settings persist in state.json"), !reread.settings().enabled);
    f->tearDown();
}

// Holds one connection that is welcomed and one that waits for consent, switches Connect off under
// both, and then on again. The two states get different goodbyes: a fatal unauthorized for the
// first, consentDenied for the second.
void disabledLive() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::allow;
    const auto live = f->handshake(QStringLiteral("t.live"));
    if (stopsAt(*f, !live, QStringLiteral("connect: server: handshake"))) return;
    // In this mode the prompt stays unanswered, which keeps the second client pending until the
    // switch is thrown.
    f->ui->mode = FakeConsentUI::Mode::never;
    RawTestClient* waiting = f->client();
    if (stopsAt(*f, !waiting, QStringLiteral("connect: server: connect"))) return;
    sendQuietly(waiting, Fixture::hello(QStringLiteral("t.waiting")));
    // Read before the switch, both to prove that the client was really waiting and to take the
    // message out of the stream gathered later.
    const bool wasPending = text(waiting->next(3), "type") == QStringLiteral("consentPending");

    setEnabled(*f->store, false);
    const RawTestClient::Gathered L = live->client->readUntilClosed(3);
    {
        // The sink is told "revoked" while the client's message says "disabled"; both words are
        // checked, so they cannot be merged without changing this group.
        const bool ended = std::any_of(f->sink->ended.begin(), f->sink->ended.end(),
                                       [](const FakeSink::Ended& e) { return e.reason == QLatin1String("revoked"); });
        // Emptiness is settled first, since back() on an empty list is undefined.
        bool ok = ended && !L.messages.empty() && L.closed;
        if (ok) {
            const ConnectMessage& last = L.messages.back();
            ok = last.string(QStringLiteral("code")) == QStringLiteral("unauthorized") &&
                 last.string(QStringLiteral("reason")) == QStringLiteral("disabled") &&
                 last.boolean(QStringLiteral("fatal")) == true;
        }
        check(QStringLiteral("connect: server: switching Connect off ends the session and closes ready connections "
                             "(unauthorized{disabled})"),
              ok, [&] { return describeEnded(*f->sink) + " " + printed(L.messages.empty() ? ConnectMessage{} : L.messages.back()); });
    }
    const RawTestClient::Gathered P = waiting->readUntilClosed(3);
    // The count of one withdrawn prompt shows that the question also disappears from the user's
    // side and does not linger after the client is gone.
    check(QStringLiteral("connect: server: switching Connect off answers a pending prompt consentDenied{disabled}"),
          wasPending && !P.messages.empty() &&
              P.messages.back().messageType() == QStringLiteral("consentDenied") &&
              P.messages.back().string(QStringLiteral("reason")) == QStringLiteral("disabled") && P.closed &&
              f->ui->withdrawn == 1,
          [&] {
              QStringList items;
              for (const auto& m : P.messages) items << printed(m);
              return Describe::list(items);
          });

    // The same server is used again, so this shows that switching off did not stop it from
    // listening. The new client has no grant and the mode is still never, so consentPending is the
    // expected answer.
    setEnabled(*f->store, true);
    RawTestClient* back = f->client();
    if (stopsAt(*f, !back, QStringLiteral("connect: server: connect"))) return;
    sendQuietly(back, Fixture::hello(QStringLiteral("t.back")));
    check(QStringLiteral("connect: server: switched back on, hellos are answered again"),
          text(back->next(3), "type") == QStringLiteral("consentPending"));
    f->tearDown();
}

// Covers both sides of the quiet flag: without a token the client is refused and no prompt
// appears, with a valid token it is welcomed as usual.
void quiet() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    RawTestClient* c = f->client();
    if (stopsAt(*f, !c, QStringLiteral("connect: server: connect"))) return;
    ConnectMessage hello = Fixture::hello(QStringLiteral("t.quiet"));
    hello[QStringLiteral("quiet")] = true;
    sendQuietly(c, hello);
    const RawTestClient::Gathered got = c->readUntilClosed(3);
    check(QStringLiteral("connect: server: quiet hello without token → consentDenied{quiet}, close, consent UI never asked"),
          got.messages.size() == 1 && got.messages[0].string(QStringLiteral("reason")) == QStringLiteral("quiet") &&
              got.closed && f->ui->requests.empty());

    // The token has to come from an ordinary handshake first, because a quiet hello cannot obtain
    // consent.
    f->ui->mode = FakeConsentUI::Mode::allow;
    const auto granted = f->handshake(QStringLiteral("t.quiet2"));
    if (stopsAt(*f, !granted, QStringLiteral("connect: server: quiet handshake"))) return;
    RawTestClient* again = f->client();
    if (stopsAt(*f, !again, QStringLiteral("connect: server: connect"))) return;
    // The client id must be the one the token was granted to; the display name is passed only to
    // reach the token parameter behind it.
    ConnectMessage quietWithToken = Fixture::hello(QStringLiteral("t.quiet2"), QStringLiteral("Test App"), granted->token);
    quietWithToken[QStringLiteral("quiet")] = true;
    sendQuietly(again, quietWithToken);
    check(QStringLiteral("connect: server: quiet hello with a valid token → welcome"),
          text(again->next(3), "type") == QStringLiteral("welcome"));
    f->tearDown();
}

}  // namespace ConnectTestsA
