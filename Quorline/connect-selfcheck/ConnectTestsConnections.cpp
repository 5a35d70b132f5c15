// The Connections suite: row states, other allowed applications, the
// catalogue, the revocation cool-down, the Connections pane and Settings
// window, and client instances.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include "connect-selfcheck/ConnectTestsClientsGroups.h"
#include "connect-selfcheck/ConnectTestsConnectionsGroups.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "connect/ConnectionState.h"
#include "connect/HotkeyDeclaration.h"
#include "core/L10n.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

using UnitTests::check;

// Calls the groups one after another through plain function pointers. A group missing from this
// list never runs, even if it is declared in the header. The using directive makes pane mean this
// suite's group and not the clients suite's function of the same name.
QL_CHECK_GROUP_NAMED(connectTestsConnections, "ConnectTestsConnections.run") {
    using namespace ConnectTestsConnections;
    // The suite's order.
    for (void (*group)() :
         {resolver, othersFolded, catalog, coolDown, templateURL, connectOnlyWake, templateHotkeyWake, pane,
          connectThroughServer, preapprovalRule, preapprovalThroughServer, instanceChecks, instanceThroughServer,
          instanceStore, instanceURL, instanceConnect, window, width, scrolling})
        group();
}

namespace ConnectTestsConnections {

// A function-local static is built on first use, so it doesn't depend on the initialisation order
// of other files. It is also the default url of entry(), so a fixture without a page has to pass
// std::nullopt explicitly.
const QString& page() {
    static const QString url = QStringLiteral("https://example.com/reader/download");
    return url;
}

const ConnectCodeInfo& renderer() {
    static const ConnectCodeInfo code(QStringLiteral("6JSW4SJWN9"), QStringLiteral("md.obsidian.helper.Renderer"),
                                      QStringLiteral("/Applications/Obsidian.app"));
    return code;
}

// Each call makes a different folder, so groups can't read each other's state.json. The caller
// removes it, as coolDown does at its end.
QString tempDir() {
    const QString dir =
        QDir::tempPath() + "/quorline-conn-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QDir().mkpath(dir);
    return dir;
}

// The parameters are the properties that the state rules and wake tests vary; the rest is
// constant. With the defaults it is an ordinary application with a download page and one client
// id, no wake template and no hint.
ConnectCatalogEntry entry(bool plugin, const std::optional<QString>& url, const std::vector<QString>& clients,
                          const std::optional<QString>& wakeTemplate, bool activates,
                          const std::optional<QString>& hint) {
    ConnectCatalogEntry e;
    e.id = QStringLiteral("reader");
    e.name = QStringLiteral("Reader");
    e.bundleId = QStringLiteral("com.example.reader.app");
    e.clientIds = clients;
    e.getURL = url;
    e.pluginBased = plugin;
    e.category = QStringLiteral("Reader");
    e.developer = QStringLiteral("Example");
    e.wakeURLTemplate = wakeTemplate;
    e.connectActivates = activates;
    e.finishHint = hint;
    return e;
}

// {id} marks where the request id goes. The catalogue check compares Obsidian's real row with this
// text, so the two have to change together.
const QString& obsidianTemplate() {
    static const QString t = QStringLiteral("obsidian://quorline-connect?requestId={id}&v=1");
    return t;
}

namespace {

// Compares only the kind. A connected state also carries the folded application, so comparing
// whole states would require building that as well.
bool isConnected(const ConnectionState& s) { return s.kind() == ConnectionState::Case::connected; }

// For comparing grant ids where their order doesn't matter.
QSet<QString> asSet(const std::vector<QString>& list) { return QSet<QString>(list.begin(), list.end()); }

// Text for failure messages only. A state that isn't connected may have no application, so null is
// printed instead of dereferenced.
QString printed(const AllowedApp* app) {
    if (!app) return QStringLiteral("nil");
    return "AllowedApp(clientId: " + Describe::quoted(app->clientId) + ", name: " + Describe::quoted(app->name) +
           ", identity: " + Describe::quoted(app->identity) +
           ", lastUsed: " + app->lastUsed.toString(Qt::ISODateWithMs) +
           ", grantIds: " + Describe::textList(QStringList(app->grantIds.begin(), app->grantIds.end())) + ")";
}

// Gives nullopt for an unknown id. Checks that use it test the optional first, so a row missing
// from the catalogue fails a check and doesn't crash the suite.
std::optional<ConnectCatalogEntry> catalogRow(const QString& id) {
    for (const auto& row : ConnectCatalogEntry::all())
        if (row.id == id) return row;
    return std::nullopt;
}

}  // namespace

// Pins down the precedence in ConnectionState::resolve. A matching grant decides first, whatever
// else is true. Without one, a client that isn't installed shows its page or, lacking a page,
// Coming soon. An installed application must declare Connect, while an installed plugin host needs
// some way to connect, such as a wake template or a hint.
void resolver() {
    using CS = ConnectionState;
    // The last argument is held at true, so the cases differ only in the entry, installation,
    // grants and declaration.
    auto resolve = [](const ConnectCatalogEntry& e, bool installed, const std::vector<GrantRecord>& grants,
                      bool declares) { return CS::resolve(e, installed, grants, declares, true); };
    // A is an application with a page and B one without. C to E are plugin hosts without a page: C
    // has a wake template, D has neither template nor hint, E has only a hint. F is an application
    // with two client ids.
    const auto A = [] { return entry(false); };
    const auto B = [] { return entry(false, std::nullopt); };
    const auto C = [] { return entry(true, std::nullopt, {"com.example.reader"}, obsidianTemplate()); };
    const auto D = [] { return entry(true, std::nullopt); };
    const auto E = [] {
        return entry(true, std::nullopt, {"com.example.reader"}, std::nullopt, true, "Connect in its menu.");
    };
    const auto F = [] { return entry(false, page(), {"a.one", "a.two"}); };
    // The second argument of grant() is an age: the larger it is, the earlier the last use. g11
    // was therefore last used before g0.
    const GrantRecord g0 = grant("com.example.reader");
    const GrantRecord g11 = grant("com.example.reader", 120);

    check("connections: not installed, with a page → Not installed (Get)",
          resolve(A(), false, {}, true) == CS::notInstalled(page()));
    check("connections: not installed, no page → Coming soon", resolve(B(), false, {}, true) == CS::comingSoon());
    check("connections: installed, no grant → Not connected (Connect)",
          resolve(A(), true, {}, true) == CS::notConnected());
    // Differs from the previous case only in the declaration. The entry still has a page, but a
    // page counts only while the application is absent.
    check("connections: installed without QuorlineConnect in its Info.plist → Coming soon (Leafglass 0.4.0)",
          resolve(A(), true, {}, false) == CS::comingSoon());
    check(
        "connections: installed without QuorlineConnect, with a grant → still Connected (the only place to revoke it)",
        isConnected(resolve(A(), true, {g0}, false)));
    // With the same false declaration that stops A, C still gets Not connected: the plugin does
    // the connecting, not its host.
    check("connections: a plugin host needs no QuorlineConnect of its own",
          resolve(C(), true, {}, false) == CS::notConnected());
    check("connections: plugin host installed, no page and no wake → Coming soon",
          resolve(D(), true, {}, true) == CS::comingSoon());
    // E is D plus a hint, and the hint alone moves the result from Coming soon to Not connected.
    check("connections: plugin host installed, no wake but a hint where to connect in it → Not connected (Anki)",
          resolve(E(), true, {}, true) == CS::notConnected());
    check("connections: plugin host installed with a wake template → Not connected",
          resolve(C(), true, {}, true) == CS::notConnected());
    check("connections: plugin host not installed, unpublished → Coming soon",
          resolve(C(), false, {}, true) == CS::comingSoon());
    const CS s11 = resolve(A(), true, {g11}, true);
    // isConnected comes first in the condition, so app() is dereferenced only when there is an
    // application behind it.
    check("connections: a grant for its client → Connected, with its last use",
          isConnected(s11) && s11.app()->grantIds == std::vector<QString>{g11.id} &&
              s11.app()->lastUsed == g11.lastUsedAt);
    check("connections: a grant for any of its client ids counts",
          isConnected(resolve(F(), true, {grant("a.two")}, true)));
    check("connections: a grant for another client id does not count",
          resolve(A(), true, {grant("com.other.app")}, true) == CS::notConnected());
    // If a missing application hid its grant, the user would have no row left from which to revoke
    // it.
    check("connections: a grant wins even when the app is gone (the only place to revoke it)",
          isConnected(resolve(A(), false, {g11}, true)));
    check("connections: a grant wins over Coming soon", isConnected(resolve(B(), false, {g11}, true)));
    // Three grants over both client ids of F, aged 259200, 300 and 7200. g2 is the most recent, so
    // the folded row takes its last use and its name "Reader 2". All three ids must survive,
    // because revoking the row has to reach every grant behind it.
    const GrantRecord g1 = grant("a.one", 259200, "g1");
    const GrantRecord g2 = grant("a.one", 300, "g2", {}, "Reader 2");
    const GrantRecord g3 = grant("a.two", 7200, "g3");
    const CS folded = resolve(F(), true, {g1, g2, g3}, true);
    check("connections: duplicate grants fold into one: the latest use, every grant id",
          isConnected(folded) && folded.app()->lastUsed == g2.lastUsedAt &&
              asSet(folded.app()->grantIds) == QSet<QString>{"g1", "g2", "g3"} && folded.app()->name == "Reader 2",
          [&] { return printed(folded.app()); });
    // The identity's "unverified:" prefix makes the difference; s11 carries the fixture's default
    // identity and counts as verified.
    const CS unverified =
        resolve(A(), true, {grant("com.example.reader", 0, {}, "unverified:com.example.reader")}, true);
    check("connections: the grant's identity says Verified or not",
          isConnected(unverified) && !unverified.app()->verified() && isConnected(s11) && s11.app()->verified());
    const auto O = catalogRow("obsidian");
    check("connections: Obsidian installed, plugin never connected → Not connected (it has a wake)",
          O && resolve(*O, true, {}, true) == CS::notConnected());
    // Obsidian has a page, unlike the fixture plugin host C, so its absence gives Not installed
    // and not Coming soon.
    check("connections: Obsidian not installed → Not installed, Get opens the plugin's Community page",
          O && O->pluginInstallURL && resolve(*O, false, {}, true) == CS::notInstalled(*O->pluginInstallURL) &&
              O->getURL == O->pluginInstallURL);
}

// Of the four grants, r1 drops out because its client id belongs to the catalogue's entry, and the
// two Pad grants fold into one row. Pad's latest use has age 18000 and Draft's has 60, so Draft
// comes first.
void othersFolded() {
    const std::vector<ConnectCatalogEntry> catalogue{entry()};
    const GrantRecord p1 = grant("com.example.pad", 259200, "p1", "unverified:com.example.pad", "Pad");
    const GrantRecord r1 = grant("com.example.reader", 0, "r1", "ABCDE12345:com.example.reader", "Reader");
    const GrantRecord d1 = grant("com.example.draft", 60, "d1", "QX7Z3K2M9A:com.example.draft", "Draft");
    const GrantRecord p2 = grant("com.example.pad", 18000, "p2", "unverified:com.example.pad", "Pad");
    const auto others = AllowedApp::others({p1, r1, d1, p2}, catalogue);
    QStringList ids;
    for (const auto& app : others) ids << app.clientId;
    check("connections: other apps: not the catalogue's, one row per client id, most recently used first",
          ids == QStringList{"com.example.draft", "com.example.pad"}, [&] { return Describe::textList(ids); });
    check("connections: other apps: duplicates collapsed with the latest lastUsed and every grant id",
          !others.empty() && others.back().lastUsed == p2.lastUsedAt &&
              asSet(others.back().grantIds) == QSet<QString>{"p1", "p2"});
    // The identity has the form team:signing id. "QX7Z3K2M9A:com.example.draft" yields the Team ID
    // before the colon and the id for the icon after it. An "unverified:" identity still yields
    // its id for the lookup.
    check("connections: other apps: Unverified, or Verified with the Team ID; icon looked up by signing id",
          !others.empty() && !others.back().verified() && others.front().teamId() == QStringLiteral("QX7Z3K2M9A") &&
              others.front().lookupBundleId() == "com.example.draft" &&
              others.back().lookupBundleId() == "com.example.pad");
    check("connections: other apps: none when every grant is the catalogue's",
          AllowedApp::others({r1}, catalogue).empty());
}

// Checks the real catalogue, not fixtures, so adding or editing a client has to satisfy these
// rules as well.
void catalog() {
    const auto rows = ConnectCatalogEntry::all();
    QStringList ids;
    for (const auto& r : rows) ids << r.id;
    // An exact list, because the order is what users see: the Connections pane lists its clients
    // in catalogue order.
    check("connections: Leafglass, Obsidian, then the FWX-329 and FWX-400 clients",
          ids == QStringList{"leafglass", "obsidian", "zotero", "anki", "safari", "chrome", "brave", "edge", "vivaldi",
                             "arc"},
          [&] { return Describe::textList(ids); });
    // Sets drop duplicates, so a set smaller than the number of insertions reveals one. Client ids
    // are compared with their total and not with the number of rows, since a row may have several;
    // this also catches an id repeated within one row.
    QSet<QString> bundles, clients;
    size_t clientCount = 0;
    for (const auto& r : rows) {
        bundles.insert(r.bundleId);
        for (const auto& c : r.clientIds) clients.insert(c);
        clientCount += r.clientIds.size();
    }
    check("connections: ids, bundle ids and client ids are unique",
          size_t(QSet<QString>(ids.begin(), ids.end()).size()) == rows.size() &&
              size_t(bundles.size()) == rows.size() && size_t(clients.size()) == clientCount);
    // Requires at least two parts joined by dots: "md.obsidian" matches, while "obsidian" alone or
    // a trailing dot does not.
    const QRegularExpression reverseDNS(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    QStringList problems;
    for (const auto& r : rows) {
        bool bad = r.name.isEmpty() || r.category.isEmpty() || r.developer.isEmpty() ||
                   !reverseDNS.match(r.bundleId).hasMatch() || r.clientIds.empty();
        // Keeps an earlier failure, so a row with several faulty ids is still named only once.
        // Page and template problems are added separately with their own suffix.
        for (const auto& c : r.clientIds) bad = bad || !reverseDNS.match(c).hasMatch();
        if (bad) problems << r.id;
        if (r.getURL) {
            const QUrl url(*r.getURL);
            if (url.scheme() != "https" || url.host().isEmpty()) problems << r.id + " url";
        }
        // The request id "x" is a dummy. What counts is that the template expands to a URL at all;
        // a row without a template is fine.
        if (r.wakeURLTemplate && !HotkeyDeclaration::wakeURL(*r.wakeURLTemplate, QStringLiteral("x")))
            problems << r.id + " template";
    }
    check("connections: every entry is well formed (names, reverse-DNS ids, https pages, templates)",
          problems.isEmpty(), [&] { return Describe::textList(problems); });
    const auto leaf = catalogRow("leafglass");
    check(
        "connections: Leafglass: own bundle id and client id, Get = the latest release, not a plugin, wakes by its "
        "Info.plist, activates",
        leaf && leaf->bundleId == "com.fenwixlabs.leafglass" &&
            leaf->clientIds == std::vector<QString>{"com.fenwixlabs.leafglass"} &&
            leaf->getURL == ConnectCatalogEntry::leafglassDownloadURL() && !leaf->pluginBased &&
            !leaf->wakeURLTemplate && leaf->connectActivates);
    // Without the row, the check above has already failed, and these two would have nothing to
    // dereference.
    if (leaf) {
        check("connections: Leafglass not on this Mac → Get opens the latest release",
              ConnectionState::resolve(*leaf, false, {}, true, true) ==
                  ConnectionState::notInstalled(ConnectCatalogEntry::leafglassDownloadURL()));
        check("connections: Leafglass installed without QuorlineConnect (0.4.0) → still Coming soon, Get or not",
              ConnectionState::resolve(*leaf, true, {}, false, true) == ConnectionState::comingSoon());
    }
    const auto obsidian = catalogRow("obsidian");
    check(
        "connections: Obsidian: the host's bundle id, the plugin's client id, plugin-based, Get = the plugin page, "
        "the wake template, not activated",
        obsidian && obsidian->bundleId == "md.obsidian" &&
            obsidian->clientIds == std::vector<QString>{"md.obsidian.plugin.quorline"} && obsidian->pluginBased &&
            obsidian->getURL == obsidian->pluginInstallURL && obsidian->pluginName == "Quorline Read Aloud" &&
            obsidian->pluginInstallURL == ConnectCatalogEntry::obsidianPluginURL() &&
            obsidian->wakeURLTemplate == obsidianTemplate() && !obsidian->connectActivates && obsidian->finishHint);
    // Leafglass is in the catalogue but has no template, and the notes application isn't in it at
    // all. Both must give nothing, not Obsidian's template.
    check("connections: the template is looked up by the host's bundle id",
          ConnectCatalogEntry::wakeTemplate("md.obsidian") == obsidianTemplate() &&
              !ConnectCatalogEntry::wakeTemplate("com.fenwixlabs.leafglass") &&
              !ConnectCatalogEntry::wakeTemplate("com.example.notes"));

    // The language is global to the process. It is saved here and restored before the result is
    // reported, so that the groups that follow get their texts in the language the run started
    // with.
    const AppLanguage remembered = L10n::language();
    QStringList untranslated;
    // Calls all() anew each time, because the texts have to be produced under the language in
    // force at that moment. Each row adds two items, with an empty string for a missing hint, so
    // the lists keep the same positions in every language.
    auto texts = [] {
        QStringList list;
        for (const auto& r : ConnectCatalogEntry::all()) list << r.category << r.finishHint.value_or(QString());
        return list;
    };
    for (const AppLanguage language : AppLanguage::allCases()) {
        // English is the baseline, and comparing it with itself would report every text.
        if (language == AppLanguage::english) continue;
        L10n::use(language);
        const QStringList translated = texts();
        L10n::use(AppLanguage::english);
        const QStringList english = texts();
        for (int i = 0; i < translated.size() && i < english.size(); ++i)
            if (translated[i] == english[i] && !translated[i].isEmpty())
                untranslated << language.rawValue() + ": " + translated[i];
    }
    L10n::use(remembered);
    check("connections: every category and hint is translated", untranslated.isEmpty(),
          [&] { return untranslated.join("; "); });
}

// Works through three stages on one state file: lifting the cool-down in memory, finding the lift
// in the file, and lifting an entry stored without a client id. The inner scopes end each store
// before the file is rewritten by hand.
void coolDown() {
    const QString dir = tempDir();
    const QString file = dir + "/state.json";
    {
        ConnectStore store(file);
        const auto a = store.mintGrant("com.example.reader", "ABCDE12345:r", "Reader");
        const auto b = store.mintGrant("com.other.app", "ABCDE12345:o", "Other");
        for (const auto& g : store.grants()) store.revoke(g.id);
        check("connections: cool-down: both revoked tokens are refused",
              a && b && store.isRecentlyRevoked(*a) && store.isRecentlyRevoked(*b));
        // Only the first client id is named, so b's token has to stay refused. A lift that cleared
        // the whole list would fail the next check.
        store.liftCoolDown({"com.example.reader"});
        check("connections: cool-down: lifted for that app's client id only",
              a && b && !store.isRecentlyRevoked(*a) && store.isRecentlyRevoked(*b) &&
                  store.recentlyRevokedClientIds() == std::set<QString>{"com.other.app"});
        // Both stores load the file while the first one is still alive, so the lift must have been
        // saved by the call itself and not when the store is destroyed.
        ConnectStore again(file), third(file);
        check("connections: cool-down: the lift is saved",
              a && b && !again.isRecentlyRevoked(*a) && third.isRecentlyRevoked(*b));
    }
    {
        // Writes the stored form directly, since minting and revoking through the store would not
        // produce entries without a client id. Both have the same time and differ in id and
        // identity.
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(R"({"enabled":true,"grants":[],"revoked":[{"id":"aa","identity":"unverified:com.example.reader",)"
                      R"("revokedAt":"2099-01-01T00:00:00Z"},{"id":"bb","identity":"unverified:com.other.app",)"
                      R"("revokedAt":"2099-01-01T00:00:00Z"}]})");
    }
    {
        ConnectStore store(file);
        // 4070908900 is 2099-01-01T00:01:40Z, 100 seconds after the revokedAt written above. The
        // entries are thus recent by the store's clock, and "aa" can't be credited to the lift
        // merely because it expired.
        store.now = [] { return QDateTime::fromSecsSinceEpoch(4070908900, Qt::UTC); };
        store.liftCoolDown({"com.example.reader"});
        // Reads the file back, as there are no tokens for these hand-written ids to ask the store
        // about. If the file can't be opened, the text stays empty and the check fails for lack of
        // "bb".
        QFile in(file);
        const QString text = in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
        check("connections: cool-down: an old revocation without a client id is lifted by its unverified identity",
              !text.contains("\"aa\"") && text.contains("\"bb\""), [&] { return text; });
    }
    // Runs after the last store has left its scope, so nothing holds the folder's file any more.
    QDir(dir).removeRecursively();
}

// Covers how clientInstance treats the name a client gives for itself: trim first, then accept or
// ignore the whole value. Nothing is shortened or repaired; a value that breaks a rule counts as
// not given.
void instanceChecks() {
    // An absent field is passed as a null pointer, which is a different case from a JSON null
    // value. The pointer refers to the argument and is valid only during the call.
    auto instance = [](const std::optional<JSONValue>& v) { return ConnectServer::clientInstance(v ? &*v : nullptr); };
    // An empty optional is unequal to every string, so a rejected value can't pass as an expected
    // one.
    auto yields = [&](const JSONValue& v, const QString& expected) { return instance(v) == expected; };
    check("connections: instance: a string is kept, trimmed",
          yields(JSONValue("  My Vault \n"), "My Vault") && yields(JSONValue("Notes"), "Notes"));
    // U+00E9 takes two bytes in UTF-8, so 128 of them are 256 bytes and still fit: the limit
    // counts characters, not bytes. The padded value is 130 long and passes because trimming comes
    // before measuring.
    check("connections: instance: 128 characters kept, 129 ignored (after trimming)",
          instance(JSONValue(QString(128, QChar(0xE9)))) && instance(JSONValue(" " + QString(128, 'a') + " ")) &&
              !instance(JSONValue(QString(129, 'a'))));
    check("connections: instance: absent, empty or only spaces → ignored",
          !instance(std::nullopt) && !instance(JSONValue("")) && !instance(JSONValue("   \t ")));
    // Numbers and booleans must not be turned into text, and a string inside an array or object
    // must not be picked out.
    const std::vector<JSONValue> notStrings{JSONValue(3), JSONValue(true), JSONValue(nullptr),
                                            JSONValue(JSONArray{JSONValue("a")}),
                                            JSONValue(JSONObject{{QStringLiteral("a"), JSONValue("b")}})};
    bool allIgnored = true;
    for (const auto& v : notStrings) allIgnored = allIgnored && !instance(v);
    check("connections: instance: not a string → ignored", allIgnored);
    // The characters sit in the middle, where trimming can't remove them; a newline at the end was
    // accepted above. U+2028 is a line separator and not a control character, so a test for
    // control characters alone would let it through. The zero character is added as a QChar
    // because it would end a C string.
    const QStringList controls{QStringLiteral("a") + QChar(0) + "b",
                               "a\nb",
                               "a\tb",
                               QStringLiteral("a") + QChar(0x7F) + "b",
                               QStringLiteral("a") + QChar(0x1B) + "[31m",
                               QStringLiteral("a") + QChar(0x2028) + "b"};
    bool controlsIgnored = true;
    for (const QString& text : controls) controlsIgnored = controlsIgnored && !instance(JSONValue(text));
    check("connections: instance: control or line-separator characters → ignored", controlsIgnored);
    // The emoji is three symbols held together by U+200D, an invisible format character. A rule
    // that refused everything unprintable would reject it, so it has to come back unchanged.
    const QString family = QStringLiteral("家族\U0001F468\u200D\U0001F469\u200D\U0001F467");
    check("connections: instance: non-ASCII, symbols and a ZWJ emoji are fine",
          yields(JSONValue("My Notes & Ideas/ü"), "My Notes & Ideas/ü") && yields(JSONValue(family), family));
}

}  // namespace ConnectTestsConnections
