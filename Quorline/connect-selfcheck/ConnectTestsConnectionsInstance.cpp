// Connections suite: the instance a client names in its hello — which
// hellos leave it in the store, what the store and its file keep, and that
// the log shows only its length.
#include <QDir>
#include <QFile>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsConnectionsGroups.h"
#include "connect/ConnectStore.h"
#include "core/Log.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

using UnitTests::check;

namespace ConnectTestsConnections {

namespace {

// Follows the instance name by two routes: instanceThroughServer sends hellos to a private server,
// and instanceStore calls a ConnectStore directly under a clock it sets itself. instanceHello
// builds the hellos for the first route, varying the instance, the token and the quiet flag. In
// both functions a step relies on the store contents left by the steps before it, so the order
// matters. The vault names sent to the server contain SENTINEL, so the scan of captured log lines
// near the end can spot a name that got through.
ConnectMessage instanceHello(const std::optional<JSONValue>& instance,
                             const std::optional<QString>& token = std::nullopt, bool quiet = false) {
    ConnectMessage m = ConnectTestsA::Fixture::hello("t.instance", "Test App", token);
    JSONObject client{{"id", JSONValue("t.instance")}, {"name", JSONValue("Test App")}, {"version", JSONValue("1.0")}};
    if (instance) client["instance"] = *instance;
    m["client"] = JSONValue(client);
    if (quiet) m["quiet"] = JSONValue(true);
    return m;
}

}  // namespace

void instanceThroughServer() {
    // The tap belongs to Log, not to this check, so the one in place is kept here and handed to
    // PutBack.
    const Log::Tap kept = Log::connectTap();
    auto lines = std::make_shared<QStringList>();
    Log::setConnectTap([lines](const QString& line) { *lines << line; });
    // Puts the old tap back on each return path, including the early ones after a failed
    // connection. It is declared before the fixture and so destroyed after it: lines logged while
    // the fixture goes away still reach the list.
    struct PutBack {
        Log::Tap tap;
        ~PutBack() { Log::setConnectTap(tap); }
    } putBack{kept};

    auto f = ConnectTestsA::Fixture::make();
    if (!f) {
        check("connections: instance server: fixture", false);
        return;
    }
    auto store = f->store;
    // Asks the store afresh on each call, so the same expression serves before and after a hello.
    auto remembered = [store] { return store->lastInstance({"t.instance"}); };
    // A failed connection is reported and the fixture torn down here, which is why callers only
    // return on null.
    auto open = [&]() -> RawTestClient* {
        RawTestClient* c = f->client();
        if (!c) {
            check("connections: instance server: connect", false);
            f->tearDown();
        }
        return c;
    };
    f->ui->mode = ConnectTestsA::FakeConsentUI::Mode::deny;
    RawTestClient* c1 = open();
    if (!c1) return;
    ConnectTestsA::sendQuietly(c1, instanceHello(JSONValue("Vault Zq9-SENTINEL denied")));
    (void)c1->readUntilClosed(3);
    RawTestClient* c2 = open();
    if (!c2) return;
    ConnectTestsA::sendQuietly(c2, instanceHello(JSONValue("Vault Zq9-SENTINEL quiet"), std::nullopt, true));
    (void)c2->readUntilClosed(3);
    // Sampled before the consented hello below stores a name. The check that uses it is reported
    // after that handshake, when asking the store again would give a different answer.
    const bool nothingYet = !remembered();

    f->ui->mode = ConnectTestsA::FakeConsentUI::Mode::allow;
    RawTestClient* c3 = open();
    if (!c3) return;
    // The two spaces on each side are there to be trimmed; the store is expected to hold the 20
    // characters between them.
    ConnectTestsA::sendQuietly(c3, instanceHello(JSONValue("  Vault Zq9-SENTINEL A  ")));
    // Three reads in sequence: pending, granted, welcome. The granted message carries the token
    // that the later hellos reuse, so without it the function stops here.
    const auto pending = c3->next(3), granted = c3->next(3), welcome = c3->next(3);
    const auto token = granted ? granted->string("token") : std::nullopt;
    if (!pending || pending->messageType() != "consentPending" || !token || !welcome ||
        welcome->messageType() != "welcome") {
        check("connections: instance server: handshake", false);
        f->tearDown();
        return;
    }
    check("connections: instance server: a denied or quiet (unauthenticated) hello remembers nothing", nothingYet);
    check("connections: instance server: a consented hello's instance is remembered, trimmed",
          remembered() == QStringLiteral("Vault Zq9-SENTINEL A"));
    // With the granted token the first answer has to be the welcome itself; a consentPending in
    // its place gives false. A failed connection also gives false and leaves teardown to the end
    // of the function.
    auto reconnect = [&](const std::optional<JSONValue>& instance) {
        RawTestClient* c = f->client();
        if (!c) return false;
        ConnectTestsA::sendQuietly(c, instanceHello(instance, token));
        const auto answer = c->next(3);
        return answer && answer->messageType() == "welcome";
    };
    // The left side of && runs first, so the store is asked only once the welcome has arrived.
    check("connections: instance server: a token hello from another vault is the most recent",
          reconnect(JSONValue("Vault Zq9-SENTINEL B/ü")) && remembered() == QStringLiteral("Vault Zq9-SENTINEL B/ü"));
    // Four hellos that must not replace the stored name: 129 characters, a number, a string with a
    // NUL inside, and no instance. Each still has to be welcomed, and the first that is not ends
    // the chain and fails the check.
    check("connections: instance server: an invalid or absent instance is ignored (the connection is still welcomed)",
          reconnect(JSONValue(QString(129, 'x'))) && reconnect(JSONValue(7)) &&
              reconnect(JSONValue(QStringLiteral("a") + QChar(0) + "b")) && reconnect(std::nullopt) &&
              remembered() == QStringLiteral("Vault Zq9-SENTINEL B/ü"));
    RawTestClient* c4 = open();
    if (!c4) return;
    // The token has the prefix of a grant token but was not issued by this store's handshake
    // above.
    ConnectTestsA::sendQuietly(c4, instanceHello(JSONValue("Vault Zq9-SENTINEL unknown"),
                                                 ConnectTestsA::grantTokenPrefix() + "abcdefg", true));
    (void)c4->readUntilClosed(3);
    check("connections: instance server: an unknown token's hello remembers nothing",
          remembered() == QStringLiteral("Vault Zq9-SENTINEL B/ü"));
    const auto grants = store->grants();
    check("connections: instance server: never identity (the grant's identity is the client's, with no vault in it)",
          grants.size() == 1 && grants[0].identity == ConnectTestsA::Fixture::expectedIdentity("t.instance"));
    // The loop walks the local copy taken above, so revoking does not disturb the iteration.
    for (const auto& g : grants)
        if (g.clientId == "t.instance") store->revoke(g.id);
    check("connections: instance server: kept across revocation",
          store->grants().empty() && remembered() == QStringLiteral("Vault Zq9-SENTINEL B/ü"));
    // A second store opened on the same file shows that the name reached the disk and is not just
    // held in the first store's memory. The raw text is read as well to find the key; a file that
    // can't be opened gives empty text and fails the check.
    const ConnectStore reread(store->fileURL());
    QFile file(store->fileURL());
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    check("connections: instance server: kept in state.json, apart from grants",
          reread.lastInstance({"t.instance"}) == QStringLiteral("Vault Zq9-SENTINEL B/ü") &&
              text.contains("\"lastInstances\""));
    const bool leaks =
        std::any_of(lines->begin(), lines->end(), [](const QString& l) { return l.contains("SENTINEL"); });
    // Only the trimmed name ending in A has this length: 5 + 1 + 12 + 1 + 1 = 20. Counted with its
    // outer spaces it would be 24.
    const bool length =
        std::any_of(lines->begin(), lines->end(), [](const QString& l) { return l.contains("instance=len20"); });
    const bool ignored =
        std::any_of(lines->begin(), lines->end(), [](const QString& l) { return l.contains("instance=ignored"); });
    // The test for an empty list keeps this from passing when the tap caught nothing, since no
    // lines would also mean no leak.
    check("connections: instance server: logs never carry the instance, only its length",
          !lines->isEmpty() && !leaks && length && ignored, [&] {
              QStringList shown;
              for (const QString& l : *lines)
                  if (l.contains("SENTINEL") || l.contains("instance")) shown << l;
              return Describe::textList(shown);
          });
    f->tearDown();
}

void instanceStore() {
    const QString dir = tempDir();
    const QString path = dir + "/state.json";
    {
        // The enclosing braces close the file, and so flush it, before the store opens the same
        // path.
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(R"({"enabled":false,"grants":[],"revoked":[],"routeHotkey":true})");
    }
    ConnectStore store(path);
    // The false for enabled comes from the file just written, so it shows that the file was read
    // and not replaced by defaults.
    check("connections: instance store: a state.json without lastInstances loads",
          !store.settings().enabled && !store.lastInstance({"a"}));
    // Time moves only through tick(), 10 seconds at a step, so two sightings never share a moment
    // by chance and the most recent is unambiguous.
    auto clock = std::make_shared<QDateTime>(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    store.now = [clock] { return *clock; };
    auto tick = [clock] { *clock = clock->addSecs(10); };
    (void)store.mintGrant("a.one", "unverified:a.one", "A", QStringLiteral("First"));
    tick();
    const auto tokenTwo = store.mintGrant("a.two", "unverified:a.two", "A", QStringLiteral("Second"));
    check("connections: instance store: across an entry's client ids the most recently seen wins",
          store.lastInstance({"a.one", "a.two"}) == QStringLiteral("Second") &&
              store.lastInstance({"a.one"}) == QStringLiteral("First"));
    tick();
    for (const auto& g : store.grants())
        if (g.clientId == "a.one") {
            // At 20 seconds a.one becomes the later of the two ids, ahead of a.two, which was seen
            // at 10.
            store.touch(g.id, "A", QStringLiteral("Third"));
            break;
        }
    check("connections: instance store: a later hello on the other id wins",
          store.lastInstance({"a.one", "a.two"}) == QStringLiteral("Third"));
    tick();
    // Touched at 30 seconds with no instance argument: the sighting is newer, yet the stored name
    // has to stay Second.
    if (tokenTwo)
        if (const auto grant = store.grantForToken(*tokenTwo)) store.touch(grant->id, "A");
    check("connections: instance store: a hello without an instance keeps the last one",
          store.lastInstance({"a.two"}) == QStringLiteral("Second") && !store.lastInstance({}));
    QDir(dir).removeRecursively();
}

}  // namespace ConnectTestsConnections
