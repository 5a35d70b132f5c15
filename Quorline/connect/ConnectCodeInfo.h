#pragma once
// What a peer's code signature says about it, and the one-off pre-approval
// the Connections pane grants a known application.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <optional>

struct ConnectCodeInfo {
    std::optional<QString> teamId;
    std::optional<QString> signingId;
    std::optional<QString> bundlePath;
    std::optional<QString> developerName;
    // Set only for a browser seen through the bridge: the bridge's identity.
    std::optional<QString> via;

    ConnectCodeInfo(std::optional<QString> teamId = std::nullopt, std::optional<QString> signingId = std::nullopt,
                    std::optional<QString> bundlePath = std::nullopt, std::optional<QString> developerName = std::nullopt,
                    std::optional<QString> via = std::nullopt)
        : teamId(std::move(teamId)), signingId(std::move(signingId)), bundlePath(std::move(bundlePath)),
          developerName(std::move(developerName)), via(std::move(via)) {}

    bool verified() const { return teamId && !teamId->isEmpty() && signingId && !signingId->isEmpty(); }
    bool operator==(const ConnectCodeInfo&) const = default;
};

struct ConnectPreapproval {
    QSet<QString> clientIds;
    QString teamId;
    QString signingIdPrefix;
    QDateTime expires;

    ConnectPreapproval(QSet<QString> clientIds, QString teamId, QString signingIdPrefix, QDateTime expires)
        : clientIds(std::move(clientIds)), teamId(std::move(teamId)), signingIdPrefix(std::move(signingIdPrefix)),
          expires(std::move(expires)) {}

    bool admits(const QString& clientId, const std::optional<ConnectCodeInfo>& code, const QDateTime& now) const;
    bool operator==(const ConnectPreapproval&) const = default;
};
