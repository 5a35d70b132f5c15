// The connect-only wake of the Connections pane, on the routing rig's fake
// clock: what it opens, how the woken client's hello, consent and welcome
// end it, and that it ends exactly once.
#include <gtest/gtest.h>

#include "connect-selfcheck/ConnectTestsCRig.h"

namespace {

using End = ConnectWake::End;
using Start = ConnectWake::Start;
using Phase = ConnectConnection::Phase;

const QString appURL = QStringLiteral("/Applications/Notes.app");
const QString bundleId = QStringLiteral("com.example.notes");

// A rig in which a wake succeeds by default: the URL's handler is the application itself, pid 500
// resolves to it, and the catalog has a template for its bundle id alone. Each test then changes
// the one condition it is about. Every ending goes into `ends`, so a second report would show up
// as a second element.
struct Wake {
    Wake() {
        rig.clock->handlerId = bundleId;
        rig.clock->resolve = [](pid_t peer, const Frontmost&) { return peer == 500; };
        rig.router->catalogWakeTemplate = [](const QString& id) -> std::optional<QString> {
            if (id != QLatin1String("com.example.notes")) return std::nullopt;
            return QStringLiteral("notes://quorline?req={id}");
        };
    }
    Start start(bool activates = false, std::optional<WakeQueryItem> instance = std::nullopt) {
        // The callback captures `this`, so the fixture has to stay where it is while a wake is
        // pending.
        return rig.router->wakeToConnect(appURL, bundleId, activates, instance, [this](End e) { ends.push_back(e); });
    }
    QString requestId() const {
        const QString url = rig.clock->opened.isEmpty() ? QString() : rig.clock->opened.last().url;
        const qsizetype at = url.indexOf(QLatin1String("req="));
        return at < 0 ? QString() : url.mid(at + 4).section('&', 0, 0);
    }
    ConnectTestsC::Rig rig;
    std::vector<End> ends;
};

TEST(ConnectOnlyWake, TemplateURLIsOpenedInTheBackgroundAndTheWelcomeEndsItConnected) {
    Wake w;
    ASSERT_EQ(w.start(false, WakeQueryItem{"vault", "My Notes & more"}), Start::woken);
    ASSERT_EQ(w.rig.clock->opened.size(), 1);
    EXPECT_EQ(w.rig.clock->opened[0].app, appURL);
    EXPECT_EQ(w.rig.clock->activated, QList<bool>{false});
    // The instance is appended as one more query item, percent-encoded. An unencoded `&` in the
    // value would end the item early.
    EXPECT_EQ(w.rig.clock->opened[0].url, "notes://quorline?req=" + w.requestId() + "&vault=My%20Notes%20%26%20more");
    // Pid 900 does not resolve to the application, so this hello must not bind the wake even
    // though it carries the right request id.
    auto other = w.rig.conn(7, 900, true, 0, Phase::awaitingHello());
    w.rig.router->helloWakeRequestId(other, w.requestId());
    auto woken = w.rig.conn(8, 500, true, 0, Phase::awaitingHello());
    w.rig.router->helloWakeRequestId(woken, w.requestId());
    w.rig.router->connectionConsentPending(woken);
    w.rig.clock->advance(60000);  // consent takes its time; no budget runs once bound
    EXPECT_TRUE(w.ends.empty());
    w.rig.router->connectionReady(woken);
    EXPECT_EQ(w.ends, std::vector<End>{End::connected});
    // A connect-only wake sends the client no read request, and once it has ended neither its
    // state nor a timer remains.
    EXPECT_TRUE(ConnectTestsC::Rig::requests(woken).isEmpty());
    EXPECT_FALSE(w.rig.router->connectWake);
    EXPECT_TRUE(w.rig.clock->armed().empty());
    EXPECT_EQ(w.rig.fallbacks, 0);
}

TEST(ConnectOnlyWake, ADeclarationComesFirstActivatesWhenAskedAndCarriesNoInstance) {
    Wake w;
    // The catalog template is still installed, but the declaration wins: the URL uses the declared
    // scheme, and `vault=A` appears nowhere in it.
    w.rig.clock->decl = ConnectTestsC::declarationWith(QStringLiteral("notesapp"));
    ASSERT_EQ(w.start(true, WakeQueryItem{"vault", "A"}), Start::woken);
    const QString url = w.rig.clock->opened[0].url;
    const QString id = ConnectTestsC::requestIdOf(url);
    EXPECT_EQ(id.size(), 22);
    EXPECT_EQ(url, "notesapp://quorline-connect/read?requestId=" + id + "&v=1");
    EXPECT_EQ(w.rig.clock->activated, QList<bool>{true});
}

TEST(ConnectOnlyWake, NothingIsOpenedWithoutAURLOrTheApplicationsOwnHandler) {
    struct Case {
        std::optional<QString> handler;
        bool hasTemplate;
        Start expected;
    };
    // Each case breaks one condition of the working setup. The refusal comes back as the return
    // value alone: nothing is opened, no wake is kept and the callback stays silent.
    for (const Case& c : {Case{bundleId, false, Start::noWakeURL}, Case{std::nullopt, true, Start::noHandler},
                          Case{QStringLiteral("com.other.app"), true, Start::handlerMismatch}}) {
        Wake w;
        w.rig.clock->handlerId = c.handler;
        if (!c.hasTemplate) w.rig.router->catalogWakeTemplate = [](const QString&) { return std::optional<QString>(); };
        EXPECT_EQ(w.start(), c.expected);
        EXPECT_TRUE(w.rig.clock->opened.isEmpty());
        EXPECT_FALSE(w.rig.router->connectWake);
        EXPECT_TRUE(w.ends.empty());
    }
}

TEST(ConnectOnlyWake, EachEndingIsToldOnce) {
    {
        Wake w;
        w.start();
        // The budget runs out between 14999 and 15001 ms. The further 60000 ms would expose a
        // timer that reports a second time.
        w.rig.clock->advance(14999);
        EXPECT_TRUE(w.ends.empty());
        w.rig.clock->advance(2);
        w.rig.clock->advance(60000);
        EXPECT_EQ(w.ends, std::vector<End>{End::noAnswer});
    }
    {
        Wake w;
        // A failed open gives the same ending as a client that never says hello.
        w.rig.clock->openResult = false;
        w.start();
        w.rig.clock->advance(60000);
        EXPECT_EQ(w.ends, std::vector<End>{End::noAnswer});
    }
    {
        Wake w;
        w.start();
        auto woken = w.rig.conn(8, 500, true, 0, Phase::awaitingHello());
        w.rig.router->helloWakeRequestId(woken, w.requestId());
        // The denial already ends the wake, so the close that follows finds nothing left to
        // report.
        w.rig.router->connectionConsentDenied(woken);
        w.rig.router->connectionClosed(woken);
        EXPECT_EQ(w.ends, std::vector<End>{End::declined});
        EXPECT_EQ(w.rig.fallbacks, 0);
    }
    {
        // A new wake drops the pending one without telling it.
        Wake w;
        std::vector<End> first;
        w.rig.router->wakeToConnect(appURL, bundleId, false, std::nullopt, [&](End e) { first.push_back(e); });
        w.start();
        // Long enough for the budgets of both wakes, so a timer left over from the dropped one
        // would have fired into `first`.
        w.rig.clock->advance(60000);
        EXPECT_TRUE(first.empty());
        EXPECT_EQ(w.ends, std::vector<End>{End::noAnswer});
    }
}

TEST(ConnectOnlyWake, APendingPressIsNotAffected) {
    Wake w;
    // The candidate of the press and the woken client share pid 500. The wake's hello and welcome
    // must still leave the press waiting for connection 1, whose read then routes to S1.
    auto candidate = w.rig.conn(1, 500);
    w.rig.press(ConnectTestsC::front(500));
    w.start();
    auto woken = w.rig.conn(8, 500, true, 0, Phase::awaitingHello());
    w.rig.router->helloWakeRequestId(woken, w.requestId());
    w.rig.router->connectionReady(woken);
    ASSERT_TRUE(w.rig.router->press);
    const QString rid = ConnectTestsC::rid(candidate);
    EXPECT_TRUE(w.rig.router->claimsRead(candidate, rid));
    w.rig.router->readOutcome(rid, QStringLiteral("S1"));
    EXPECT_EQ(w.rig.router->history.back(), PendingRequest::Outcome::routed(QStringLiteral("S1")));
    EXPECT_EQ(w.ends, std::vector<End>{End::connected});
}

}  // namespace
