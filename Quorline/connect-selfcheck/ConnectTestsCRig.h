#pragma once
// The hotkey-routing rig of suite C: the fake clock of HotkeyClock.h as the
// router's environment, a fake session control, and a rig tying a real
// HotkeyRouter to both.
// Main thread only.
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "connect-selfcheck/HotkeyClock.h"
#include "connect-sessions/HotkeyRouter.h"
#include "connect/ConnectConnection.h"

namespace ConnectTestsC {

using Clock = HotkeyClock;

class Sessions final : public HotkeySessionControl {
public:
    std::optional<int> owner;
    std::optional<SessionPhase> phase;
    int toggles = 0;
    int preempts = 0;

    std::optional<int> activeOwnerConnectionId() const override { return owner; }
    std::optional<SessionPhase> activePhase() const override { return phase; }
    void toggleActive() override;
    void preemptByQuorline() override;
};

class Rig {
public:
    Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    std::shared_ptr<Clock> clock;
    std::shared_ptr<Sessions> sessions;
    std::shared_ptr<HotkeyRouter> router;
    std::vector<std::shared_ptr<ConnectConnection>> conns;
    ConnectSettings settings;
    int fallbacks = 0;
    int safariWakes = 0;
    QStringList logs;

    std::shared_ptr<ConnectConnection> conn(int id, pid_t pid, bool target = true, quint64 inbound = 0,
                                            ConnectConnection::Phase phase = ConnectConnection::Phase::ready(),
                                            bool ownSafari = false);
    void press(const std::optional<Frontmost>& frontmost);
    static QList<ConnectMessage> requests(const std::shared_ptr<ConnectConnection>& c);
    static std::optional<QString> lastRid(const std::shared_ptr<ConnectConnection>& c);
    // The last outcome, or none.
    std::optional<PendingRequest::Outcome> last() const;
};

Frontmost front(pid_t pid, std::optional<QString> bundleId = QStringLiteral("com.example.notes"),
                std::optional<QString> bundleURL = std::nullopt, bool isSelf = false);
// A wake rig: the clock answers with the declaration and "com.example.notes".
std::unique_ptr<Rig> wakeRig(const std::optional<HotkeyDeclaration>& declaration);
// The first "requestId" query item of a URL, empty without one.
QString requestIdOf(const QString& url);
// {"QuorlineConnect": {"Versions": [1], "HotkeyTarget": true, ["WakeURLScheme": scheme]}}.
std::optional<HotkeyDeclaration> declarationWith(const std::optional<QString>& scheme);

void check(const QString& name, bool condition, const std::function<QString()>& detail = {});
// The request id of the last readRequest the connection was sent, else empty.
QString rid(const std::shared_ptr<ConnectConnection>& c);

// The groups, in their order of the suite.
void ancestry();
void declaration();
void routerBasics();
void routerAsk();
void routerCascade();
void routerDebugNoFallback();
void routerWake();
void routerReview();
void routerBrowsers();
void routerLog();

}  // namespace ConnectTestsC
