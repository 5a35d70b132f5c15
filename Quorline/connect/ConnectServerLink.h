#pragma once
// What a connection needs of the server that accepted it. The server
// implements it; a connection holds it weakly, and once the server is gone
// received frames are ignored.
#include <QString>
#include <memory>

#include "connect/JSONValue.h"

class ConnectConnection;
class ConnectMessageSink;
class HotkeyRouting;

class ConnectServerLink {
public:
    using Connection = std::shared_ptr<ConnectConnection>;
    virtual ~ConnectServerLink() = default;
    virtual void handleHello(const Connection& connection, const ConnectMessage& message) = 0;
    virtual void pong(const Connection& connection, const ConnectMessage& message) = 0;
    virtual void listVoices(const Connection& connection, const ConnectMessage& message) = 0;
    // The complaint about a request member that is missing or mistyped.
    virtual void invalid(const Connection& connection, const ConnectMessage& message, const QString& field) = 0;
    // Exactly once per connection, when it starts closing or finishes.
    virtual void connectionGone(const Connection& connection) = 0;
    // The finished connection leaves the server's table of all connections.
    virtual void removeConnection(int id) = 0;
    // The weak links, locked for one call; null when absent.
    virtual std::shared_ptr<ConnectMessageSink> messageSink() const = 0;
    virtual std::shared_ptr<HotkeyRouting> hotkeyRouter() const = 0;
};
