/*
 * Reaches a running application and shapes the JSON exchanged with it. A connection attempt reads
 * connect.json from the Connect folder, checks its fields and connects to the Unix socket named
 * there; a failure on the way gives an empty result, so callers can simply try again. For outgoing
 * messages, ndjsonLine turns checked JSON into one bounded line that writeAll can send. No state
 * is kept between calls, and an opened descriptor belongs to the caller.
 */
#include "ConnectClient.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ConnectClient {

// Numbers outside the range move to the nearest bound, and only a value that is not a number gives
// nothing. With 1 to 100, 250 becomes 100 and -3 becomes 1. The upper bound must not be negative,
// as it is cast to unsigned.
std::optional<std::int64_t> clampedInteger(const Json& value, std::int64_t low, std::int64_t high) {
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // signed maximum would turn negative in the signed read.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(high) ? high : std::max(low, static_cast<std::int64_t>(v));
    }
    if (value.is_number_integer()) return std::clamp(value.get<std::int64_t>(), low, high);
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // NaN would pass through the clamp unchanged, and converting it to an integer is
        // undefined.
        if (std::isnan(d)) return low;
        return static_cast<std::int64_t>(std::clamp(d, static_cast<double>(low), static_cast<double>(high)));
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerInRange(const Json& value, std::int64_t low, std::int64_t high) {
    if (!value.is_number()) return std::nullopt;
    // Compared as integers, since a double cannot hold every value above 2^53 exactly.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) return std::nullopt;
    const double d = value.get<double>();
    // The negated form also refuses NaN. Adding 1.0 lets in a fraction above the upper bound,
    // which is then cut off: with 1 to 5, 5.7 gives 5, while 6 and 0.5 are refused.
    if (!(d >= static_cast<double>(low) && d < static_cast<double>(high) + 1.0)) return std::nullopt;
    return clampedInteger(value, low, high);
}

