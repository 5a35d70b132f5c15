// Clients suite: the catalogue rows of the plug-in clients, Safari and the
// Chromium family; how the extension rows resolve; the host manifests.
#include <QDir>
#include <QUuid>
#include <nlohmann/json.hpp>

#include "connect-selfcheck/ConnectTestsClientsGroups.h"
#include "connect/BrowserHosts.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectionState.h"
#include "connect/HotkeyDeclaration.h"
#include "core/Constants.h"
#include "platform/files/Folders.h"
#include "selfcheck/ReleaseSkips.h"
#include "selfcheck/UnitTests.h"

using UnitTests::check;

namespace ConnectTestsClients {

namespace {

using Row = std::optional<ConnectCatalogEntry>;
using K = ConnectCatalogEntry::PluginKind;

// Catalogue ids of the Chromium-family rows. Each is also the suffix of its row's client id
// ("edge" gives "com.fenwixlabs.quorline.edge") and the key BrowserHosts::browser() takes, so one
// spelling has to hold in all three places.
const QStringList browserKeys{"chrome", "brave", "edge", "vivaldi", "arc"};

// Returns a copy, so the result outlives a temporary vector such as the one resolver() passes in.
// The first match wins, and an unknown id gives nullopt, which is why the checks test the row
// before reading its fields.
Row rowIn(const std::vector<ConnectCatalogEntry>& rows, const QString& id) {
    for (const auto& r : rows)
        if (r.id == id) return r;
    return std::nullopt;
}

// The state of a row whose application is not installed and which has no grant. Both trailing
// flags are true, so the answer turns on the row itself: with a getURL it is notInstalled(url),
// without one comingSoon().
ConnectionState absent(const ConnectCatalogEntry& row) { return ConnectionState::resolve(row, false, {}, true, true); }

// Built from the same id functions the application uses, so comparisons with these two pin the
// shape of the URL and which store is chosen, while the release check in resolver() pins the ids
// themselves.
const QString chromeListing = "https://chromewebstore.google.com/detail/" + BrowserHosts::chromeStoreId();
const QString edgeListing = "https://microsoftedge.microsoft.com/addons/detail/" + BrowserHosts::edgeStoreId();

}  // namespace

void catalog() {
    const auto rows = ConnectCatalogEntry::all();
    auto e = [&](const QString& id) { return rowIn(rows, id); };

    const Row zotero = e("zotero");
    // The leading test of the row guards the dereferences after it: a missing row fails the check
    // instead of crashing the suite. The other catalogue checks follow the same pattern.
    check("clients: Zotero: FWX-309's facts",
          zotero && zotero->bundleId == "org.zotero.zotero" && zotero->signerTeamId == QStringLiteral("8LAYR367YV") &&
              zotero->clientIds == std::vector<QString>{"com.fenwixlabs.quorline.zotero"} &&
              zotero->wakeURLTemplate == QStringLiteral("zotero://quorline-connect/connect?requestId={id}&v=1") &&
              zotero->pluginBased && !zotero->connectActivates && zotero->hotkeyWakeNeedsGrant &&
              zotero->pluginKind == K::plugin);
    const QString page = ConnectCatalogEntry::zoteroPluginURL();
    check("clients: Zotero: Get and the plugin page are its page on the site",
          zotero && zotero->getURL == page && zotero->pluginInstallURL == page &&
              absent(*zotero) == ConnectionState::notInstalled(page));
    // The fallback stands in when the row or its template is missing, so nothing empty is
    // dereferenced. With the real template, {id} becomes r1 and the rest of the URL must come
    // through unchanged.
    const auto wake = HotkeyDeclaration::wakeURL(zotero ? zotero->wakeURLTemplate.value_or("") : QString(), "r1");
    check("clients: Zotero's wake template is a valid wake URL",
          wake == QStringLiteral("zotero://quorline-connect/connect?requestId=r1&v=1"));

    const Row anki = e("anki");
    // Anki differs from Zotero in having no wake template. Its finish hint is tested for presence,
    // not for wording, so the text can change without touching this check.
    check("clients: Anki: FWX-330's facts",
          anki && anki->bundleId == "net.ankiweb.anki" && anki->signerTeamId == QStringLiteral("ZL66D3NMZM") &&
              anki->clientIds == std::vector<QString>{"com.fenwixlabs.quorline.anki"} && !anki->wakeURLTemplate &&
              anki->pluginBased && anki->pluginKind == K::plugin && anki->hotkeyWakeNeedsGrant && anki->finishHint);
    check("clients: Anki: no Get and no add-on page until it is on AnkiWeb",
          anki && !anki->getURL && !anki->pluginInstallURL);

    const Row safari = e("safari");
    // The expected id comes from ConnectServer rather than a literal, because ownExtension() in
    // the identity checks uses that same id to be recognised as Safari's side.
    check("clients: Safari: its own extension's client id, Safari's bundle id, nothing to get",
          safari && safari->bundleId == "com.apple.Safari" &&
              safari->clientIds == std::vector<QString>{ConnectServer::ownSafariClientId()} &&
              safari->pluginKind == K::safariExtension && !safari->getURL && !safari->pluginInstallURL &&
              !safari->wakeURLTemplate);

    bool family = true;
    // family is overwritten on each pass, so the break is what preserves a failure: without it, a
    // bad "chrome" row would be hidden by a good "arc" row.
    for (const QString& key : browserKeys) {
        const Row r = e(key);
        family = r && r->clientIds == std::vector<QString>{"com.fenwixlabs.quorline." + key} &&
                 r->pluginKind == K::browserExtension && !r->getURL && !r->pluginInstallURL && !r->wakeURLTemplate &&
                 BrowserHosts::browser(key).has_value();
        if (!family) break;
    }
    check("clients: Chrome family: one entry per browser the helper names, no Get until the store listing", family);

    // Literal bundle ids, kept apart from the catalogue so that an accidental edit there shows up.
    // They can't be derived from the key: "edge" maps to com.microsoft.edgemac.
    const std::vector<std::pair<QString, QString>> bundles{{"chrome", "com.google.Chrome"},
                                                           {"brave", "com.brave.Browser"},
                                                           {"edge", "com.microsoft.edgemac"},
                                                           {"vivaldi", "com.vivaldi.Vivaldi"},
                                                           {"arc", "company.thebrowser.Browser"}};
    check("clients: Chrome family: bundle ids as the helper maps them",
          std::all_of(bundles.begin(), bundles.end(), [&](const auto& b) {
              const Row r = e(b.first);
              return r && r->bundleId == b.second;
          }));

    // A missing row gives false whatever is expected, so listed("anki", false) asserts both that
    // the row exists and that it is hidden when absent.
    auto listed = [&](const QString& id, bool expected) {
        const Row r = e(id);
        return r && r->listedWhenAbsent == expected;
    };
    check(
        "clients: listed when absent: Chrome, Safari and Zotero yes; Anki and the other browsers only where installed",
        listed("chrome", true) && listed("safari", true) && listed("zotero", true) && listed("anki", false) &&
            listed("brave", false) && listed("edge", false) && listed("vivaldi", false) && listed("arc", false));

    // Rows without a getURL must resolve to Coming soon when absent, where Zotero's row gives
    // notInstalled with its page. As in the family loop above, the break keeps an early failure
    // from being overwritten.
    bool unpublished = true;
    for (const QString& key : browserKeys + QStringList{"anki"}) {
        const Row r = e(key);
        unpublished = r && !r->getURL && !r->pluginInstallURL && absent(*r) == ConnectionState::comingSoon();
        if (!unpublished) break;
    }
    check("clients: unpublished clients (Chrome family, Anki) offer no Get anywhere", unpublished);
    check("clients: no VS Code family rows on develop (FWX-302 shelved)",
          std::none_of(rows.begin(), rows.end(), [](const ConnectCatalogEntry& r) {
              return r.id == "vscode" || r.id == "cursor" || r.id == "windsurf" || r.id == "vscodium";
          }));
}

void resolver() {
    const Row safari = rowIn(ConnectCatalogEntry::all(), "safari");
    const Row chrome = rowIn(ConnectCatalogEntry::all(), "chrome");
    // The grant carries the client id that the chrome row lists, which ties the two together.
    const GrantRecord grant = ConnectTestsConnections::grant("com.fenwixlabs.quorline.chrome");
    // A missing row becomes nullopt, which equals neither expected state below, so those checks
    // fail cleanly. The fourth argument of ConnectionState::resolve stays true throughout;
    // installed, grants and available are what vary.
    auto resolve = [](const Row& row, bool installed, std::vector<GrantRecord> grants, bool available) {
        return row ? std::optional(ConnectionState::resolve(*row, installed, grants, true, available)) : std::nullopt;
    };
    const auto notConnected = std::optional(ConnectionState::notConnected());
    const auto comingSoon = std::optional(ConnectionState::comingSoon());

    check("clients: extension: installed and this build can do its side → Not connected",
          resolve(safari, true, {}, true) == notConnected && resolve(chrome, true, {}, true) == notConnected);
    // Same inputs as the check before except for available, so the change from Not connected to
    // Coming soon is due to that flag alone.
    check("clients: extension: this build can't (no .appex; no helper or no allowed extension id) → Coming soon",
          resolve(safari, true, {}, false) == comingSoon && resolve(chrome, true, {}, false) == comingSoon);
    check("clients: extension: browser not installed → Coming soon", resolve(chrome, false, {}, true) == comingSoon);
    // Not installed and not available each lead to Coming soon in the checks above. With both at
    // once, the grant must still give connected.
    const auto granted = resolve(chrome, false, {grant}, false);
    check("clients: extension: a grant still wins (the only place to revoke it)",
          granted && granted->kind() == ConnectionState::Case::connected);
    // Written as an implication: outside a release build it passes at once. In a release build,
    // available() has to be false for as long as storeListingsLive is false.
    check("clients: release builds offer no browser Connect until the store listings are live",
          !kIsReleaseVariant() || BrowserHosts::storeListingsLive || !BrowserHosts::available());
    // List equality covers order and length, so a third id or a swapped pair fails in a release
    // build.
    check("clients: release builds allow the Chrome Web Store and Edge Add-ons ids",
          !kIsReleaseVariant() || BrowserHosts::extensionIds() == QStringList{"kcbmhogjdafnlepikcbmhogjdafnlepi",
                                                                              "nmalpgdecjohbkifnmalpgdecjohbkif"});

    // The second argument says whether the listings are live. Results are joined with &&, so an
    // earlier failure sticks and the loop needs no break. Safari has no listing even when live,
    // and Chrome has none when not.
    bool listings = BrowserHosts::listingURL("edge", true) == edgeListing;
    for (const QString key : {"chrome", "brave", "vivaldi", "arc"})
        listings = listings && BrowserHosts::listingURL(key, true) == chromeListing;
    listings = listings && !BrowserHosts::listingURL("safari", true) && !BrowserHosts::listingURL("chrome", false);
    check(
        "clients: store listing URLs: Edge → Edge Add-ons, the rest of the family → Chrome Web Store, none until live",
        listings);

    bool get = false;
    if (chrome) {
        // A stand-alone entry shaped like the chrome row but with a getURL, to exercise the state
        // the real row can't reach yet. If the chrome row is missing, get stays false and the
        // check fails.
        ConnectCatalogEntry listing;
        listing.id = chrome->id;
        listing.name = chrome->name;
        listing.bundleId = chrome->bundleId;
        listing.clientIds = chrome->clientIds;
        listing.category = chrome->category;
        listing.developer = chrome->developer;
        listing.finishHint = chrome->finishHint;
        listing.getURL = chromeListing;
        listing.pluginBased = true;
        listing.connectActivates = true;
        listing.pluginKind = K::browserExtension;
        // The same inputs gave Coming soon for the real chrome row; the added URL turns that into
        // notInstalled, and the comparison includes the URL it carries.
        get = ConnectionState::resolve(listing, false, {}, true, true) == ConnectionState::notInstalled(chromeListing);
    }
    check("clients: extension: browser not installed, listing live → Get", get);
}

void hostManifest() {
    const QString path = QStringLiteral("/Applications/Quorline.app/Contents/Helpers/quorline-browser-bridge");
    const QByteArray data = BrowserHosts::manifest(path, {"abcdefghijklmnopabcdefghijklmnop"});
    // With exceptions turned off, malformed JSON yields a discarded value rather than a throw.
    // That value is not an object, so is_object() fails the check below.
    const auto parsed = nlohmann::json::parse(data.toStdString(), nullptr, false);
    auto str = [&](const char* key, const QString& expected) {
        const auto it = parsed.find(key);
        return it != parsed.end() && it->is_string() && QString::fromStdString(it->get<std::string>()) == expected;
    };
    const auto origins = parsed.is_object() ? parsed.find("allowed_origins") : parsed.end();
    check("clients: host manifest: name, stdio, absolute path, exactly the allowed ids",
          parsed.is_object() && str("name", BrowserHosts::hostName()) && str("type", "stdio") && str("path", path) &&
              origins != parsed.end() &&
              *origins == nlohmann::json::array({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}));
    // Browsers look a native messaging host up by name, so separate names let a dev and a release
    // build be registered side by side.
    check("clients: host name: the dev build has its own",
          BrowserHosts::hostName() == (kIsReleaseVariant() ? QStringLiteral("com.fenwixlabs.quorline")
                                                           : QStringLiteral("com.fenwixlabs.quorline.dev")));

    // front() requires browsers() to hold at least one entry. The override below is just a unique
    // path string; nothing is created on disk here.
    const BrowserHosts::Browser browser = BrowserHosts::browsers().front();
    const QString override = Folders::temporary() + "/qc-hosts-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!UnitTests::skippedInRelease(QStringLiteral("clients: host folder: the QUORLINE_BROWSER_HOSTS_DIR override")))
        check("clients: host folder: an override names it (dev and test), never a real browser's",
              BrowserHosts::manifestsDir(browser, {{"QUORLINE_BROWSER_HOSTS_DIR", override}}, "/h") == override);
    // This check has force under a test home and the next one outside it, so each run really
    // exercises one of the two. Here no override is given, and the result must be empty even for
    // the current home.
    check("clients: host folder: a test home never writes into a real browser's",
          !kTestHome() || !BrowserHosts::manifestsDir(browser, {}, Folders::home()));
    check("clients: host folder: only where the browser has run",
          kTestHome() || !BrowserHosts::manifestsDir(browser, {}, "/nonexistent-home"));
    // A single quote can't be escaped inside single quotes in a shell, so the text is closed, an
    // escaped quote added and the text reopened: a b'c becomes 'a b'\''c'.
    check("clients: shell quoting for the dev wrapper", BrowserHosts::shellQuote("a b'c") == "'a b'\\''c'");
}

}  // namespace ConnectTestsClients
