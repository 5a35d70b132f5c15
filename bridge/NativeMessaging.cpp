/*
 * Moves whole native messages over the standard streams. Reading keeps its place on a message
 * boundary by also consuming the body of an oversized message, so the next four bytes are again a
 * length. Writing builds the complete frame first and sends it under one lock. Debug text goes to
 * standard error, because standard output may carry nothing but frames.
 */
#include "NativeMessaging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "ConnectClient.h"

namespace NativeMessaging {

namespace {

// Set by main before the second thread starts and only read afterwards, so it has no lock.
bool debugOn = false;
std::mutex stdoutLock;

// Exactly `size` bytes, false at the end of input or an error.
bool readExactly(char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(STDIN_FILENO, into + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of input, which counts as failure even after part of the bytes has
        // arrived.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool discard(std::size_t size) {
    std::vector<char> buffer(65536);
    while (size > 0) {
        // A size of 150000 is read as 65536, 65536 and 18928 bytes, so memory use stays at one
        // block.
        const std::size_t chunk = std::min(size, buffer.size());
        if (!readExactly(buffer.data(), chunk)) return false;
        size -= chunk;
    }
    return true;
}

}  // namespace

void setDebug(bool on) { debugOn = on; }
bool debug() { return debugOn; }

void logLine(const std::string& text) {
    const std::string line = "quorline-bridge: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

Inbound readBrowserMessage() {
    // The kind starts as end, so an early return without setting it tells the caller to stop.
    Inbound in;
    std::uint32_t length = 0;
    if (!readExactly(reinterpret_cast<char*>(&length), sizeof length)) return in;
    if (length > fromBrowserHardBytes) return in;
    // Equality is refused too: ndjsonLine adds a newline, which would push a message of exactly
    // this size over the limit.
    if (length >= ConnectClient::connectFrameBytes) {
        if (!discard(length)) return in;
        in.kind = Inbound::Kind::tooLarge;
        in.length = length;
        return in;
    }
    in.bytes.resize(length);
    if (length > 0 && !readExactly(in.bytes.data(), length)) return Inbound{};
    in.kind = Inbound::Kind::message;
    return in;
}

bool sendToBrowser(std::string_view bytes) {
    if (bytes.size() > toBrowserBytes) {
        BRIDGE_LOG("dropped a " + std::to_string(bytes.size()) + "-byte message for the browser (over 1 MiB)");
        return false;
    }
    const auto length = static_cast<std::uint32_t>(bytes.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(bytes);
    // Held across the whole loop, since write may take only part of a frame and another thread's
    // bytes must not land in between.
    const std::lock_guard<std::mutex> hold(stdoutLock);
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, frame.data() + done, frame.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace NativeMessaging
