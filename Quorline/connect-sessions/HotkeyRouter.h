#pragma once
// Decides where a press of the read shortcut goes: to a connected
// application in front that can take it (asked with a "readRequest"), to the
// live Connect session of that application (toggled), to an application that
// declares Connect support and is woken through its wake URL, or back to the
// application's own reading. Every press ends in exactly one outcome. Also
// the connect-only wake of the Connections pane. One shared object; main
// thread only, no locks.
//
// Launch wiring (the application): set `HotkeyRouter::shared()->sessions` to
// ConnectRouter::shared(), ConnectServer::shared()->hotkey and
// ConnectRouter::shared()->hotkey to HotkeyRouter::shared(); then call
// handlePress for each press while the setting routeHotkey is on, and
// cancelPress when the user cancels reading.
//
// Written in HotkeyRouter.cpp (a press and its outcome) and
// HotkeyRouterWake.cpp (the wakes).
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "connect-sessions/ConnectWakeQuery.h"
#include "connect-sessions/HotkeyEnvironment.h"
#include "connect/ConnectRecords.h"
#include "connect/Frontmost.h"
#include "connect/HotkeyRouting.h"
#include "connect/HotkeySessionControl.h"

class ConnectConnection;

// One press of the read shortcut while it is routed.
class PendingRequest {
public:
    class Outcome {
    public:
        enum class Kind { routed, fellBack, toggled };
        static Outcome routed(QString sessionId) { return Outcome(Kind::routed, std::move(sessionId)); }
        static Outcome fellBack(QString reason) { return Outcome(Kind::fellBack, std::move(reason)); }
        static Outcome toggled() { return Outcome(Kind::toggled, {}); }
        Kind kind() const { return kind_; }
        // The session id of `routed`, the reason of `fellBack`.
        const QString& value() const { return value_; }
        bool operator==(const Outcome&) const = default;

    private:
        Outcome(Kind kind, QString value) : kind_(kind), value_(std::move(value)) {}
        Kind kind_;
        QString value_;
    };

    PendingRequest(int number, std::optional<Frontmost> frontmost, QString prefer, quint64 startedAt,
                   std::function<void()> fallback)
        : number(number),
          frontmost(std::move(frontmost)),
          prefer(std::move(prefer)),
          startedAt(startedAt),
          fallback(std::move(fallback)) {}

    int number;
    std::optional<Frontmost> frontmost;
    QString prefer;
    quint64 startedAt;
    std::function<void()> fallback;
    std::optional<QString> requestId;
    std::optional<int> askedConnId;
    quint64 sentAt = 0;
    int acceptedBudget = 0;
    bool accepted = false;
    QList<int> candidates;
    bool waking = false;
    std::optional<int> wakeConnId;
    quint64 wakeOpenedAt = 0;
    bool viaWake = false;
    bool claimed = false;
    HotkeyEnvironment::Timer timer;
    bool done = false;
    std::optional<Outcome> outcome;
};

// The one pending connect-only wake of the Connections pane.
class ConnectWake : public ConnectWakeResult {
public:
    static QString name(End end);

    ConnectWake(QString requestId, Frontmost app, quint64 openedAt, std::function<void(End)> onEnd)
        : requestId(std::move(requestId)), app(std::move(app)), openedAt(openedAt), onEnd(std::move(onEnd)) {}

    QString requestId;
    Frontmost app;
    quint64 openedAt;
    std::function<void(End)> onEnd;
    std::optional<int> connId;
    HotkeyEnvironment::Timer timer;
};

class HotkeyRouter final : public HotkeyRouting,
                           public ConnectWakeQuery,
                           public std::enable_shared_from_this<HotkeyRouter> {
public:
    using Outcome = PendingRequest::Outcome;

    static const QString& safariBundleId();  // "com.apple.Safari"
    static const QSet<QString>& silentReasons();
    // Over a SystemHotkeyEnvironment, with the production hooks.
    static const std::shared_ptr<HotkeyRouter>& shared();
    static std::shared_ptr<HotkeyRouter> make(std::shared_ptr<HotkeyEnvironment> environment);
    ~HotkeyRouter() override;
    HotkeyRouter(const HotkeyRouter&) = delete;
    HotkeyRouter& operator=(const HotkeyRouter&) = delete;

    // 22 characters of the URL-safe Base64 alphabet from 16 random bytes.
    static QString newRequestId();
    // Client text in a log line: itself when short and plain, else its length.
    static QString safeToken(const QString& text);
    static QString safeDetail(const std::optional<QString>& detail);
    // Debug presses read the user's selection: never in the release variant.
    static bool debugPressesAllowed(const QString& bundleIdentifier);

    std::weak_ptr<HotkeySessionControl> sessions;
    std::function<std::vector<std::shared_ptr<ConnectConnection>>()> connections;
    std::function<ConnectSettings()> settings;
    std::function<void()> debugFallback;
    std::function<void(const QString&)> log;
    int answerMs;
    int acceptedMs;
    int wakeMs;
    int safariAcceptedMs = 3000;
    std::function<void()> wakeSafariExtension;
    int lateConsentMs = 3000;
    std::function<std::optional<QString>(const QString& bundleId)> catalogWakeTemplate;
    std::function<bool(const QString& bundleId)> hotkeyMayWake;
    int connectWakeMs = 15000;
    const std::shared_ptr<HotkeyEnvironment> env;
    std::shared_ptr<PendingRequest> press;
    std::shared_ptr<ConnectWake> connectWake;
    int nextNumber = 1;
    std::vector<Outcome> history;

    void cancelPress();
    void debugPress(const Frontmost& frontmost, std::function<void(const QString& reason)> suppressFallback);
    ConnectWake::Start wakeToConnect(const QString& appURL, const QString& bundleId, bool activates,
                                     const std::optional<WakeQueryItem>& instance,
                                     std::function<void(ConnectWake::End)> onEnd) override;

    // HotkeyRouting
    void handlePress(const std::optional<Frontmost>& frontmost, std::function<void()> fallback) override;
    void debugPress(pid_t pid, std::function<void(const QString& reason)> suppressFallback) override;
    void readAccepted(const Connection& connection, const QString& requestId) override;
    void readDeclined(const Connection& connection, const QString& requestId, const QString& reason,
                      const std::optional<QString>& detail) override;
    bool claimsRead(const Connection& connection, const QString& requestId) override;
    void readOutcome(const QString& requestId, const std::optional<QString>& startedSessionId) override;
    void helloWakeRequestId(const Connection& connection, const QString& requestId) override;
    void connectionConsentPending(const Connection& connection) override;
    void connectionConsentDenied(const Connection& connection) override;
    void connectionReady(const Connection& connection) override;
    void connectionClosed(const Connection& connection) override;

private:
    using Press = std::shared_ptr<PendingRequest>;
    explicit HotkeyRouter(std::shared_ptr<HotkeyEnvironment> environment);

    bool resolves(const ConnectConnection& connection, const Frontmost& app) const;
    std::vector<Connection> candidates(const Frontmost& app) const;
    void askNext(const Press& p, const QString& exhausted);
    void ask(const Press& p, const Connection& connection, const QString& requestId);
    void arm(const Press& p, int ms);
    // By value: it clears `press`, which callers may pass.
    void conclude(Press p, const Outcome& outcome);
    // The pending press when it is this one's and still open.
    bool isLive(const Press& p) const { return p && p == press && !p->done; }
    quint64 elapsedMs(quint64 since) const;
    void wake(const Press& p);
    void endConnectWake(std::shared_ptr<ConnectWake> wake, ConnectWake::End end);
};
