// Clients suite: the application's own Safari extension, and the look-through
// of the browser bridge to the browser behind it, over a private server whose
// code-signature lookups are fakes.
#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsClientsGroups.h"
#include "connect/ConnectCatalog.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "core/Constants.h"
#include "selfcheck/UnitTests.h"

using ConnectTestsA::FakeConsentUI;
using ConnectTestsA::Fixture;
using ConnectTestsA::sendQuietly;
using ConnectTestsA::stopsAt;
using ConnectTestsA::waitFor;
using UnitTests::check;

namespace ConnectTestsClients {

namespace {

// Plays the team Quorline itself is signed with: useBoxes() gives it to the server as its own, and
// the code infos meant to be "ours" carry it too.
const QString ownTeam = QStringLiteral("ABCDE12345");

// Takes one message off the client's queue, so consecutive calls report consecutive messages.
// nullopt means that next() returned nothing within the timeout.
std::optional<QString> typeOf(RawTestClient* client, double timeout = 3) {
    const auto m = client->next(timeout);
    return m ? m->messageType() : std::nullopt;
}

// The server's code lookups answer what the boxes hold.
struct CodeBoxes {
    // Read at every lookup, so assigning a new value before opening a client decides who that
    // client appears to be. Empty stands for unsigned code.
    std::optional<ConnectCodeInfo> peer;
    std::optional<ConnectCodeInfo> parent;
};

// The lookups hold the boxes through a shared_ptr taken by value, so the boxes live as long as the
// server can call them, while the test keeps its own handle for changing them.
void useBoxes(Fixture& f, const std::shared_ptr<CodeBoxes>& boxes) {
    f.server->resolveCode = [boxes](int, std::optional<pid_t>) { return boxes->peer; };
    // Any ordinary pid would do, but not 1: the look-through treats a bridge whose parent is 1 as
    // orphaned and refuses it.
    f.server->resolveParentPid = [](pid_t) { return std::optional<pid_t>(4242); };
    f.server->resolveParentCode = [boxes](pid_t) { return boxes->parent; };
    f.server->ownTeamId = [] { return std::optional<QString>(ownTeam); };
    // No consent request gets an answer, so a prompted client stays at consentPending and its
    // entry remains in ui->requests. The counts tested below are therefore running totals across
    // clients.
    f.ui->mode = FakeConsentUI::Mode::never;
}

}  // namespace

// Three clients send the same hello while the code behind them changes: our own team, another
// team, unsigned. The expected prompt totals are 0, 1 and 2, so the order of the clients matters.
void ownExtension() {
    const QString ownSigning = kBundleID() + ".safari";
    const QString own = ConnectServer::ownSafariClientId();
    const ConnectCodeInfo ownCode(ownTeam, ownSigning);
    // Each of these two differs from ownCode in a single field, so a failing rule check points at
    // either the team or the signing id.
    const ConnectCodeInfo otherTeam(QStringLiteral("OTHERTEAM1"), ownSigning);
    const ConnectCodeInfo wrongSigning(ownTeam, QStringLiteral("com.example.safari"));

    auto f = Fixture::make();
    if (!f) return check("clients: own extension: fixture", false);
    auto boxes = std::make_shared<CodeBoxes>();
    boxes->peer = ownCode;
    useBoxes(*f, boxes);
    const auto& server = *f->server;

    check("clients: own extension: the rule (team, signing id, client id)",
          server.isOwnExtension(own, ownCode) && !server.isOwnExtension("com.fenwixlabs.quorline.chrome", ownCode) &&
              !server.isOwnExtension(own, otherTeam) && !server.isOwnExtension(own, wrongSigning) &&
              !server.isOwnExtension(own, std::nullopt));

    const ConnectMessage hello = Fixture::hello(own, QStringLiteral("Safari"));
    RawTestClient* first = f->client();
    if (stopsAt(*f, !first, "clients: own extension: connect")) return;
    sendQuietly(first, hello);
    // The declarators are initialised from left to right, so t1, t2 and t3 hold the messages in
    // order of arrival. The same calls written as function arguments would have no fixed order.
    const auto t1 = typeOf(first), t2 = typeOf(first), t3 = typeOf(first);
    const auto grants = f->store->grants();
    // consentPending arrives even though no card is shown, so the empty request list is what
    // proves the absence of a prompt. The stored identity is the team and the signing id joined by
    // a colon.
    check("clients: own extension: granted and welcomed with no consent card",
          t1 == QStringLiteral("consentPending") && t2 == QStringLiteral("consentGranted") &&
              t3 == QStringLiteral("welcome") && f->ui->requests.empty() && !grants.empty() &&
              grants.front().identity == ownTeam + ":" + ownSigning,
          [&] {
              return t1.value_or("nil") + " " + t2.value_or("nil") +
                     " prompts=" + QString::number(f->ui->requests.size());
          });
    // Taken before first is closed, while its connection should still be listed.
    const auto connections = f->server->connections();
    check("clients: own extension: its connection stands for Safari for the read shortcut (FWX-573)",
          std::any_of(connections.begin(), connections.end(),
                      [&](const auto& c) { return c->clientId == own && c->isOwnSafariExtension; }));
    first->close();

    // A grant for this client id already exists from the first client, but under our team's
    // identity. It must not carry over to the same client id and signing id from another team.
    boxes->peer = otherTeam;
    RawTestClient* second = f->client();
    if (stopsAt(*f, !second, "clients: own extension: connect 2")) return;
    sendQuietly(second, hello);
    const auto pending = typeOf(second);
    // The prompt may be recorded a little after the client has its message, hence the wait. The
    // short next(0.3) in the check then confirms that nothing, such as a welcome, follows.
    const bool prompted = waitFor(2, [&] { return f->ui->requests.size() == 1; });
    check("clients: own extension: another team's code saying it is Safari gets the consent card",
          pending == QStringLiteral("consentPending") && prompted && !second->next(0.3));
    const auto others = f->server->connections();
    // anyOther keeps the result from being hollow: with no connection from the other team in the
    // list, noneSafari would stay true without having tested anything.
    bool anyOther = false, noneSafari = true;
    for (const auto& c : others) {
        if (c->identity && c->identity->string.startsWith("OTHERTEAM1")) {
            anyOther = true;
            noneSafari = noneSafari && !c->isOwnSafariExtension;
        }
    }
    check("clients: own extension: another team's code saying it is Safari never stands for Safari",
          anyOther && noneSafari);
    second->close();

    // An empty box makes the peer unsigned. The request total of 2 includes the one left by the
    // second client.
    boxes->peer.reset();
    RawTestClient* third = f->client();
    if (stopsAt(*f, !third, "clients: own extension: connect 3")) return;
    sendQuietly(third, hello);
    const auto unsignedType = typeOf(third);
    check("clients: own extension: unsigned code saying it is Safari gets the consent card",
          unsignedType == QStringLiteral("consentPending") && waitFor(2, [&] { return f->ui->requests.size() == 2; }));
    third->close();

    // Done last because it changes the server's own team for everything after it. Putting ownCode
    // back in the box leaves the missing team as the sole reason for the refusal: the same code
    // passed the rule at the start.
    f->server->ownTeamId = [] { return std::optional<QString>(); };
    boxes->peer = ownCode;
    check("clients: own extension: an unsigned Quorline trusts nobody as itself",
          !f->server->isOwnExtension(own, boxes->peer));
    f->tearDown();
}

// First exercises the look-through as a plain function with fake lookups, then runs seven clients
// against one server. From there on the boxes and the request total carry over from client to
// client, so moving a step changes what later checks should expect.
void bridgeLookThrough() {
    const QString bridgeId = ConnectIdentity::bridgeSigningId();
    const ConnectCodeInfo bridge(ownTeam, bridgeId, QStringLiteral("/Applications/Quorline.app"));
    const ConnectCodeInfo chrome(QStringLiteral("EQHXZ8M8AV"), QStringLiteral("com.google.Chrome"),
                                 QStringLiteral("/Applications/Google Chrome.app"), QStringLiteral("Google LLC"));
    // This and the next carry the bridge's signing id but not our team, to show that the signing
    // id alone does not make a bridge ours.
    const ConnectCodeInfo otherBridge(QStringLiteral("OTHERTEAM1"), bridgeId);
    const ConnectCodeInfo teamlessBridge(std::nullopt, bridgeId);
    const ConnectCodeInfo teamlessX(std::nullopt, QStringLiteral("x"));
    const ConnectCodeInfo outside(QStringLiteral("ZZZZZ99999"), QStringLiteral("org.example.Browser"));
    const ConnectCodeInfo aOut(std::nullopt, QStringLiteral("a.out"));

    using Parent = std::optional<pid_t>;
    // Leaving parentCode out means Chrome is the parent. Because nullopt already has that meaning,
    // a parent with no code at all needs withParentCode set to false.
    auto look = [&](const std::optional<ConnectCodeInfo>& peer, std::optional<QString> team = ownTeam,
                    Parent parentPid = 4242, std::optional<ConnectCodeInfo> parentCode = std::nullopt,
                    bool withParentCode = true) {
        const std::optional<ConnectCodeInfo> parent =
            withParentCode && !parentCode ? std::optional(chrome) : parentCode;
        return ConnectIdentity::lookThroughBridge(
            peer, team, 4000, [parentPid](pid_t) { return parentPid; }, [parent](pid_t) { return parent; });
    };
    // The result has three cases: an empty outer optional means the peer is not our bridge, a
    // filled outer with an empty inner means refusal, and both filled gives the browser. Hence the
    // two tests before the double dereference.
    const auto seen = look(bridge);
    const std::optional<ConnectCodeInfo> browser = seen && *seen ? **seen : std::optional<ConnectCodeInfo>();
    check("clients: bridge: our bridge is seen through to the browser that spawned it",
          browser && browser->teamId == QStringLiteral("EQHXZ8M8AV") &&
              browser->signingId == QStringLiteral("com.google.Chrome") &&
              browser->bundlePath == QStringLiteral("/Applications/Google Chrome.app") &&
              browser->developerName == QStringLiteral("Google LLC") && browser->via == ownTeam + ":" + bridgeId);
    // The negation tests the outer optional, so a refusal would fail here: these peers must be
    // passed over, not rejected. A bridge also counts as foreign when Quorline's own team is
    // unknown.
    check("clients: bridge: anything that isn't our own team's bridge is left alone",
          !look(chrome) && !look(otherBridge) && !look(teamlessBridge) && !look(bridge, std::nullopt) &&
              !look(std::nullopt));
    auto refused = [](const auto& outcome) { return outcome && !*outcome; };
    // In order: parent pid 1, a parent without a team, no parent pid, and a parent pid whose code
    // can't be found.
    check("clients: bridge: an orphaned bridge or an unsigned parent is refused",
          refused(look(bridge, ownTeam, 1)) && refused(look(bridge, ownTeam, 4242, teamlessX)) &&
              refused(look(bridge, ownTeam, std::nullopt)) &&
              refused(look(bridge, ownTeam, 4242, std::nullopt, false)));
    // The identity string comes from the browser's team and signing id. The bridge survives in via
    // alone, so grants are tied to Chrome rather than to the helper in between.
    const ConnectIdentity identity = ConnectIdentity::make(browser, QStringLiteral("com.fenwixlabs.quorline.chrome"));
    check("clients: bridge: the identity is the browser's, with the bridge as via",
          identity.string == QStringLiteral("EQHXZ8M8AV:com.google.Chrome") && identity.verified &&
              identity.bundlePath == QStringLiteral("/Applications/Google Chrome.app") && identity.via.has_value());

    auto f = Fixture::make();
    if (!f) return check("clients: bridge: fixture", false);
    // The boxes are filled before any client opens, because the look-through takes place at
    // accept, ahead of the hello.
    auto boxes = std::make_shared<CodeBoxes>();
    boxes->peer = bridge;
    boxes->parent = chrome;
    useBoxes(*f, boxes);
    const QString chromeId = QStringLiteral("com.fenwixlabs.quorline.chrome");
    const QString chromiumId = QStringLiteral("com.fenwixlabs.quorline.chromium");
    // Gives the code of the next message if it is an error, and nullopt for silence or any other
    // type, so a consentPending can't pass for a refusal.
    auto errorCode = [](RawTestClient* c) {
        const auto m = c->next(3);
        return m && m->messageType() == QStringLiteral("error") ? m->string(QStringLiteral("code")) : std::nullopt;
    };

    RawTestClient* c1 = f->client();
    if (stopsAt(*f, !c1, "clients: bridge: connect")) return;
    sendQuietly(c1, Fixture::hello(chromeId, QStringLiteral("Google Chrome")));
    const auto t1 = typeOf(c1);
    const bool oneRequest = waitFor(2, [&] { return f->ui->requests.size() == 1; });
    // Points into the request list, so it is used before a later client can add to that list. It
    // is null when no prompt came, which the check and its detail text both allow for.
    const ConnectIdentity* asked = f->ui->requests.empty() ? nullptr : &f->ui->requests.front().identity;
    check("clients: bridge: the prompt names Chrome, with Chrome's icon and developer",
          t1 == QStringLiteral("consentPending") && oneRequest && asked &&
              f->ui->requests.front().appName == QStringLiteral("Google Chrome") &&
              asked->string == QStringLiteral("EQHXZ8M8AV:com.google.Chrome") &&
              asked->bundlePath == QStringLiteral("/Applications/Google Chrome.app") &&
              asked->developerName == QStringLiteral("Google LLC"),
          [&] { return asked ? asked->string : QStringLiteral("nil"); });
    c1->close();

    RawTestClient* c2 = f->client();
    if (stopsAt(*f, !c2, "clients: bridge: connect 2")) return;
    sendQuietly(c2, Fixture::hello(QStringLiteral("com.fenwixlabs.quorline.brave")));
    // The request total still being 1 shows that the refusal came without asking the user.
    check("clients: bridge: Chrome can't use another browser's client id",
          errorCode(c2) == QStringLiteral("unauthorized") && f->ui->requests.size() == 1);
    c2->close();

    // A signed browser with no row of its own. Being signed is not enough for Chrome's client id,
    // which needs Chrome's own identity behind the bridge.
    boxes->parent = outside;
    RawTestClient* c3 = f->client();
    if (stopsAt(*f, !c3, "clients: bridge: connect 3")) return;
    sendQuietly(c3, Fixture::hello(chromeId));
    check("clients: bridge: a browser outside the catalogue can't claim Chrome's id",
          errorCode(c3) == QStringLiteral("unauthorized"));
    c3->close();

    // The parent is still the outside browser. The chromium id is not among the Chrome-family
    // catalogue ids, so the hello reaches the prompt and the total rises to 2.
    RawTestClient* c4 = f->client();
    if (stopsAt(*f, !c4, "clients: bridge: connect 4")) return;
    sendQuietly(c4, Fixture::hello(chromiumId));
    const auto t4 = typeOf(c4);
    check("clients: bridge: …but may connect under its own id (it gets the prompt)",
          t4 == QStringLiteral("consentPending") && waitFor(2, [&] { return f->ui->requests.size() == 2; }));
    c4->close();

    // The peer now is Chrome itself, with the right team and signing id but no bridge in between.
    // The id is still refused, since the extension ids are reserved for connections that come
    // through the bridge.
    boxes->peer = chrome;
    boxes->parent.reset();
    RawTestClient* c5 = f->client();
    if (stopsAt(*f, !c5, "clients: bridge: connect 5")) return;
    sendQuietly(c5, Fixture::hello(chromeId));
    check("clients: bridge: a direct connection can't use a browser extension's client id",
          errorCode(c5) == QStringLiteral("unauthorized"));
    c5->close();

    // The same hello got a prompt from the outside browser, so the silence here is due to the
    // unsigned parent. No error message is sent either, and the total stays at 2.
    boxes->peer = bridge;
    boxes->parent = aOut;
    RawTestClient* c6 = f->client();
    if (stopsAt(*f, !c6, "clients: bridge: connect 6")) return;
    sendQuietly(c6, Fixture::hello(chromiumId));
    check("clients: bridge: the bridge spawned by unsigned code is dropped at accept",
          !c6->next(1) && f->ui->requests.size() == 2);
    c6->close();

    // The parent must be Chrome again before the next client opens, or it would be dropped like
    // the previous one.
    boxes->parent = chrome;
    const auto rows = ConnectCatalogEntry::all();
    const auto chromeRow = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == "chrome"; });
    if (chromeRow == rows.end()) {
        check("clients: bridge: chrome catalogue entry", false);
    } else {
        // Has to come before the client connects. The prompt from the first client was left
        // unanswered and so gave no grant, which means the consentGranted below can only stem from
        // this call.
        f->server->preapprove(*chromeRow);
        RawTestClient* c7 = f->client();
        if (stopsAt(*f, !c7, "clients: bridge: connect 7")) return;
        sendQuietly(c7, Fixture::hello(chromeId, QStringLiteral("Google Chrome")));
        const auto a = typeOf(c7), b = typeOf(c7), c = typeOf(c7);
        const auto grants = f->store->grants();
        check("clients: bridge: Connect in Settings pre-approves Chrome through the bridge, no prompt",
              a == QStringLiteral("consentPending") && b == QStringLiteral("consentGranted") &&
                  c == QStringLiteral("welcome") && f->ui->requests.size() == 2 &&
                  std::any_of(grants.begin(), grants.end(),
                              [](const GrantRecord& g) { return g.identity == "EQHXZ8M8AV:com.google.Chrome"; }));
        c7->close();
    }

    // Comes last because it strips the server of its team. The id refused to the direct connection
    // above is now open, as the reservation depends on Quorline knowing its own team.
    f->server->ownTeamId = [] { return std::optional<QString>(); };
    check("clients: bridge: an unsigned (dev) Quorline reserves no ids",
          !f->server->bridgeClientIdRefusal(chromeId, std::nullopt));
    f->tearDown();
}

}  // namespace ConnectTestsClients
