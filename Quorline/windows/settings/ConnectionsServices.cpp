// The Connections pane's production services on this desktop: applications
// are found through their desktop entries, started by their Exec lines (never
// through a shell), and the Connect server, hotkey router and browser host
// manifests are the process-wide ones.
#include <QFileInfo>

#include "connect-sessions/HotkeyRouter.h"
#include "connect/BrowserHosts.h"
#include "connect/ConnectServer.h"
#include "connect/HotkeyDeclaration.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "platform/desktop/DesktopEntry.h"
#include "windows/settings/ConnectionsPane.h"

namespace {

// Where an application with that bundle id lives: the first of its
// desktop entries (by the bundle id, then by the catalogue's desktop-file
// ids) whose program is there.
std::optional<QString> installedApplication(const QString& bundleId) {
    QStringList ids{bundleId};
    for (const ConnectCatalogEntry& row : ConnectCatalogEntry::all())
        if (row.standsFor(bundleId))
            for (const QString& id : row.desktopIds) ids << id;
    ids.removeDuplicates();
    for (const QString& id : ids) {
        const auto entry = DesktopEntry::find(id + QStringLiteral(".desktop"));
        if (entry && entry->program()) return entry->path;  // an entry whose program is gone is not installed
    }
    return std::nullopt;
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
    declaresConnect = [](const QString& url) { return HotkeyDeclaration::load(url).has_value(); };
    router = [] { return HotkeyRouter::shared(); };
    preapprove = [](const ConnectCatalogEntry& entry) { ConnectServer::shared()->preapprove(entry); };
    preapprovalSkipsConsent = [] { return false; };
    openURL = [](const QString& url) { openInBrowser(url); };
    launch = [](const QString& url) {
        const auto entry = DesktopEntry::forApplicationPath(url);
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
