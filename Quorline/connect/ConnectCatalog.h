#pragma once
// The client applications Connect knows by name: the rows the Connections
// pane lists, the wake lookups of the read shortcut, the browser-extension
// ids the handshake reserves and the one-off pre-approval. Pure values; the
// rows are built anew on every access so their texts follow the interface
// language. Main thread.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct ConnectCatalogEntry {
    enum class PluginKind { plugin, browserExtension, safariExtension };

    QString id;
    QString name;
    QString bundleId;
    std::vector<QString> clientIds;
    std::optional<QString> getURL;
    bool pluginBased = false;
    QString category;
    QString developer;
    std::optional<QString> wakeURLTemplate;
    bool connectActivates = true;
    std::optional<QString> finishHint;
    // The wake URL's query parameter that addresses one instance inside the
    // woken application.
    std::optional<QString> wakeInstanceParam;
    std::optional<QString> pluginName;
    std::optional<QString> pluginInstallURL;
    std::optional<QString> signerTeamId;
    PluginKind pluginKind = PluginKind::plugin;
    bool listedWhenAbsent = true;
    bool hotkeyWakeNeedsGrant = false;
    std::optional<QString> setupIntro;
    std::optional<QString> setupInstall;
    std::optional<QString> connectedNote;
    // The desktop-file ids (without ".desktop") the application is installed
    // under here: its Debian package, Flatpak and the vendor's own package.
    // The first one found is the application this row launches and wakes.
    std::vector<QString> desktopIds;
    // False for an application that has no build for this desktop (Safari):
    // its row is listed only while a client of it holds a grant.
    bool existsOnThisDesktop = true;

    bool operator==(const ConnectCatalogEntry&) const = default;

    // The ten built-in rows, in their fixed order, texts in the current
    // interface language.
    static std::vector<ConnectCatalogEntry> all();
    // Whether the row stands for that application: its bundle id or one of
    // its desktop-file ids.
    bool standsFor(const QString& applicationId) const;
    // The wake template of the first row hosted by that bundle id.
    static std::optional<QString> wakeTemplate(const QString& bundleId);
    // Whether the read shortcut may wake that application. `grants` is
    // called at most once, and only for a row that needs a grant.
    template <typename Grants>
    static bool hotkeyMayWake(const QString& bundleId, const Grants& grants);

    // The fixed pages the rows offer.
    static const QString& leafglassDownloadURL();
    static const QString& obsidianPluginURL();
    static const QString& zoteroPluginURL();

private:
    static std::optional<ConnectCatalogEntry> hostedBy(const QString& bundleId);
};

template <typename Grants>
bool ConnectCatalogEntry::hotkeyMayWake(const QString& bundleId, const Grants& grants) {
    const auto row = hostedBy(bundleId);
    if (!row || !row->hotkeyWakeNeedsGrant) return true;
    const auto list = grants();
    for (const auto& grant : list)
        for (const QString& clientId : row->clientIds)
            if (grant.clientId == clientId) return true;
    return false;
}
