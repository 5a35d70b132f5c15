#pragma once
// Everything Connect remembers across launches, in "state.json" in the
// Connect folder: settings, grants (by the SHA-256 of their token only),
// recent revocations with their cool-down, and each client's last instance.
// The consent-prompt rate limit lives in memory only. Main thread only.
#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "connect/ConnectRecords.h"
#include "platform/queues/MainQueue.h"

class ConnectStore {
public:
    struct Revocation {
        QString id;  // the revoked grant's id
        QString identity;
        QDateTime revokedAt;
        std::optional<QString> clientId;  // missing in older files
        bool operator==(const Revocation&) const = default;
    };
    struct InstanceRecord {
        QString instance;
        QDateTime seenAt;
        bool operator==(const InstanceRecord&) const = default;
    };

    // Over ConnectPaths::dir() + "/state.json", made on first use.
    static const std::shared_ptr<ConnectStore>& shared();

    // Reads the file; a missing or malformed one gives the defaults. Never fails.
    explicit ConnectStore(QString fileURL);
    // Writes a touch that is still waiting.
    ~ConnectStore();
    ConnectStore(const ConnectStore&) = delete;
    ConnectStore& operator=(const ConnectStore&) = delete;

    static constexpr double revokedWindow = 600.0;  // seconds
    static constexpr int consentPerMinute = 3;
    static const QString& didChangeSettings();  // "QuorlineConnectSettingsChanged"
    static const QString& didDisable();         // "QuorlineConnectDisabled"
    static const QString& didRevoke();          // "QuorlineConnectGrantRevoked", user info "grant"
    // Lower-case hex SHA-256 of the token's UTF-8 bytes.
    static QString hash(const QString& token);
    // "ql1_" + base64url of 32 secure random bytes (47 characters); none
    // when the secure random source fails.
    static std::optional<QString> makeToken();

    const QString& fileURL() const { return fileURL_; }
    // The store's clock.
    std::function<QDateTime()> now;
    // After a change of settings, a revocation, a new grant and a touch.
    std::function<void()> onChange;
    // Further listeners to the same changes, called after onChange in the
    // order they were added; assigning onChange never drops one. A listener
    // stays until its Observation is destroyed.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept = default;
        Observation& operator=(Observation&&) noexcept = default;
        ~Observation();
        explicit operator bool() const { return bool(alive_); }

    private:
        friend class ConnectStore;
        std::shared_ptr<std::function<void()>> alive_;
    };
    [[nodiscard]] Observation observe(std::function<void()> listener);

    ConnectSettings settings() const;
    void setSettings(const ConnectSettings& settings);
    // Newest createdAt first; equal ones keep their stored order.
    std::vector<GrantRecord> grants() const;
    void revoke(const QString& grantId);
    std::set<QString> recentlyRevokedClientIds();
    void liftCoolDown(const std::set<QString>& clientIds);
    std::optional<GrantRecord> grantForToken(const QString& token) const;
    bool isRecentlyRevoked(const QString& token);
    // The new grant's token, handed to the client once; none (and nothing
    // stored) when no secure random bytes could be had.
    std::optional<QString> mintGrant(const QString& clientId, const QString& identity, const QString& name,
                                     const std::optional<QString>& instance = std::nullopt);
    // Kept in memory at once and written with the next save, or after
    // touchSaveDelay seconds at the latest (0 writes at once): every
    // reconnect touches, and a write rewrites the whole file.
    void touch(const QString& grantId, const QString& name, const std::optional<QString>& instance = std::nullopt);
    double touchSaveDelay = 2.0;
    std::optional<QString> lastInstance(const std::vector<QString>& clientIds) const;
    // At most consentPerMinute prompts per identity in any 60 seconds.
    bool allowConsentRequest(const QString& identity);

    // For stop: writes a waiting touch, and the state again when a
    // revocation or a switch-off could not be saved, so it is not lost at
    // relaunch. True when nothing that must persist is left unsaved.
    bool flush();
    // A revocation or a switch-off is not on disk yet: its save failed and
    // is retried by every later save.
    bool hasUnsavedRevocation() const { return unsavedMustPersist_; }

    static constexpr double retrySeconds = 5.0;
    // True while the state in memory is newer than the file.
    bool hasUnsavedState() const { return static_cast<bool>(pendingRetry_); }

    // The state file was damaged at load: it was kept beside as
    // "state.json.bad" and Connect starts off until the user turns it on.
    bool startedFromDamage() const { return state_.fromDamage; }
    static QString keptDamagedPath(const QString& fileURL) { return fileURL + QStringLiteral(".bad"); }

private:
    struct State {
        bool enabled = true;
        bool routeHotkey = true;
        QString prefer = QStringLiteral("selection");
        bool showControls = true;
        std::vector<GrantRecord> grants;
        std::vector<Revocation> revoked;
        std::map<QString, InstanceRecord> lastInstances;
        bool fromDamage = false;
    };

    // No state file of ours comes near this; a larger one is not read.
    static constexpr qint64 maxStateBytes = 16 * 1024 * 1024;
    static State load(const QString& fileURL);
    static State damaged(const QString& fileURL);
    // Copies the file to keptDamagedPath (0600); false when it could not.
    static bool keepDamaged(const QString& fileURL);
    // Writes the whole state. `mustPersist`: the change would undo itself at
    // relaunch if lost, so a failure is retried by every later save.
    void save(bool mustPersist = false);
    void prune();
    void changed();
    double ageInSeconds(const QDateTime& date) const;

    QString fileURL_;
    State state_;
    std::map<QString, std::vector<QDateTime>> consentHistory_;
    bool unsavedMustPersist_ = false;
    WorkItem pendingTouch_;
    // A save that failed is tried again after this delay (and by every
    // later save); the state is served from memory meanwhile.
    WorkItem pendingRetry_;
    std::vector<std::weak_ptr<std::function<void()>>> observers_;
};
