#pragma once
// The native side of the Safari web extension: one reply for every request
// ("bridge.open", "bridge.send", "bridge.poll", "bridge.close"), with the
// Connect connections kept between requests in a registry of this process.
// Requests may come on any thread; locks are taken registry first, then a
// connection's.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ConnectClient.h"
#include "SafariConnection.h"

namespace Safari {

struct Config {
    // The Connect folder the application serves for this handler; none when
    // there is no such folder.
    std::optional<std::string> connectDir;
    // The application to start for "launch"; none when it cannot be found.
    std::optional<std::string> application;
    double idleSeconds = Limits::idleSeconds;
};

class Handler {
public:
    using Json = ConnectClient::Json;
    explicit Handler(Config config);

    // Answers the request exactly once, at once or later, on some thread.
    void beginRequest(const Json& message, std::function<void(Json reply)> complete);

    Json open(bool launch);
    Json attach(const std::string& id);
    Json send(const std::shared_ptr<Connection>& connection, const std::vector<std::string>& frames);

    // Debug lines on standard error when QUORLINE_SAFARI_DEBUG is "1".
    static void log(const std::string& text);

private:
    void add(const std::shared_ptr<Connection>& connection);
    std::shared_ptr<Connection> get(const std::optional<std::string>& id);
    void remove(const std::optional<std::string>& id);
    bool launchQuorline();
    Json opened(const std::string& id, const Json& server, bool attached) const;

    const Config config_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Connection>> connections_;
};

}  // namespace Safari
