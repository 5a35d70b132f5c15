#include "connect/ConnectionState.h"

#include <QSet>
#include <algorithm>

namespace {
const QString unverifiedPrefix = QStringLiteral("unverified:");
}

bool AllowedApp::verified() const { return !identity.startsWith(unverifiedPrefix); }

std::optional<QString> AllowedApp::teamId() const {
    if (!verified()) return std::nullopt;
    const QStringList pieces = identity.split(':', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.first();
}

QString AllowedApp::lookupBundleId() const {
    if (!verified()) return clientId;
    // Split at the first ":" only; empty pieces are left out.
    const qsizetype colon = identity.indexOf(':');
    QStringList pieces;
    if (colon < 0) {
        pieces << identity;
    } else {
        pieces << identity.left(colon) << identity.mid(colon + 1);
    }
    pieces.removeAll(QString());
    return pieces.isEmpty() ? QString() : pieces.last();
}

std::optional<AllowedApp> AllowedApp::fold(const std::vector<GrantRecord>& grants, const QString& clientId) {
    const GrantRecord* newest = nullptr;
    std::vector<QString> ids;
    for (const GrantRecord& grant : grants) {
        if (grant.clientId != clientId) continue;
        ids.push_back(grant.id);
        if (!newest || newest->lastUsedAt < grant.lastUsedAt) newest = &grant;
    }
    if (!newest) return std::nullopt;
    return AllowedApp{clientId, newest->name, newest->identity, newest->lastUsedAt, std::move(ids)};
}

std::vector<AllowedApp> AllowedApp::others(const std::vector<GrantRecord>& grants,
                                           const std::vector<ConnectCatalogEntry>& catalog) {
    QSet<QString> known;
    for (const ConnectCatalogEntry& row : catalog)
        for (const QString& id : row.clientIds) known.insert(id);
    std::vector<AllowedApp> result;
    QSet<QString> taken;
    for (const GrantRecord& grant : grants) {
        if (known.contains(grant.clientId) || taken.contains(grant.clientId)) continue;
        taken.insert(grant.clientId);
        if (auto app = fold(grants, grant.clientId)) result.push_back(std::move(*app));
    }
    std::stable_sort(result.begin(), result.end(), [](const AllowedApp& a, const AllowedApp& b) {
        if (a.lastUsed != b.lastUsed) return a.lastUsed > b.lastUsed;
        return a.clientId < b.clientId;
    });
    return result;
}

QString ConnectionState::describe() const {
    switch (case_) {
    case Case::connected: return "connected(" + app()->clientId + ")";
    case Case::notInstalled: return "notInstalled(" + *url() + ")";
    case Case::notConnected: return QStringLiteral("notConnected");
    case Case::comingSoon: return QStringLiteral("comingSoon");
    }
    return {};
}

ConnectionState ConnectionState::resolve(const ConnectCatalogEntry& entry, bool installed,
                                         const std::vector<GrantRecord>& grants, bool declaresConnect,
                                         bool extensionAvailable) {
    std::optional<AllowedApp> merged;
    for (const QString& clientId : entry.clientIds) {
        auto app = AllowedApp::fold(grants, clientId);
        if (!app) continue;
        if (!merged) {
            merged = std::move(app);
            continue;
        }
        std::vector<QString> ids = std::move(merged->grantIds);
        ids.insert(ids.end(), app->grantIds.begin(), app->grantIds.end());
        if (merged->lastUsed < app->lastUsed) merged = std::move(app);
        merged->grantIds = std::move(ids);
    }
    if (merged) return connected(std::move(*merged));

    using K = ConnectCatalogEntry::PluginKind;
    if (!installed) return entry.getURL ? notInstalled(*entry.getURL) : comingSoon();
    if (entry.pluginKind == K::browserExtension || entry.pluginKind == K::safariExtension)
        return extensionAvailable ? notConnected() : comingSoon();
    if (entry.pluginBased)
        return (entry.wakeURLTemplate || entry.getURL || entry.finishHint) ? notConnected() : comingSoon();
    return declaresConnect ? notConnected() : comingSoon();
}
