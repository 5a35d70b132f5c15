/*
 * Builds the table of known client applications and answers lookups against it. Two helpers fill
 * in the fields that rows share; all() then adjusts each row and appends it. The lookups build a
 * new table and stop at the first row that stands for the given application, so the order in all()
 * would decide between two rows that shared an id.
 */
#include "connect/ConnectCatalog.h"

#include "connect/BrowserHosts.h"
#include "connect/ConnectServer.h"
#include "core/L10n.h"

#include <algorithm>

// The static local is built on first use and lives until the program ends, so the returned
// reference stays valid for a caller that keeps it.
const QString& ConnectCatalogEntry::leafglassDownloadURL() {
    static const QString url = QStringLiteral("https://fenwixlabs.com/leafglass/releases/latest");
    return url;
}

const QString& ConnectCatalogEntry::obsidianPluginURL() {
    static const QString url = QStringLiteral("https://obsidian.md/plugins/quorline-read-aloud");
    return url;
}

const QString& ConnectCatalogEntry::zoteroPluginURL() {
    static const QString url = QStringLiteral("https://fenwixlabs.com/quorline/zotero");
    return url;
}

namespace {

using K = ConnectCatalogEntry::PluginKind;

// Fills the fields common to the rows and leaves the rest at their defaults: a row from here is
// listed when absent, activates on connect and has no wake template unless its caller changes
// that. The category is translated here, so callers pass the untranslated text.
ConnectCatalogEntry plugin(const char* id, const char* name, const char* bundleId, const char* clientId,
                           const char* category, std::optional<QString> team) {
    ConnectCatalogEntry row;
    row.id = QString::fromUtf8(id);
    row.name = QString::fromUtf8(name);
    row.bundleId = QString::fromUtf8(bundleId);
    row.clientIds = {QString::fromUtf8(clientId)};
    row.pluginBased = true;
    row.category = L(QString::fromUtf8(category));
    row.developer = QStringLiteral("Fenwix Labs");
    row.signerTeamId = std::move(team);
    row.pluginName = QStringLiteral("Quorline Read Aloud");
    return row;
}

ConnectCatalogEntry browserRow(const char* id, const char* name, const char* bundleId, std::optional<QString> team,
                               bool listedWhenAbsent) {
    ConnectCatalogEntry row = plugin(id, name, bundleId, "", "Web browser", std::move(team));
    // Replaces the empty client id handed to plugin() above, which would otherwise stay in the row
    // and be compared with grants. For "brave" the result is "com.fenwixlabs.quorline.brave".
    row.clientIds = {"com.fenwixlabs.quorline." + row.id};
    row.pluginKind = K::browserExtension;
    // Both links take this one value and are empty together when listingURL() has nothing to give.
    row.getURL = BrowserHosts::listingURL(row.id, BrowserHosts::storeListingsLive);
    row.pluginInstallURL = row.getURL;
    row.pluginName = QStringLiteral("Quorline");
    row.listedWhenAbsent = listedWhenAbsent;
    row.finishHint = L("Open a web page in %@ and click the Quorline extension button to finish connecting.", row.name);
    row.setupIntro = L("Read web pages aloud with word highlighting.");
    row.setupInstall = L("Install the Quorline extension in %@.", row.name);
    row.connectedNote = L("Click the Quorline button in %@’s toolbar to read a page.", row.name);
    return row;
}

}  // namespace