std::string realHome() {
    // The user database comes before HOME, so a changed HOME does not move the folder while the
    // account has a home entry.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

std::string expandTilde(const std::string& path) {
    if (path == "~") return realHome();
    // Dropping only the tilde keeps the slash, so "~/x" becomes the home folder plus "/x". Another
    // user's form, "~bob/x", stays as it is.
    if (path.rfind("~/", 0) == 0) return realHome() + path.substr(1);
    return path;
}

std::optional<Discovery> readDiscovery(const std::string& connectDir, bool checkPid) {
    if (connectDir.empty()) return std::nullopt;
    std::ifstream file(connectDir + "/connect.json", std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream content;
    content << file.rdbuf();
    const Json parsed = parseJson(content.str());
    // Broken JSON comes back as a discarded value, which is not an object, so this one test covers
    // both cases.
    if (!parsed.is_object()) return std::nullopt;
    const auto protocol = parsed.find("protocol");
    if (protocol == parsed.end() || !protocol->is_string() || protocol->get<std::string>() != "quorline-connect")
        return std::nullopt;
    const auto versions = parsed.find("versions");
    if (versions == parsed.end() || !versions->is_array()) return std::nullopt;
    bool hasOne = false;
    for (const Json& v : *versions) {
        // One entry that is not an integer invalidates the file: [1, 2] is accepted, but [1, "2"]
        // is not.
        if (!v.is_number_integer()) return std::nullopt;
        if (v.get<std::int64_t>() == 1) hasOne = true;
    }
    if (!hasOne) return std::nullopt;
    const auto socket = parsed.find("socket");
    if (socket == parsed.end() || !socket->is_string()) return std::nullopt;

    Discovery found;
    found.socket = socket->get<std::string>();
    if (checkPid) {
        const auto pidValue = parsed.find("pid");
        if (pidValue == parsed.end()) return std::nullopt;
        // Range-checked before it becomes a process id: a huge or negative
        // number must never turn into a signal to some other process group.
        const auto pid = integerInRange(*pidValue, 1, 2147483647);
        if (!pid) return std::nullopt;
        found.pid = static_cast<std::int32_t>(*pid);
        // Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does,
        // under another user. An id reused by another process passes too, so the socket connection
        // remains the real test.
        if (::kill(found.pid, 0) != 0 && errno != EPERM) return std::nullopt;
    }
    if (const auto server = parsed.find("server"); server != parsed.end() && server->is_object())
        found.server = *server;
    return found;
}

std::optional<int> connectSocket(const std::string& path) {
    // Must come before the memcpy below, which has no bound of its own.
    if (path.size() > maxSocketPathBytes) return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // The extra byte is the terminating zero, already present because the address was
    // zero-initialised.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Writes use MSG_NOSIGNAL, so a vanished application is an error, not a signal.
    return fd;
}

std::optional<std::pair<int, Discovery>> connectAttempt(const std::string& connectDir, bool checkPid) {
    auto found = readDiscovery(connectDir, checkPid);
    if (!found) return std::nullopt;
    const auto fd = connectSocket(found->socket);
    if (!fd) return std::nullopt;
    return std::make_pair(*fd, std::move(*found));
}

namespace {

// The deepest nesting of arrays and objects, counted outside strings, or
// more than `limit` as soon as it is passed.
bool nestsWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets after it stay uncounted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[1]]" passes and "[[[" stops at its third bracket. Whether
            // brackets match in kind is left to the parser.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

Json parseJson(std::string_view text) {
    // Checked before parsing so that no deeply nested value is built, since dumping one recurses
    // level by level.
    if (!nestsWithin(text, maxJsonDepth)) return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

// The strict handler throws on text that is not valid UTF-8, which is why ndjsonLine catches
// exceptions around this call.
std::string serialise(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::strict); }

std::optional<std::pair<std::string, std::string>> ndjsonLine(std::string_view message, const Stamp& stamp) {
    Json parsed = parseJson(message);
    if (!parsed.is_object()) return std::nullopt;
    const auto typeIt = parsed.find("type");
    if (typeIt == parsed.end() || !typeIt->is_string()) return std::nullopt;
    const std::string type = typeIt->get<std::string>();

    std::string line;
    // Only "hello" is rewritten. The id and name come from the stamp whatever the sender wrote,
    // and a bundle id of the sender's is removed when the stamp has none; other client fields
    // stay.
    if (type == "hello") {
        Json client = Json::object();
        if (const auto it = parsed.find("client"); it != parsed.end() && it->is_object()) client = *it;
        client["id"] = stamp.id;
        client["name"] = stamp.name;
        if (stamp.bundleId)
            client["bundleId"] = *stamp.bundleId;
        else
            client.erase("bundleId");
        parsed["client"] = client;
        try {
            line = serialise(parsed);
        } catch (const Json::exception&) {
            return std::nullopt;
        }
    } else {
        // Other messages keep their original bytes, so key order and number spelling do not
        // change.
        line.assign(message.begin(), message.end());
    }
    // A raw line break would split the message in two for the receiver. Valid JSON has such breaks
    // only between tokens, where a space means the same.
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    line.push_back('\n');
    if (line.size() > connectFrameBytes) return std::nullopt;
    return std::make_pair(std::move(line), type);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // May accept only part of the data, so the loop continues from the bytes already sent. A
        // closed peer shows up as an error here and ends the loop with false.
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOTSOCK) {
                // Not a socket (a pipe in tests of the standard streams).
                const ssize_t w = ::write(fd, data + done, size - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return false;
                done += static_cast<std::size_t>(w);
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Only builds the object: sending it, and ending the connection when it is fatal, is left to the
// caller.
Json bridgeError(const std::string& code, const std::string& message, bool fatal) {
    Json error = Json::object();
    error["type"] = "bridge.error";
    error["code"] = code;
    error["message"] = message;
    error["fatal"] = fatal;
    return error;
}

}  // namespace ConnectClient
