#pragma once
// The hotkey router's outside world: a monotonic clock, one-shot timers,
// process resolution and the services a wake needs. The production form is
// SystemHotkeyEnvironment; the self-checks drive a fake clock. Main thread
// only; timers and open completions run on the main thread.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

#include "connect/Frontmost.h"
#include "connect/HotkeyDeclaration.h"

// A scheduled timer; the environment that made it knows its real type.
class HotkeyTimer {
public:
    virtual ~HotkeyTimer() = default;
};

class HotkeyEnvironment {
public:
    using Timer = std::shared_ptr<HotkeyTimer>;
    virtual ~HotkeyEnvironment() = default;
    // Nanoseconds; only differences mean anything.
    virtual quint64 now() const = 0;
    // Runs body once after ms (negative counts as 0) unless cancelled first.
    virtual Timer after(int ms, std::function<void()> body) = 0;
    // Harmless for a timer that fired, and for a token of another kind.
    virtual void cancel(const Timer& timer) = 0;
    virtual bool resolves(pid_t peerPid, const Frontmost& app) = 0;
    virtual std::optional<HotkeyDeclaration> declaration(const QString& bundleURL) = 0;
    // The bundle id of the application that would open the URL when open is
    // asked to open it with the application at appURL.
    virtual std::optional<QString> handler(const QString& url, const QString& appURL) = 0;
    // Opens the URL with that application; completion runs once, later or at
    // once, on the main thread, true when the open succeeded.
    virtual void open(const QString& url, const QString& appURL, bool activates,
                      std::function<void(bool)> completion) = 0;
};
