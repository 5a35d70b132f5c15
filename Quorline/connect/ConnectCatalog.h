#pragma once
// The client applications Connect knows by name: the rows the Connections
// pane lists and the handshake consults for browser-extension ids and the
// one-off pre-approval.
#include <QString>
#include <optional>
#include <vector>

struct ConnectCatalogEntry {
    enum class PluginKind { plugin, browserExtension, safariExtension };

    QString id;
    QString bundleId;
    std::vector<QString> clientIds;
    std::optional<QString> signerTeamId;
    PluginKind pluginKind = PluginKind::plugin;
    // The wake URL's query parameter that addresses one instance inside the
    // woken application.
    std::optional<QString> wakeInstanceParam;

    // The built-in rows, in their fixed order.
    static const std::vector<ConnectCatalogEntry>& all();
};
