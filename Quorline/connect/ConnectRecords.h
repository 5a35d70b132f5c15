#pragma once
// The protocol's limits and the plain records that cross the Connect
// components: who a client is, what a consent prompt shows, the user's
// Connect choices, one stored grant, and the phase of a reading session.
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "connect/ConnectCodeInfo.h"

namespace ConnectLimits {

const QString& protocolName();          // "quorline-connect"
const std::vector<int>& versions();     // [1]
inline constexpr qint64 maxFrameBytes = 1048576;  // one line with its newline
inline constexpr qint64 maxTextBytes = 8388608;   // UTF-8 text of one session

struct RateRange {
    double lower;
    double upper;
    constexpr bool contains(double rate) const { return rate >= lower && rate <= upper; }
    constexpr double clamped(double rate) const { return std::clamp(rate, lower, upper); }
};
inline constexpr RateRange rateRange{0.25, 4.0};  // both ends allowed

inline constexpr int answerMs = 300;
inline constexpr int acceptedMs = 1500;
inline constexpr int wakeMs = 1500;
inline constexpr int consentTimeoutSeconds = 120;
// "word-events" … "hotkey-routing", in the order welcome announces them.
const std::vector<QString>& serverCapabilities();

}  // namespace ConnectLimits

struct ConnectIdentity {
    // "<team id>:<signing id>" when verified, else "unverified:<client id>".
    QString string;
    bool verified = false;
    std::optional<QString> bundlePath;
    std::optional<QString> developerName;
    // Set when taken from the browser behind the own browser bridge.
    std::optional<QString> via;

    bool operator==(const ConnectIdentity&) const = default;

    // The identity rules (ConnectIdentityRules.cpp). This platform has no
    // code signatures: every real peer resolves to a record with at most a
    // bundle path, so it is unverified and the bridge is never seen through.
    static const QString& bridgeSigningId();  // "com.fenwixlabs.quorline.browser-bridge"
    // The application's own team; none for an unsigned build. Computed once.
    static std::optional<QString> ownTeamId();
    // The peer's code summary, through the socket when fd is 0 or more, else
    // by pid; none when no running code is found.
    static std::optional<ConnectCodeInfo> resolveCode(int fd, std::optional<pid_t> peerPid);
    static ConnectIdentity make(const std::optional<ConnectCodeInfo>& code, const QString& clientId);
    // None: not the own bridge. Present but empty: the bridge, refused.
    // Otherwise the browser's record, with `via` naming the bridge.
    static std::optional<std::optional<ConnectCodeInfo>> lookThroughBridge(
        const std::optional<ConnectCodeInfo>& code, const std::optional<QString>& ownTeamId, std::optional<pid_t> peerPid,
        const std::function<std::optional<pid_t>(pid_t)>& parentPid,
        const std::function<std::optional<ConnectCodeInfo>(pid_t)>& parentCode);
    // The outermost "*.app" folder on the path.
    static std::optional<QString> enclosingApp(const QString& path);
    static std::optional<QString> developerNameFromCertificate(const QString& certificateSummary, const std::optional<QString>& teamId);
};

struct ConsentRequest {
    QString requestId;
    QString appName;
    QString clientId;
    ConnectIdentity identity;
    int timeoutSeconds = ConnectLimits::consentTimeoutSeconds;
};

struct ConnectSettings {
    bool enabled = true;
    bool routeHotkey = true;
    QString prefer = QStringLiteral("selection");  // or "document"
    bool showControls = true;

    bool operator==(const ConnectSettings&) const = default;

    // The keyed form: all four keys, each of its type, are required.
    nlohmann::ordered_json toKeyed() const;
    static std::optional<ConnectSettings> fromKeyed(const nlohmann::json& keyed);
};

// Dates in the Connect state file: ISO 8601 in UTC with whole seconds,
// "2099-01-01T00:00:00Z". Writing drops fractions of a second.
namespace ConnectDate {
QString format(const QDateTime& date);
// Also accepts a numeric offset ("+02:00") in place of "Z"; nothing else.
std::optional<QDateTime> parse(const QString& text);
}

struct GrantRecord {
    QString id;  // lower-case hex SHA-256 of the token; never the token
    QString clientId;
    QString identity;
    QString name;
    QDateTime createdAt;
    QDateTime lastUsedAt;

    bool operator==(const GrantRecord&) const = default;

    // "id", "clientId", "identity", "name", "createdAt", "lastUsedAt"; all
    // six are required when reading.
    nlohmann::json toKeyed() const;
    static std::optional<GrantRecord> fromKeyed(const nlohmann::json& keyed);
};

Q_DECLARE_METATYPE(GrantRecord)

enum class SessionPhase { loading, playing, paused, ended };

QString toString(SessionPhase phase);
// None for any string but the four values ("Paused" included).
std::optional<SessionPhase> sessionPhaseFromString(const QString& text);
