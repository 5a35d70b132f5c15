#pragma once
// The application's end of the Connect protocol: the listening sockets and
// their discovery files, the accepted connections by id, the handshake with
// consent and grants, the server-level messages, the store observers and the
// development trigger file. Main thread only; no locks.
//
// Written in ConnectServer.cpp (sockets, discovery files, connections),
// ConnectServerHandshake.cpp (hello, consent, grants, pre-approval) and
// ConnectServerMessages.cpp (server-level messages, store observers, the
// development trigger).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "connect/ConnectCodeInfo.h"
#include "connect/ConnectRecords.h"
#include "connect/ConnectServerLink.h"
#include "connect/JSONValue.h"
#include "platform/queues/NotificationCenter.h"

class ConnectConnection;
class ConnectConsentUI;
class ConnectListener;
class ConnectMessageSink;
class ConnectStore;
class HotkeyRouting;
class QFileSystemWatcher;
struct ConnectCatalogEntry;

class ConnectServer final : public ConnectServerLink, public std::enable_shared_from_this<ConnectServer> {
public:
    using Connection = std::shared_ptr<ConnectConnection>;

    // The voices "listVoices" offers, language by language.
    struct ListedVoice {
        QString id;
        QString name;
    };
    struct VoiceLanguage {
        QString code;
        std::vector<ListedVoice> voices;
    };

    // Over ConnectPaths::dir(), ConnectStore::shared() and ConnectPaths::groupDir().
    static const std::shared_ptr<ConnectServer>& shared();
    // Stores the members; no file-system work.
    ConnectServer(const QString& dir, std::shared_ptr<ConnectStore> store, const std::optional<QString>& groupDir);
    ~ConnectServer() override;
    ConnectServer(const ConnectServer&) = delete;
    ConnectServer& operator=(const ConnectServer&) = delete;

    static constexpr int defaultMaxPendingConsentPerPeer = 1;
    // "com.fenwixlabs.quorline.safari"
    static const QString& ownSafariClientId();
    // This build's version, else "0".
    static QString serverVersion();

    std::weak_ptr<ConnectMessageSink> sink;
    std::weak_ptr<ConnectConsentUI> consentUI;
    std::weak_ptr<HotkeyRouting> hotkey;
    const QString dir;
    const std::shared_ptr<ConnectStore> store;
    const std::optional<QString> groupDir;

    // Test seams; the product leaves them at their defaults.
    int consentTimeoutSeconds;
    std::optional<bool> autograntOverride;
    std::optional<bool> debugTriggerOverride;
    int maxPendingConsentPerPeer = defaultMaxPendingConsentPerPeer;
    int maxPendingConsentTotal = 8;
    // A connection must say hello this soon; this many may wait for theirs
    // (past that the oldest waiting one of the process group that holds the
    // most is closed), at most maxAwaitingHelloPerPeer of them from one
    // process group (the processes one program started count as one).
    double helloTimeoutSeconds = 10;
    int maxAwaitingHello = 64;
    int maxAwaitingHelloPerPeer = 8;
    // Accepted in one go before the main loop turns again (and reads the
    // hellos that came meanwhile).
    int maxAcceptsPerTurn = 32;
    // How long accepting pauses when the process has no descriptor left.
    double acceptBackoffSeconds = 0.25;
    std::function<std::optional<ConnectCodeInfo>(int fd, std::optional<pid_t> peerPid)> resolveCode;
    std::function<std::optional<pid_t>(pid_t)> resolveParentPid;
    std::function<std::optional<ConnectCodeInfo>(pid_t)> resolveParentCode;
    std::function<QDateTime()> now;
    std::function<std::optional<QString>()> ownTeamId;
    // What "listVoices" lists (the voice catalogue's usable voices) and its
    // "default" (none until a reading host can name one).
    std::function<std::vector<VoiceLanguage>()> voiceLanguages;
    std::function<std::optional<QString>()> defaultVoiceId;

    std::optional<ConnectPreapproval> preapproval;

    // Open connections (neither closing nor closed), by ascending id.
    std::vector<Connection> connections() const;
    QString discoveryURL() const;
    const QString& socketPath() const { return socketPath_; }
    const std::optional<QString>& groupSocketPath() const { return groupSocketPath_; }
    bool isRunning() const { return isRunning_; }
    // Development switches, read on every use; always off in release.
    bool debugAutogrant() const;
    bool debugTriggerEnabled() const;

    // Idempotent while running. Throws ConnectPathError.
    void start();
    // Closes every connection and removes the files that are still ours.
    void stop();
    static bool isListening(const QString& path);
    // Drains every waiting connection of a listening socket.
    void acceptConnections(int listenFd);

    // The handshake.
    static bool isValidClientId(const QString& id);
    static std::optional<QString> clientInstance(const JSONValue* value);
    std::optional<QString> bridgeClientIdRefusal(const QString& clientId,
                                                 const std::optional<ConnectCodeInfo>& code) const;
    bool isOwnExtension(const QString& clientId, const std::optional<ConnectCodeInfo>& code) const;
    static QString shortId();
    void beginConsent(const Connection& connection, const ConnectIdentity& identity);
    void resolveConsent(const Connection& connection, const QString& requestId, bool grant,
                        const std::optional<QString>& reason);
    void welcome(const Connection& connection);
    void deny(const Connection& connection, const QString& requestId, const QString& reason);
    void preapprove(const ConnectCatalogEntry& entry, int seconds = ConnectLimits::consentTimeoutSeconds);

    // The development trigger file.
    struct TriggerPress {
        pid_t pid;
        bool noFallback;
    };
    // A press when the text is a positive 32-bit pid, optionally followed by
    // "no-fallback"; nothing else.
    static std::optional<TriggerPress> parseTrigger(const QByteArray& content);
    void watchDirectory();
    void checkTrigger(int attempt);

    // ConnectServerLink
    void handleHello(const Connection& connection, const ConnectMessage& message) override;
    void pong(const Connection& connection, const ConnectMessage& message) override;
    void listVoices(const Connection& connection, const ConnectMessage& message) override;
    void invalid(const Connection& connection, const ConnectMessage& message, const QString& field) override;
    void connectionGone(const Connection& connection) override;
    void removeConnection(int id) override;
    std::shared_ptr<ConnectMessageSink> messageSink() const override;
    std::shared_ptr<HotkeyRouting> hotkeyRouter() const override;

private:
    void startGroupListener();
    // Connections still waiting to say hello: all of them, and those of the
    // process with this pid (two unknown pids count as the same).
    int awaitingHelloCount() const;
    int awaitingHelloCount(std::optional<pid_t> peerGroup) const;
    void closeOldestAwaitingHello();
    void pauseAccepting(int listenFd);
    void grantRevoked(const Notification& notification);
    void connectDisabled();

    std::map<int, Connection> all_;
    bool isRunning_ = false;
    QString socketPath_;
    std::unique_ptr<ConnectListener> listener_;
    std::unique_ptr<ConnectListener> groupListener_;
    bool descriptorShortageLogged_ = false;
    std::optional<QString> groupSocketPath_;
    std::unique_ptr<QFileSystemWatcher> dirWatch_;
    NotificationCenter::Token revokeObserver_;
    NotificationCenter::Token disableObserver_;
    int nextConnectionId_ = 1;
};
