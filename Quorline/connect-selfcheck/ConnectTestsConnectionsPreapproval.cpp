// Connections suite: the one-off pre-approval that a setup page's Connect
// leaves on the server — the rule on its own, and the whole road through a
// private server whose peers' signatures the checks choose.
#include <QPushButton>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsCRig.h"
#include "connect-selfcheck/ConnectTestsConnectionsGroups.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "core/L10n.h"
#include "selfcheck/UnitTests.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/PluginSetupPage.h"

using UnitTests::check;

namespace ConnectTestsConnections {

// Tests pre-approval on two levels. preapprovalRule asks a ConnectPreapproval directly about
// signatures, times and client ids; preapprovalThroughServer has a pane's Connect record one on a
// private server and then watches whether a hello brings up a consent card. ServerRoad keeps the
// peer's signature and the time in shared boxes that the server reads through hooks, so both can
// change between connections. The server steps share one store and one growing list of prompts, so
// each depends on what the earlier ones left. obsidianEntry supplies the catalogue row with a
// signing team that both Connect and the server need.
ConnectCatalogEntry obsidianEntry() {
    ConnectCatalogEntry e;
    e.id = "obsidian";
    e.name = "Obsidian";
    e.bundleId = "md.obsidian";
    e.clientIds = {"md.obsidian.plugin.quorline"};
    e.getURL = page();
    e.pluginBased = true;
    e.category = "Notes";
    e.developer = "Fenwix Labs";
    e.wakeURLTemplate = obsidianTemplate();
    e.connectActivates = false;
    e.finishHint = QStringLiteral("Run the command in Obsidian.");
    e.pluginName = QStringLiteral("Quorline Read Aloud");
    e.pluginInstallURL = page();
    e.signerTeamId = QStringLiteral("6JSW4SJWN9");
    return e;
}

void preapprovalRule() {
    // Taken once, so the times below are exact distances from it, however long the checks take.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // In order: the client ids it covers, the signing team, the app's bundle id, and the end of
    // the window 120 seconds after start.
    const ConnectPreapproval approval({"md.obsidian.plugin.quorline"}, "6JSW4SJWN9", "md.obsidian", start.addSecs(120));
    const QString client = QStringLiteral("md.obsidian.plugin.quorline");
    auto admits = [&](const std::optional<ConnectCodeInfo>& code, const QDateTime& at, const QString& id) {
        return approval.admits(id, code, at);
    };
    const ConnectCodeInfo itself(QStringLiteral("6JSW4SJWN9"), QStringLiteral("md.obsidian"));
    check("connections: pre-approval: Obsidian's renderer helper and Obsidian itself, within the window, are admitted",
          admits(renderer(), start, client) && admits(itself, start, client) &&
              admits(renderer(), start.addMSecs(119000), client));
    // The end itself is outside: 119000 ms is still admitted above, while 120000 ms, exactly the
    // expiry time, is not.
    check("connections: pre-approval: expires at the end of the window",
          !admits(renderer(), start.addMSecs(120000), client) && !admits(renderer(), start.addSecs(600), client));
    // The cases are a wrong team, a missing team, an empty team, no signature at all, and two
    // wrong signing ids under the right team. md.obsidianx begins with md.obsidian, so a plain
    // prefix test would let it in; the helper md.obsidian.helper.Renderer passes because a dot
    // follows the bundle id.
    const std::vector<std::optional<ConnectCodeInfo>> refused{
        ConnectCodeInfo(QStringLiteral("OTHERTEAM1"), QStringLiteral("md.obsidian.helper.Renderer")),
        ConnectCodeInfo(std::nullopt, QStringLiteral("md.obsidian")),
        ConnectCodeInfo(QString(), QStringLiteral("md.obsidian")),
        std::nullopt,
        ConnectCodeInfo(QStringLiteral("6JSW4SJWN9"), QStringLiteral("md.obsidianx")),
        ConnectCodeInfo(QStringLiteral("6JSW4SJWN9"), QStringLiteral("com.other")),
    };
    // Gathered into one flag, so a single admitted case fails the check.
    bool noneAdmitted = true;
    for (const auto& code : refused) noneAdmitted = noneAdmitted && !admits(code, start, client);
    check(
        "connections: pre-approval: another team, an unsigned peer, no signature, or a look-alike signing id is not "
        "admitted",
        noneAdmitted);
    check("connections: pre-approval: only the entry's own client ids",
          !admits(renderer(), start, "com.example.other"));
    // These rows come from the application's own catalogue, not from obsidianEntry, and the first
    // row with each id counts. Obsidian has to be there; Leafglass may be absent, but if present
    // it must have no signing team.
    std::optional<ConnectCatalogEntry> obsidian, leafglass;
    for (const auto& row : ConnectCatalogEntry::all()) {
        if (row.id == "obsidian" && !obsidian) obsidian = row;
        if (row.id == "leafglass" && !leafglass) leafglass = row;
    }
    check(
        "connections: catalogue: Obsidian is pre-approved by its signing team; Leafglass is not (its prompt still "
        "shows)",
        obsidian && obsidian->signerTeamId == QStringLiteral("6JSW4SJWN9") && obsidian->bundleId == "md.obsidian" &&
            (!leafglass || !leafglass->signerTeamId));
}

namespace {

// What the server steps share. f and router start out empty and have to be set before pane() is
// called, because pane() copies the store, the server and the router into its hooks. The boxes are
// shared pointers, so the server's hooks and the test look at the same value.
struct ServerRoad {
    std::unique_ptr<ConnectTestsA::Fixture> f;
    std::shared_ptr<std::optional<ConnectCodeInfo>> code = std::make_shared<std::optional<ConnectCodeInfo>>(renderer());
    std::shared_ptr<QDateTime> date = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    std::shared_ptr<ConnectTestsC::Clock> clock = std::make_shared<ConnectTestsC::Clock>();
    std::shared_ptr<HotkeyRouter> router;

