// quorline-browser-bridge: one browser port, one Connect connection. The
// first message opens the connection (launching the application when asked);
// then every extension message goes to the application as one Connect line
// and every line of the application back as one native message. Always
// exits with status 0.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "AppLaunch.h"
#include "BridgeHost.h"
#include "ConnectClient.h"
#include "LineCutter.h"
#include "NativeMessaging.h"

using ConnectClient::Json;
using NativeMessaging::Inbound;

namespace {

// Bounds the polling after a launch. With pauses of at least 250 ms this allows at most 40
// attempts.
constexpr double launchSeconds = 10.0;

// Filled by main before the first message is read and not changed afterwards. The application is
// empty when no install was found around the bridge.
struct Process {
    std::optional<std::string> application;
    BridgeHost::Browser browser;
    std::string connectDir;
};

void send(const Json& message) { NativeMessaging::sendToBrowser(ConnectClient::serialise(message)); }

// In this program a fatal error is followed by the end of the process, while after a non-fatal one
// the relay goes on with the next message.
void sendError(const std::string& code, const std::string& text, bool fatal) {
    send(ConnectClient::bridgeError(code, text, fatal));
}

// Ends both threads at once, even one blocked in a read. A normal exit would run static
// destructors while the other thread might still be using the output lock.
[[noreturn]] void finish() { ::_exit(0); }

// Each path without a connection has already sent its fatal error, so the caller only has to
// finish.
std::optional<std::pair<int, ConnectClient::Discovery>> openQuorline(const Process& p, bool launch) {
    // Tried before the install check, so a running application is used even when the bridge stands
    // outside an install.
    if (auto found = ConnectClient::connectAttempt(p.connectDir, true)) return found;
    if (!BridgeHost::isInstalled(p.application)) {
        sendError("notInstalled", "Quorline is not installed.", true);
        return std::nullopt;
    }
    if (!launch) {
        sendError("notRunning", "Quorline is not running.", true);
        return std::nullopt;
    }
    // Sent before the launch, because the wait that follows can last about ten seconds without
    // another message.
    send(Json{{"type", "bridge.launching"}});
    if (!BridgeHost::launchQuorline(p.application)) {
        sendError("notInstalled", "Quorline could not be launched.", true);
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(launchSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // A successful launch only means the program was executed. It must still publish its
        // discovery file and listen, so failed attempts are expected here. The steady clock keeps
        // the deadline independent of changes to the system time.
        if (auto found = ConnectClient::connectAttempt(p.connectDir, true)) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    sendError("timeout", "Quorline did not start.", true);
    return std::nullopt;
}

// Runs on its own detached thread while relay reads the browser on the main thread. Whichever
// direction ends first ends the whole process.
[[noreturn]] void pumpSocket(int fd) {
    ConnectClient::LineCutter cutter;
    const bool tooLarge = ConnectClient::pumpLines(fd, cutter, [](std::string_view line, bool isObject) {
        if (!isObject) {
            BRIDGE_LOG("dropped a malformed " + std::to_string(line.size()) + "-byte frame from Quorline");
            return;
        }
        // The parse serves only the log entry; the browser gets the line's bytes as they came.
        if (NativeMessaging::debug()) {
            const Json parsed = ConnectClient::parseJson(line);
            const auto type = parsed.find("type");
            NativeMessaging::logLine("← " + (type != parsed.end() && type->is_string() ? type->get<std::string>() : "?") +
                                     " " + std::to_string(line.size()) + "B");
        }
        // A line over the browser's limit is dropped inside this call, and the connection goes on.
        NativeMessaging::sendToBrowser(line);
    });
    if (tooLarge) {
        sendError("frameTooLarge", "Quorline sent a frame over the limit.", true);
        finish();
    }
    send(Json{{"type", "bridge.closed"}, {"reason", "quorlineClosed"}});
    BRIDGE_LOG("Quorline closed the connection");
    finish();
}

// Runs until the browser's input ends or a write to the application fails, and takes over the
// descriptor. The shutdown comes before the close because it wakes a thread blocked in a read on
// the socket, which close alone does not do.
void relay(int fd, const ConnectClient::Stamp& stamp) {
    for (;;) {
        Inbound in = NativeMessaging::readBrowserMessage();
        if (in.kind == Inbound::Kind::end) break;
        if (in.kind == Inbound::Kind::tooLarge) {
            BRIDGE_LOG("refused a " + std::to_string(in.length) + "-byte message (over the Connect frame limit)");
            sendError("frameTooLarge", "A message over 1 MiB cannot be relayed; split the text.", false);
            // The oversized body has already been consumed, so the next read starts at a fresh
            // message.
            continue;
        }
        const auto line = ConnectClient::ndjsonLine(in.bytes, stamp);
        if (!line) {
            BRIDGE_LOG("dropped an invalid " + std::to_string(in.bytes.size()) + "-byte message from the browser");
            sendError("invalidMessage", "Not a JSON object with a type, or over the limit.", false);
            continue;
        }
        // Types with this prefix are meant for the bridge itself and are not forwarded. A second
        // "bridge.open" therefore has no effect and gets no answer.
        if (line->second.rfind("bridge.", 0) == 0) continue;
        BRIDGE_LOG("→ " + line->second + " " + std::to_string(line->first.size()) + "B");
        if (!ConnectClient::writeAll(fd, line->first)) break;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const char* debugValue = std::getenv("QUORLINE_BRIDGE_DEBUG");
    NativeMessaging::setDebug(debugValue && std::string(debugValue) == "1");
    Process p;
    p.application = ConnectClient::containingApplication(argc > 0 ? argv[0] : nullptr);
    // Without this, writing to a browser that has closed its pipe would kill the process instead
    // of returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    p.browser = BridgeHost::spawningBrowser();
    p.connectDir = BridgeHost::connectDir(p.application);
    BRIDGE_LOG("started for " + p.browser.key + " (" + p.browser.bundleId.value_or("unknown bundle") +
               ") origin=" + (argc > 1 ? argv[1] : "?"));

    const Inbound first = NativeMessaging::readBrowserMessage();
    if (first.kind == Inbound::Kind::end) finish();
    Json open;
    // An oversized first message leaves this value null, so it is refused below as a protocol
    // error.
    if (first.kind == Inbound::Kind::message) open = ConnectClient::parseJson(first.bytes);
    const auto type = open.is_object() ? open.find("type") : open.end();
    if (!open.is_object() || type == open.end() || !type->is_string() || type->get<std::string>() != "bridge.open") {
        sendError("protocolError", "The first message must be bridge.open.", true);
        finish();
    }
    const auto launchIt = open.find("launch");
    // Launching needs a real true: a missing value, 1 or "true" counts as false.
    const bool launch = launchIt != open.end() && launchIt->is_boolean() && launchIt->get<bool>();

    const auto opened = openQuorline(p, launch);
    if (!opened) finish();
    const int fd = opened->first;
    // Built from the key and not the name, so browser channels with the same key share one client
    // id.
    const std::string clientId = "com.fenwixlabs.quorline." + p.browser.key;
    Json browser{{"key", p.browser.key}, {"name", p.browser.name}, {"bundleId", nullptr}};
    if (p.browser.bundleId) browser["bundleId"] = *p.browser.bundleId;
    send(Json{{"type", "bridge.opened"}, {"server", opened->second.server}, {"browser", browser}, {"clientId", clientId}});
    BRIDGE_LOG("connected to Quorline pid " + std::to_string(opened->second.pid));
    // Started only after "bridge.opened" was sent, so no line from the application can reach the
    // browser ahead of it.
    std::thread(pumpSocket, fd).detach();
    relay(fd, ConnectClient::Stamp{clientId, p.browser.name, p.browser.bundleId});
    finish();
}
