#pragma once
// What both browser bridges need to reach the application: its discovery
// file, its socket, one Connect line per browser message with the bridge's
// own client stamp in "hello", and the "bridge.error" shape. No state: any
// thread.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ConnectClient {

// A Connect line, its LF included, is at most this long.
inline constexpr std::size_t connectFrameBytes = 1048576;
inline constexpr std::size_t maxSocketPathBytes = 103;

using Json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused, as on the Connect
// wire: a value that deep would exhaust the stack while it is built.
inline constexpr std::size_t maxJsonDepth = 512;
// The JSON text as a value; a discarded value when it is not JSON or nests
// deeper than maxJsonDepth (checked before anything is built).
Json parseJson(std::string_view text);

struct Discovery {
    std::string socket;
    std::int32_t pid = 0;  // 0 when the reader does not check it
    Json server = Json::object();
};

// "connect.json" in the folder. With `checkPid`, its "pid" must name a
// process that exists (EPERM counts as alive). Silent on every failure.
std::optional<Discovery> readDiscovery(const std::string& connectDir, bool checkPid);
// A connected, blocking Unix stream socket, or none.
std::optional<int> connectSocket(const std::string& path);
// readDiscovery then connectSocket.
std::optional<std::pair<int, Discovery>> connectAttempt(const std::string& connectDir, bool checkPid);

struct Stamp {
    std::string id;
    std::string name;
    std::optional<std::string> bundleId;
};
// The line and the message's type, or none when the message is not a JSON
// object with a string "type" or the line would be over the limit.
std::optional<std::pair<std::string, std::string>> ndjsonLine(std::string_view message, const Stamp& stamp);

// Every byte, repeating interrupted writes; false at the first other error.
bool writeAll(int fd, const char* data, std::size_t size);
inline bool writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

Json bridgeError(const std::string& code, const std::string& message, bool fatal);
// Compact JSON, slashes unescaped, UTF-8 kept.
std::string serialise(const Json& value);

// A JSON number as an integer in [low, high]: clamped before the conversion,
// so no value can overflow it. None for anything but a number.
std::optional<std::int64_t> clampedInteger(const Json& value, std::int64_t low, std::int64_t high);
// A number inside [low, high] converted, else none.
std::optional<std::int64_t> integerInRange(const Json& value, std::int64_t low, std::int64_t high);

// "~" and "~/..." with the real user's home.
std::string expandTilde(const std::string& path);
// The home of the real user id from the user database, else $HOME.
std::string realHome();

}  // namespace ConnectClient
