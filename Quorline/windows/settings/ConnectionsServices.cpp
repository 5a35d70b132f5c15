// The Connections pane's production services on this desktop: applications
// are found through their desktop entries, started by their Exec lines (never
// through a shell), and the Connect server, hotkey router and browser host
// manifests are the process-wide ones.
#include <QFileInfo>
#include <map>

#include "connect/BrowserHosts.h"
#include "connect/ConnectServer.h"
#include "connect/HotkeyDeclaration.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "platform/AppBundle.h"
#include "platform/DesktopEntry.h"
#include "windows/settings/ConnectionsPane.h"

namespace {

// The desktop-entry ids a catalogue application goes by here, besides its
// bundle id itself (distribution packages and Flatpak names).
const std::map<QString, QStringList>& desktopNames() {
    static const std::map<QString, QStringList> names = {
        {"md.obsidian", {"obsidian", "md.obsidian.Obsidian"}},
        {"org.zotero.zotero", {"zotero", "org.zotero.Zotero"}},
        {"net.ankiweb.anki", {"anki", "net.ankiweb.Anki"}},
        {"com.google.Chrome", {"google-chrome", "com.google.Chrome"}},
        {"com.brave.Browser", {"brave-browser", "com.brave.Browser"}},
        {"com.microsoft.edgemac", {"microsoft-edge", "com.microsoft.Edge"}},
        {"com.vivaldi.Vivaldi", {"vivaldi-stable", "com.vivaldi.Vivaldi"}},
        {"com.fenwixlabs.leafglass", {"leafglass", "com.fenwixlabs.leafglass"}},
    };
    return names;
}

// Where an application with that bundle id lives: the application bundle
// that holds its program when there is one (its Info.plist declares
// Connect), else its desktop entry.
std::optional<QString> installedApplication(const QString& bundleId) {
    QStringList ids{bundleId};
    if (const auto it = desktopNames().find(bundleId); it != desktopNames().end()) ids << it->second;
    for (const QString& id : ids) {
        const auto entry = DesktopEntry::find(id + QStringLiteral(".desktop"));
        if (!entry) continue;
        const auto program = entry->program();
        if (!program) continue;  // an entry whose program is gone is not an installed application
        if (const auto bundle = AppBundle::nearestContaining(*program)) return bundle;
        return entry->path;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> entryFor(const QString& url) {
    if (url.endsWith(QLatin1String(".desktop"))) return DesktopEntry::read(url);
    return DesktopEntry::forProgram(url);
}

}  // namespace

const QString& ConnectionsPane::safariExtensionId() {
    static const QString id = kBundleID() + QStringLiteral(".safari");
    return id;
}

// No Safari here, so no extension ships inside the application.
bool ConnectionsPane::safariExtensionEmbedded() { return false; }

void ConnectionsPane::installDefaultServices() {
    store = [] { return ConnectStore::shared(); };
    appURL = [](const QString& bundleId) { return installedApplication(bundleId); };
    declaresConnect = [](const QString& url) {
        return !url.endsWith(QLatin1String(".desktop")) && HotkeyDeclaration::load(url).has_value();
    };
    router = [] { return HotkeyRouter::shared(); };
    preapprove = [](const ConnectCatalogEntry& entry) { ConnectServer::shared()->preapprove(entry); };
    preapprovalSkipsConsent = [] { return false; };
    openURL = [](const QString& url) { openInBrowser(url); };
    launch = [](const QString& url) {
        const auto entry = entryFor(url);
        if (!entry || !entry->launch(QString()))
            Log::connect(QStringLiteral("could not open ") + QFileInfo(url).fileName() +
                         QStringLiteral(": no program to start"));
    };
    extensionAvailable = [](const ConnectCatalogEntry& entry) {
        switch (entry.pluginKind) {
        case ConnectCatalogEntry::PluginKind::plugin: return true;
        case ConnectCatalogEntry::PluginKind::browserExtension: return BrowserHosts::available();
        case ConnectCatalogEntry::PluginKind::safariExtension: return safariExtensionEmbedded();
        }
        return false;
    };
    installBrowserHost = [](const QString& entryId) { return BrowserHosts::install(entryId); };
    removeBrowserHost = [](const QString& entryId) { BrowserHosts::remove(entryId); };
    showSafariSettings = [] { Log::connect(QStringLiteral("could not open Safari's extension settings: no Safari")); };
    safariExtensionEnabled = [](std::function<void(std::optional<bool>)> completion) { completion(std::nullopt); };
    now = [] { return QDateTime::currentDateTimeUtc(); };
}