    // A pane over the Obsidian row, wired to this road's server and router.
    std::unique_ptr<ConnectionsPane> pane() {
        auto p = std::make_unique<ConnectionsPane>(std::vector<ConnectCatalogEntry>{obsidianEntry()});
        auto store = f->store;
        auto server = f->server;
        auto r = router;
        p->store = [store] { return store; };
        p->router = [r] { return r; };
        p->preapprove = [server](const ConnectCatalogEntry& e) { server->preapprove(e); };
        // Any bundle id counts as installed, and the launch below does nothing, so a Connect press
        // starts no real application.
        p->appURL = [](const QString&) -> std::optional<QString> { return obsidianURL(); };
        p->launch = [](const QString&) {};
        return p;
    }
    // A client, or the failing guard check and the end of the group.
    RawTestClient* client(const QString& guard) {
        RawTestClient* c = f->client();
        if (!c) {
            check(guard, false);
            f->tearDown();
        }
        return c;
    }
};

// Without a wake request id the hello is that of a client that connects by itself and not in
// answer to a Connect press.
ConnectMessage obsidianHello(const std::optional<QString>& wakeRequestId) {
    ConnectMessage m = ConnectTestsA::Fixture::hello("md.obsidian.plugin.quorline", "Obsidian");
    m["capabilities"] = JSONValue(JSONArray{JSONValue("word-events"), JSONValue("hotkey-target")});
    if (wakeRequestId) m["wakeRequestId"] = JSONValue(*wakeRequestId);
    return m;
}

QString described(const std::optional<ConnectMessage>& m) {
    return m ? ConnectTestsA::printed(*m) : QStringLiteral("nil");
}

}  // namespace

void preapprovalThroughServer() {
    ServerRoad road;
    road.f = ConnectTestsA::Fixture::make();
    if (!road.f) {
        check("connections: pre-approval server: fixture", false);
        return;
    }
    auto& f = *road.f;
    auto codeBox = road.code;
    auto dateBox = road.date;
    // Ignores the socket and process id and returns whatever the box holds at that moment, so
    // changing the box affects the next lookup without installing a new hook.
    f.server->resolveCode = [codeBox](int, std::optional<pid_t>) { return *codeBox; };
    f.server->now = [dateBox] { return *dateBox; };
    // The checks below rely on prompts being recorded and left unanswered in this mode: the number
    // of requests counts the cards, and a grant can only come from the pre-approval.
    f.ui->mode = ConnectTestsA::FakeConsentUI::Mode::never;
    // Has to match the entry's bundle id, or the wake URL would be held back as a handler
    // mismatch.
    road.clock->handlerId = QStringLiteral("md.obsidian");
    road.clock->resolve = [](pid_t, const Frontmost&) { return true; };
    road.router = HotkeyRouter::make(road.clock);
    auto server = f.server;
    auto store = f.store;
    // Server and router are tied both ways: the router asks the server for its connections and
    // settings, and the server is given the router, through which a woken hello can end the
    // waiting Connect.
    road.router->connections = [server] { return server->connections(); };
    road.router->settings = [store] { return store->settings(); };
    road.router->catalogWakeTemplate = [](const QString&) -> std::optional<QString> { return obsidianTemplate(); };
    server->hotkey = road.router;

    auto pane = road.pane();
    pane->reload();
    // For this entry the row's button opens the setup page; the wake and the pre-approval follow
    // only from the page's own Connect button.
    pane->rows[0]->button->click();
    auto* setup = pane->setupPage.get();
    if (!setup) {
        check("connections: pre-approval: the setup page opens", false);
        f.tearDown();
        return;
    }
    // No peer has a code signature here, so the page promises the consent prompt.
    check("connections: setup page before Connect: the approval in Quorline is promised",
          setup->note->text() == L("Approve in Quorline. Connecting won’t start reading.") &&
              setup->status->text() == L("Not connected"),
          [&] { return setup->note->text(); });
    setup->connectButton->click();
    // Reads the newest opened URL on each call, so after a later Connect it gives that one's
    // request id.
    const auto lastURL = [&]() -> std::optional<QString> {
        if (road.clock->opened.isEmpty()) return std::nullopt;
        return road.clock->opened.last().url;
    };
    // One press has two effects: the wake URL goes out and the server holds a pre-approval. The
    // first hello below needs both.
    check("connections: setup page after Connect: the wake URL opened, “Connecting to Obsidian…”",
          lastURL() && lastURL()->startsWith("obsidian:") && pane->connecting == std::set<QString>{"obsidian"} &&
              setup->note->text() == L("Connecting to %@…", QStringLiteral("Obsidian")) &&
              setup->status->text() == L("Connecting…") && server->preapproval.has_value(),
          [&] { return setup->note->text(); });

    RawTestClient* c1 = road.client("connections: pre-approval: connect");
    if (!c1) return;
    ConnectTestsA::sendQuietly(c1, obsidianHello(rid(lastURL())));
    // consentPending comes even when no card is shown, so this message alone proves no prompt. The
    // empty request list does.
    const auto m1 = c1->next(3), m2 = c1->next(3), m3 = c1->next(3);
    check("connections: pre-approved: the woken hello is granted and welcomed with no consent card",
          m1 && m1->messageType() == "consentPending" && m2 && m2->messageType() == "consentGranted" &&
              m2->string("token").value_or(QString()).startsWith(ConnectTestsA::grantTokenPrefix()) && m3 &&
              m3->messageType() == "welcome" && f.ui->requests.empty(),
          [&] { return described(m1) + " " + described(m2) + " prompts=" + QString::number(f.ui->requests.size()); });
    // The page may change a little after the client has read its welcome, so this waits before
    // grants and states are sampled.
    ConnectTestsA::waitFor(2, [&] { return setup->status->text() == L("Connected"); });
    const auto grants = store->grants();
    const auto state = pane->states.find("obsidian");
    // The identity joins the team and the signing id of the helper that connected. The
    // pre-approval and the pending wake are both gone, which the next connection depends on.
    check("connections: pre-approved: the setup page and the row say Connected; nothing read",
          setup->status->text() == L("Connected") && state != pane->states.end() &&
              state->second.kind() == ConnectionState::Case::connected && !grants.empty() &&
              grants.front().identity == "6JSW4SJWN9:md.obsidian.helper.Renderer" && f.sink->received.empty() &&
              !road.router->connectWake && !server->preapproval);

    // Signature and client id are the same as for c1, so only the spent pre-approval can account
    // for the card.
    RawTestClient* c2 = road.client("connections: pre-approval: connect 2");
    if (!c2) return;
    ConnectTestsA::sendQuietly(c2, obsidianHello(std::nullopt));
    const auto second = c2->next(3);
    check("connections: pre-approval is one hello: the next new hello shows the consent card",
          second && second->messageType() == "consentPending" &&
              ConnectTestsA::waitFor(2, [&] { return f.ui->requests.size() == 1; }));

    c2->close();
    // Without this the grant given to c1 would remain, and the later checks for an empty store
    // could not hold. The read that follows waits for c1 to be closed.
    if (!store->grants().empty()) store->revoke(store->grants().front().id);
    (void)c1->readUntilClosed(2);
    auto again = road.pane();
    again->reload();
    // connect() is called directly, without the setup page, and records a new pre-approval at the
    // boxed time. The next line moves that time one second beyond the consent timeout before the
    // hello is sent.
    again->connect(obsidianEntry());
    *dateBox = dateBox->addSecs(ConnectLimits::consentTimeoutSeconds + 1);
    // Cards add up over the whole function, so each step compares with the count taken just before
    // it.
    size_t n = f.ui->requests.size();
    RawTestClient* c3 = road.client("connections: pre-approval: connect 3");
    if (!c3) return;
    ConnectTestsA::sendQuietly(c3, obsidianHello(std::nullopt));
    const auto third = c3->next(3);
    // The expired pre-approval is also dropped from the server, not just passed over.
    check("connections: pre-approval expired: the hello shows the consent card",
          third && third->messageType() == "consentPending" &&
              ConnectTestsA::waitFor(2, [&] { return f.ui->requests.size() == n + 1; }) && !server->preapproval);

    c3->close();
    // Recorded after the jump in time, so it is still valid when c4 and c5 connect, and only their
    // signatures can be the reason for a card.
    server->preapprove(obsidianEntry());
    *codeBox = ConnectCodeInfo(QStringLiteral("OTHERTEAM1"), QStringLiteral("md.obsidian.helper.Renderer"));
    n = f.ui->requests.size();
    RawTestClient* c4 = road.client("connections: pre-approval: connect 4");
    if (!c4) return;
    ConnectTestsA::sendQuietly(c4, obsidianHello(std::nullopt));
    const auto fourth = c4->next(3);
    // The short extra read expects silence: a grant given in spite of the mismatch would show up
    // as another message.
    check("connections: pre-approval, signature mismatch: the hello shows the consent card, and is not granted",
          fourth && fourth->messageType() == "consentPending" &&
              ConnectTestsA::waitFor(2, [&] { return f.ui->requests.size() == n + 1; }) && !c4->next(0.3) &&
              store->grants().empty());
    // An empty box stands for a peer with no code signature.
    codeBox->reset();
    RawTestClient* c5 = road.client("connections: pre-approval: connect 5");
    if (!c5) return;
    ConnectTestsA::sendQuietly(c5, obsidianHello(std::nullopt));
    const auto fifth = c5->next(3);
    // n was taken before c4, whose card is already counted, so this one makes n + 2.
    check("connections: pre-approval, unsigned peer: the hello shows the consent card",
          fifth && fifth->messageType() == "consentPending" &&
              ConnectTestsA::waitFor(2, [&] { return f.ui->requests.size() == n + 2; }) && store->grants().empty());
    c4->close();
    c5->close();
    // Copied after two refused hellos; c1, by contrast, used up its pre-approval by being
    // admitted.
    const auto remembered = server->preapproval;
    check("connections: a refused signature does not use up the pre-approval",
          remembered && remembered->teamId == "6JSW4SJWN9");
    // The reader entry has no signing team, so the call must neither replace nor clear the
    // pre-approval already held.
    server->preapprove(entry());
    check("connections: an entry with no signing team records no pre-approval", server->preapproval == remembered);

    // The road every client takes here: Connect wakes the application, and its
    // woken hello, which has no signature, meets the consent prompt.
    auto unverified = road.pane();
    // The signature box is still empty from c5, so the pre-approval that this Connect leaves can't
    // match, and the hello needs consent although it carries the right request id.
    unverified->reload();
    unverified->connect(obsidianEntry());
    n = f.ui->requests.size();
    RawTestClient* c6 = road.client("connections: pre-approval: connect 6");
    if (!c6) return;
    ConnectTestsA::sendQuietly(c6, obsidianHello(rid(lastURL())));
    const auto sixth = c6->next(3);
    check("connections: an unverified client woken by Connect meets the consent prompt",
          sixth && sixth->messageType() == "consentPending" &&
              ConnectTestsA::waitFor(2, [&] { return f.ui->requests.size() == n + 1; }) && store->grants().empty(),
          [&] { return described(sixth) + " prompts=" + QString::number(f.ui->requests.size() - n); });
    // The earlier returns after a failed connection need no such call, because ServerRoad::client
    // has already torn the fixture down.
    f.tearDown();
}

}  // namespace ConnectTestsConnections