std::vector<ConnectCatalogEntry> ConnectCatalogEntry::all() {
    std::vector<ConnectCatalogEntry> rows;
    // Five rows are written out and five come from browserRow(). The number only spares regrowth;
    // a further row would still be stored correctly.
    rows.reserve(10);

    ConnectCatalogEntry leafglass = plugin("leafglass", "Leafglass", "com.fenwixlabs.leafglass",
                                           "com.fenwixlabs.leafglass", "Markdown viewer", std::nullopt);
    // The client here is the application itself, its client id equal to its bundle id, so the
    // plugin marks that plugin() set are taken back.
    leafglass.pluginBased = false;
    leafglass.getURL = leafglassDownloadURL();
    leafglass.pluginName.reset();
    leafglass.desktopIds = {"com.fenwixlabs.leafglass", "leafglass"};
    rows.push_back(std::move(leafglass));

    ConnectCatalogEntry obsidian =
        plugin("obsidian", "Obsidian", "md.obsidian", "md.obsidian.plugin.quorline", "Notes", QStringLiteral("6JSW4SJWN9"));
    obsidian.getURL = obsidianPluginURL();
    obsidian.pluginInstallURL = obsidianPluginURL();
    // Stored with the {id} placeholder unfilled; wakeTemplate() hands it out in that form.
    obsidian.wakeURLTemplate = QStringLiteral("obsidian://quorline-connect?requestId={id}&v=1");
    obsidian.wakeInstanceParam = QStringLiteral("vault");
    obsidian.connectActivates = false;
    obsidian.desktopIds = {"obsidian", "md.obsidian.Obsidian"};
    obsidian.finishHint = L("Run “Quorline Read Aloud: Read aloud” in Obsidian to finish connecting.");
    rows.push_back(std::move(obsidian));

    ConnectCatalogEntry zotero = plugin("zotero", "Zotero", "org.zotero.zotero", "com.fenwixlabs.quorline.zotero",
                                        "Reference manager", QStringLiteral("8LAYR367YV"));
    zotero.getURL = zoteroPluginURL();
    zotero.pluginInstallURL = zoteroPluginURL();
    zotero.wakeURLTemplate = QStringLiteral("zotero://quorline-connect/connect?requestId={id}&v=1");
    zotero.connectActivates = false;
    // With this set, hotkeyMayWake() agrees only if a grant names one of the row's client ids,
    // here "com.fenwixlabs.quorline.zotero". Rows without it are let through and the grants are
    // not even fetched.
    zotero.hotkeyWakeNeedsGrant = true;
    zotero.desktopIds = {"zotero", "org.zotero.Zotero"};
    zotero.finishHint =
        L("In Zotero, choose Tools → Quorline Read Aloud → Connect to Quorline to finish connecting.");
    zotero.setupIntro = L("Read PDFs aloud with word highlighting.");
    zotero.setupInstall = L("In Zotero, choose Tools → Plugins, then install Quorline Read Aloud from its file.");
    zotero.connectedNote = L("Use the read shortcut or the Quorline button in Zotero’s PDF toolbar.");
    rows.push_back(std::move(zotero));

    ConnectCatalogEntry anki = plugin("anki", "Anki", "net.ankiweb.anki", "com.fenwixlabs.quorline.anki", "Flashcards",
                                      QStringLiteral("ZL66D3NMZM"));
    anki.listedWhenAbsent = false;
    // This row has no wake template, unlike Zotero's: wakeTemplate() finds the row and still
    // returns nothing, while hotkeyMayWake() asks for a grant all the same.
    anki.hotkeyWakeNeedsGrant = true;
    anki.desktopIds = {"anki", "net.ankiweb.Anki"};
    anki.finishHint = L("In Anki, choose Tools → Quorline Read Aloud → Connect to Quorline to finish connecting.");
    anki.setupIntro = L("Read flashcards aloud with word highlighting.");
    anki.setupInstall = L("In Anki, choose Tools → Add-ons → Install from file…, then pick the .ankiaddon file.");
    anki.connectedNote = L("Use Quorline’s read shortcut to read the card on screen. Cards with a {{tts}} tag also use "
                           "Quorline for read-aloud.");
    rows.push_back(std::move(anki));

    ConnectCatalogEntry safari = plugin("safari", "Safari", "com.apple.Safari", "", "Web browser", std::nullopt);
    // Taken from the server instead of being spelled out, so that the row and the server cannot
    // disagree about the id.
    safari.clientIds = {ConnectServer::ownSafariClientId()};
    safari.pluginKind = K::safariExtension;
    safari.pluginName = QStringLiteral("Quorline");
    safari.finishHint = L("Turn on Quorline in Safari’s extension settings. Then open a web page and click the "
                          "Quorline extension button to finish connecting.");
    safari.setupIntro = L("Read web pages aloud with word highlighting.");
    safari.setupInstall = L("Safari keeps new extensions off. Turn on Quorline in Safari’s Extensions settings, and "
                            "allow it on the sites you read.");
    safari.connectedNote = L("Click the Quorline button in Safari’s toolbar to read a page.");
    safari.existsOnThisDesktop = false;
    rows.push_back(std::move(safari));

    rows.push_back(browserRow("chrome", "Google Chrome", "com.google.Chrome", QStringLiteral("EQHXZ8M8AV"), true));
    // rows.back() is the row just appended, so each of these lines must directly follow its own
    // push_back; moved further down, it would change another browser's row. Listing "chromium"
    // here makes that application count as the Chrome row.
    rows.back().desktopIds = {"google-chrome", "com.google.Chrome", "chromium"};
    rows.push_back(browserRow("brave", "Brave", "com.brave.Browser", std::nullopt, false));
    rows.back().desktopIds = {"brave-browser", "com.brave.Browser"};
    rows.push_back(browserRow("edge", "Microsoft Edge", "com.microsoft.edgemac", std::nullopt, false));
    rows.back().desktopIds = {"microsoft-edge", "com.microsoft.Edge"};
    rows.push_back(browserRow("vivaldi", "Vivaldi", "com.vivaldi.Vivaldi", QStringLiteral("4XF3XNRN6Y"), false));
    rows.back().desktopIds = {"vivaldi-stable", "com.vivaldi.Vivaldi"};
    rows.push_back(browserRow("arc", "Arc", "company.thebrowser.Browser", std::nullopt, false));
    rows.back().existsOnThisDesktop = false;
    return rows;
}

// The comparison is exact, including case: the Obsidian row matches "md.obsidian" by its bundle id
// and "md.obsidian.Obsidian" by a desktop id, but not "Obsidian".
bool ConnectCatalogEntry::standsFor(const QString& applicationId) const {
    return bundleId == applicationId || std::find(desktopIds.begin(), desktopIds.end(), applicationId) != desktopIds.end();
}

std::optional<ConnectCatalogEntry> ConnectCatalogEntry::hostedBy(const QString& bundleId) {
    // The loop keeps the temporary table alive until it is left, and the matching row is moved
    // into the result before that, so nothing returned refers to the table.
    for (ConnectCatalogEntry& row : all())
        if (row.standsFor(bundleId)) return std::move(row);
    return std::nullopt;
}

// An empty result can mean that no row stands for the application, or that its row has no
// template, as with Chrome.
std::optional<QString> ConnectCatalogEntry::wakeTemplate(const QString& bundleId) {
    const auto row = hostedBy(bundleId);
    return row ? row->wakeURLTemplate : std::nullopt;
}
