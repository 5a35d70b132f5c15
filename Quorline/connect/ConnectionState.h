#pragma once
// What the Connections pane shows of stored grants: the grants of one client
// folded into one entry, and the state of a catalogue row. Pure values, any
// thread.
#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "connect/ConnectCatalog.h"
#include "connect/ConnectRecords.h"

struct AllowedApp {
    QString clientId;
    QString name;
    QString identity;
    QDateTime lastUsed;
    std::vector<QString> grantIds;

    bool operator==(const AllowedApp&) const = default;

    bool verified() const;
    std::optional<QString> teamId() const;
    // The bundle id the pane looks the icon up by.
    QString lookupBundleId() const;

    // The grants of that client id; the most recently used one names it.
    static std::optional<AllowedApp> fold(const std::vector<GrantRecord>& grants, const QString& clientId);
    // The granted clients that belong to no row, most recently used first.
    static std::vector<AllowedApp> others(const std::vector<GrantRecord>& grants,
                                          const std::vector<ConnectCatalogEntry>& catalog);
};

class ConnectionState {
public:
    enum class Case { connected, notInstalled, notConnected, comingSoon };

    static ConnectionState connected(AllowedApp app) { return ConnectionState(Case::connected, std::move(app)); }
    static ConnectionState notInstalled(QString url) { return ConnectionState(Case::notInstalled, std::move(url)); }
    static ConnectionState notConnected() { return ConnectionState(Case::notConnected, std::monostate{}); }
    static ConnectionState comingSoon() { return ConnectionState(Case::comingSoon, std::monostate{}); }

    Case kind() const { return case_; }
    // The payloads; none for the other cases.
    const AllowedApp* app() const { return std::get_if<AllowedApp>(&payload_); }
    const QString* url() const { return std::get_if<QString>(&payload_); }
    bool operator==(const ConnectionState&) const = default;
    // "connected(<client id>)", "notInstalled(<url>)", "notConnected", "comingSoon".
    QString describe() const;

    // A grant always wins; otherwise the row's kind, whether its application
    // is here and whether this build can do its side decide.
    static ConnectionState resolve(const ConnectCatalogEntry& entry, bool installed,
                                   const std::vector<GrantRecord>& grants, bool declaresConnect,
                                   bool extensionAvailable);

private:
    ConnectionState(Case c, std::variant<std::monostate, AllowedApp, QString> payload)
        : case_(c), payload_(std::move(payload)) {}
    Case case_;
    std::variant<std::monostate, AllowedApp, QString> payload_;
};
