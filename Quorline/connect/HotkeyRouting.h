#pragma once
// The server's and the router's view of the hotkey router. Held weakly; an
// absent router means the call is skipped. All calls on the main thread.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

#include "connect/Frontmost.h"

class ConnectConnection;

class HotkeyRouting {
public:
    using Connection = std::shared_ptr<ConnectConnection>;
    virtual ~HotkeyRouting() = default;
    // A press of the read shortcut from the application.
    virtual void handlePress(const std::optional<Frontmost>& frontmost, std::function<void()> fallback) = 0;
    // A simulated press; an empty function means no suppression.
    virtual void debugPress(pid_t pid, std::function<void(const QString& reason)> suppressFallback) = 0;
    virtual void readAccepted(const Connection& connection, const QString& requestId) = 0;
    virtual void readDeclined(const Connection& connection, const QString& requestId, const QString& reason,
                              const std::optional<QString>& detail) = 0;
    virtual bool claimsRead(const Connection& connection, const QString& requestId) = 0;
    virtual void readOutcome(const QString& requestId, const std::optional<QString>& startedSessionId) = 0;
    virtual void helloWakeRequestId(const Connection& connection, const QString& requestId) = 0;
    virtual void connectionConsentPending(const Connection& connection) = 0;
    virtual void connectionConsentDenied(const Connection& connection) = 0;
    virtual void connectionReady(const Connection& connection) = 0;
    virtual void connectionClosed(const Connection& connection) = 0;
};
