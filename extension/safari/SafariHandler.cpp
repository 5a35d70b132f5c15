/*
 * Turns each browser request into one reply and keeps the open connections in a map by id.
 * "bridge.open" connects to the application, starting it if asked, and returns the id that later
 * requests name; "attach" takes up an existing id instead. Sending and polling look the connection
 * up and then work on a shared pointer, so it outlives its removal from the map. Entries leave the
 * map on a close request, when a poll reports the end, or when a later open finds them idle.
 * Sockets are shut down after the registry lock is released.
 */
#include "SafariHandler.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

#include "AppLaunch.h"

namespace Safari {

namespace {

using Json = ConnectClient::Json;

const ConnectClient::Stamp safariStamp{"com.fenwixlabs.quorline.safari", "Safari", std::string("com.apple.Safari")};

// Fatal errors are the ones after which this connection or attempt is of no further use; a bad
// message alone is reported with `false` instead.
Json fatal(const std::string& code, const std::string& message) {
    return ConnectClient::bridgeError(code, message, true);
}

Json ok() { return Json{{"ok", true}}; }

// The text form of a random (version 4) UUID.
std::string newUuid() {
    unsigned char bytes[16];
    std::ifstream random("/dev/urandom", std::ios::binary);
    // A short or failed read falls back to `random_device` for all sixteen bytes.
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    // Sets the version and variant bits and keeps the other random ones: 0xAB in byte 6 becomes
    // 0x4B, 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

// None both for a missing key and for a value of another type, so callers treat the two alike.
// `message` must be an object.
std::optional<std::string> stringField(const Json& message, const char* key) {
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Handler::Handler(Config config) : config_(std::move(config)) {}

void Handler::log(const std::string& text) {
    // The environment is read once, at the first call; later changes to the variable have no
    // effect.
    static const bool on = [] {
        const char* value = std::getenv("QUORLINE_SAFARI_DEBUG");
        return value && std::string(value) == "1";
    }();
    if (!on) return;
    const std::string line = "quorline-safari: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void Handler::beginRequest(const Json& message, std::function<void(Json)> complete) {
    // Anything but an object becomes an empty one, so it has no type and ends at the "Unknown
    // bridge message." reply.
    const Json request = message.is_object() ? message : Json::object();
    const std::optional<std::string> conn = stringField(request, "conn");
    const std::string type = stringField(request, "type").value_or("");

    if (type == "bridge.open") {
        // "attach" wins over "launch" and is answered on the calling thread, as it makes no
        // connection.
        if (const auto attachId = stringField(request, "attach")) return complete(attach(*attachId));
        const auto launchIt = request.find("launch");
        const bool launch = launchIt != request.end() && launchIt->is_boolean() && launchIt->get<bool>();
        // `open` may sleep for seconds while the application starts, so it gets its own thread.
        // That thread uses `this`: the handler must outlive it.
        std::thread([this, launch, complete = std::move(complete)] { complete(open(launch)); }).detach();
        return;
    }
    if (type == "bridge.send") {
        const auto connection = get(conn);
        if (!connection) return complete(fatal("unknownConnection", "Reconnect."));
        std::vector<std::string> frames;
        if (const auto it = request.find("frames"); it != request.end() && it->is_array()) {
            bool allStrings = true;
            for (const Json& f : *it) allStrings = allStrings && f.is_string();
            if (allStrings)
                for (const Json& f : *it) frames.push_back(f.get<std::string>());
        }
        return complete(send(connection, frames));
    }
    if (type == "bridge.poll") {
        const auto connection = get(conn);
        if (!connection) return complete(fatal("unknownConnection", "Reconnect."));
        // Without a usable "waitMs" the poll answers at once; 60000 is clamped to 25000.
        std::int64_t waitMs = 0;
        if (const auto it = request.find("waitMs"); it != request.end())
            waitMs = ConnectClient::clampedInteger(*it, 0, Limits::maxPollMs).value_or(0);
        // May run on this thread, the reader's, a timer's or that of a newer poll. `remove` takes
        // the registry lock, which comes before a connection's lock in the order, so this works
        // only because the connection calls it with no lock held.
        connection->poll(waitMs, [this, conn, complete = std::move(complete)](std::vector<std::string> frames, bool closed) {
            if (closed && conn) remove(conn);
            Json list = Json::array();
            for (std::string& f : frames) list.push_back(std::move(f));
            complete(Json{{"frames", std::move(list)}, {"closed", closed}});
        });
        return;
    }
    if (type == "bridge.close") {
        // An unknown or already removed id still gets "ok", so closing twice does no harm.
        if (conn) remove(conn);
        return complete(ok());
    }
    complete(ConnectClient::bridgeError("invalidMessage", "Unknown bridge message.", false));
}

Json Handler::opened(const std::string& id, const Json& server, bool attached) const {
    Json reply = Json::object();
    reply["type"] = "bridge.opened";
    reply["conn"] = id;
    reply["server"] = server;
    // The pid of this process, which holds the registry, not the application's pid from the
    // discovery file.
    reply["pid"] = static_cast<int>(::getpid());
    reply["browser"] = Json{{"key", "safari"}, {"name", "Safari"}, {"bundleId", "com.apple.Safari"}};
    // The key is present only for a reattached connection, never as false.
    if (attached) reply["attached"] = true;
    return reply;
}

// Blocks its thread. Without `launch` there is a single attempt; with it, the attempt is repeated
// every 250 ms for up to 10 s, as the started application needs time before its socket accepts.
Json Handler::open(bool launch) {
    if (!config_.connectDir) return fatal("notInstalled", "The Quorline app group is not available.");
    auto found = ConnectClient::connectAttempt(*config_.connectDir, false);
    if (!found) {
        if (!launch) return fatal("notRunning", "Quorline is not running.");
        if (!launchQuorline()) return fatal("notInstalled", "Quorline could not be launched.");
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(Limits::launchSeconds));
        while (!found && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            found = ConnectClient::connectAttempt(*config_.connectDir, false);
        }
        if (!found) return fatal("timeout", "Quorline did not start.");
    }
    auto connection = Connection::make(found->first, newUuid());
    // Registered before the reply is built, so the id is already known when the extension first
    // uses it.
    add(connection);
    log("opened a connection");
    return opened(connection->id, found->second.server, false);
}

// Keeps the existing socket; the discovery file is read again only for the "server" value of the
// reply. When either is gone the answer is the same, and the extension has to open anew.
Json Handler::attach(const std::string& id) {
    const auto connection = get(id);
    if (!connection) return fatal("unknownConnection", "Reconnect.");
    const auto discovery = config_.connectDir ? ConnectClient::readDiscovery(*config_.connectDir, false) : std::nullopt;
    if (!discovery) return fatal("unknownConnection", "Reconnect.");
    // Counts as use, so the next sweep for idle connections does not take it.
    connection->touch();
    log("reattached a connection");
    return opened(id, discovery->server, true);
}

// Stops at the first frame that fails. With a good, a bad and a good frame, the first has already
// been sent, the second gives a non-fatal error and the third is not tried.
Json Handler::send(const std::shared_ptr<Connection>& connection, const std::vector<std::string>& frames) {
    connection->touch();
    for (const std::string& frame : frames) {
        const auto line = ConnectClient::ndjsonLine(frame, safariStamp);
        if (!line)
            return ConnectClient::bridgeError("invalidMessage", "Not a JSON object with a type, or over the limit.",
                                              false);
        // Logs the type and size only, not the frame's content.
        log("→ " + line->second + " " + std::to_string(line->first.size()) + " B");
        if (!connection->write(line->first)) return fatal("protocolError", "Quorline closed the connection.");
    }
    return ok();
}

bool Handler::launchQuorline() {
    return config_.application && ConnectClient::launchDetached(*config_.application, {"--connect"});
}

// Sweeping happens only here, so idle connections stay until another one is opened. With 600 s,
// one last seen 601 s ago goes and one seen 599 s ago stays.
void Handler::add(const std::shared_ptr<Connection>& connection) {
    std::vector<std::shared_ptr<Connection>> swept;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto cutoff = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(config_.idleSeconds));
        for (auto it = connections_.begin(); it != connections_.end();) {
            // Takes the connection's lock inside the registry's; taking them the other way round
            // elsewhere could deadlock.
            if (it->second->lastSeen() < cutoff) {
                // Copied before the erase, which destroys the map's own pointer; `swept` keeps the
                // connection alive until it is closed below.
                swept.push_back(it->second);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        connections_[connection->id] = connection;
    }
    for (const auto& gone : swept) gone->close();
}

// Returns a shared pointer, so the connection stays usable for the caller even if another request
// removes it meanwhile.
std::shared_ptr<Connection> Handler::get(const std::optional<std::string>& id) {
    if (!id) return nullptr;
    const std::lock_guard<std::mutex> hold(lock_);
    const auto it = connections_.find(*id);
    return it == connections_.end() ? nullptr : it->second;
}

void Handler::remove(const std::optional<std::string>& id) {
    if (!id) return;
    std::shared_ptr<Connection> gone;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto it = connections_.find(*id);
        if (it == connections_.end()) return;
        // Moved out under the lock, so of two simultaneous removals only one gets the connection
        // and the other finds no entry. If this is the last owner, the destructor also runs
        // outside the lock.
        gone = std::move(it->second);
        connections_.erase(it);
    }
    gone->close();
}

}  // namespace Safari
