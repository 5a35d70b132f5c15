#include "synthesis/TTSClient.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/process/SocketPeer.h"
#include "synthesis/EngineHttp.h"

namespace TTSClient {
namespace {

// The address's path field holds 104 bytes with the terminating zero.
constexpr qsizetype kMaxSocketPathBytes = 103;
constexpr int kConnectAttempts = 20;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

constexpr size_t kReceiveChunk = 65536;

std::mutex hookLock;

void sleepFor(std::chrono::microseconds d) { std::this_thread::sleep_for(d); }

RetryPause retryPauseHook;  // under hookLock

void retryPause() {
    RetryPause hook;
    {
        std::lock_guard<std::mutex> g(hookLock);
        hook = retryPauseHook;
    }
    if (hook) hook(kRetryPause);
    else sleepFor(kRetryPause);
}

// Fills the address; false when the path is too long.
bool socketAddress(sockaddr_un& addr) {
    const QByteArray path = kSocketPath().toUtf8();
    if (path.size() > kMaxSocketPathBytes) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool connectTo(int fd, const sockaddr_un& addr) {
    int r;
    do r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// The engine must run as this user: another user's process that bound the
// socket would otherwise name files for us to read and remove.
bool peerIsThisUser(int fd) {
    const std::optional<PeerCredentials> peer = SocketPeer::credentials(fd);
    return peer && peer->uid == ::getuid();
}

}  // namespace

bool socketTakesConnections() {
    sockaddr_un addr;
    if (!socketAddress(addr)) return false;
    const int fd = newSocket();
    if (fd < 0) return false;
    const bool ok = connectTo(fd, addr);
    ::close(fd);
    return ok;
}

bool engineAnswers() {
    sockaddr_un addr;
    if (!socketAddress(addr)) return false;
    const int fd = newSocket();
    if (fd < 0) return false;
    const bool ours = connectTo(fd, addr) && peerIsThisUser(fd);
    ::close(fd);
    return ours && EngineHttp::answers();
}

namespace {
// How often a wait for the engine's reply asks whether the reading still wants it.
constexpr int kStoppedPollMilliseconds = 100;

// Waits for the socket to have something to read, until the receive time-out;
// false when the reading was stopped meanwhile, or nothing came.
bool replyReady(int fd, std::chrono::steady_clock::time_point until, const std::function<bool()>& givenUp) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kStoppedPollMilliseconds);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (givenUp && givenUp()) return false;
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}
}  // namespace

std::optional<Synthesis> synthesize(const Request& asked) {
    const QString& text = asked.text;
    const QString& voice = asked.voice;
    sockaddr_un addr;
    if (!socketAddress(addr)) return std::nullopt;
    int fd = newSocket();
    if (fd < 0) return std::nullopt;
    for (int attempt = 1;; ++attempt) {
        if (connectTo(fd, addr)) break;
        const int err = errno;
        ::close(fd);
        if ((err != ECONNREFUSED && err != EAGAIN) || attempt >= kConnectAttempts) return std::nullopt;
        retryPause();
        fd = newSocket();
        if (fd < 0) return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!peerIsThisUser(fd)) return std::nullopt;

    const auto wait = static_cast<time_t>(std::ceil(receiveTimeoutSeconds(text.size())));
    timeval tv{wait, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    nlohmann::json request = nlohmann::json::object();
    request["text"] = text.toStdString();
    request["voice"] = voice.toStdString();
    request["speed"] = "1.00";
    request["lang_code"] = voice.isEmpty() ? std::string() : QString(voice.at(0)).toStdString();
    if (asked.romanize) request["romanize"] = asked.romanize->toStdString();
    if (asked.aheadOfPlayback) request["ahead"] = std::max(0.0, *asked.aheadOfPlayback);
    std::string line;
    try {
        line = request.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not valid Unicode
    }
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return std::nullopt;

    std::string reply;
    std::vector<char> buf(kReceiveChunk);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    for (;;) {
        // A stopped reading's request is given up: the connection closes as this returns.
        if (!replyReady(fd, until, asked.givenUp)) break;
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buf.data(), static_cast<size_t>(n));
        if (reply.back() == '\n') break;
    }

    return readReply(reply);
}

namespace {
std::atomic<bool> knownUp{false};
std::atomic<bool> asking{false};
}  // namespace

bool isUp() {
    const bool up = engineAnswers();
    knownUp = up;
    return up;
}

namespace {
// One short POST to the engine's port; true when it answered 200.
bool postModels(const QString& path) {
    Http::Request request;
    request.method = QStringLiteral("POST");
    request.url = EngineHttp::url(path);
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = "{}";
    request.timeout = 3.0;
    const Http::Response reply = EngineHttp::perform(request);
    return !reply.transportFailed && reply.status == 200;
}
}  // namespace

void unloadVoices() {
    if (!socketTakesConnections()) return;
    if (!postModels(QStringLiteral("/models/unload")))
        Log::write(QStringLiteral("engine: the voices were not unloaded at quit"));
}

void warmVoice() {
    if (!postModels(QStringLiteral("/models/warm")))
        Log::write(QStringLiteral("engine: the running engine was not asked to load its voice"));
}

bool lastKnownUp() {
    // One question at a time, on a thread of its own: an engine that is
    // stopped (not gone) holds the answer for the whole time-out.
    if (!asking.exchange(true))
        std::thread([] {
            isUp();
            asking = false;
        }).detach();
    return knownUp.load();
}

void setRetryPauseForTests(RetryPause pause) {
    std::lock_guard<std::mutex> g(hookLock);
    retryPauseHook = std::move(pause);
}

}  // namespace TTSClient
