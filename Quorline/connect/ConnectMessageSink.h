#pragma once
// The server's view of the router: it receives the messages of ready
// connections that the connection layer does not handle itself, and hears of
// connections becoming ready and going away. Held weakly; all calls on the
// main thread.
#include <QString>
#include <memory>
#include <optional>

#include "connect/JSONValue.h"

class ConnectConnection;

class ConnectMessageSink {
public:
    virtual ~ConnectMessageSink() = default;
    virtual void connectionDidReceive(const std::shared_ptr<ConnectConnection>& connection, const QString& type,
                                      const ConnectMessage& message) = 0;
    virtual void connectionDidBecomeReady(const std::shared_ptr<ConnectConnection>& connection) = 0;
    // Once per connection, after its consent prompt was withdrawn and before
    // the hotkey router hears of it.
    virtual void connectionWillClose(const std::shared_ptr<ConnectConnection>& connection) = 0;
    virtual void endSession(const std::shared_ptr<ConnectConnection>& ownedBy, const QString& reason,
                            const std::optional<QString>& by) = 0;
};
