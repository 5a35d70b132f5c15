#pragma once
// The connect-only wake as the Connections pane asks for it: open a client's
// wake URL and report whether it said hello in time. The hotkey router
// answers it; the pane needs nothing else of the router. Main thread only.
#include <QString>
#include <functional>
#include <optional>

struct ConnectWakeResult {
    enum class Start { woken, noWakeURL, noHandler, handlerMismatch };
    enum class End { connected, declined, noAnswer };
};

// A query item addressing one instance of a client; no value adds nothing.
struct WakeQueryItem {
    QString name;
    std::optional<QString> value;
};

class ConnectWakeQuery {
public:
    virtual ~ConnectWakeQuery() = default;
    virtual ConnectWakeResult::Start wakeToConnect(const QString& appURL, const QString& bundleId, bool activates,
                                                   const std::optional<WakeQueryItem>& instance,
                                                   std::function<void(ConnectWakeResult::End)> onEnd) = 0;
};
