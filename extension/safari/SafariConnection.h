#pragma once
// One Connect connection of the Safari handler: the socket, its reader
// thread, the inbox the extension polls, and the one parked poll. Locks: a
// connection's `lock` (inbox, closed, waiter, lastSeen), then its write lock.
// A waiter is always called with no lock held.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Safari {

using Clock = std::chrono::steady_clock;
using Reply = std::function<void(std::vector<std::string> frames, bool closed)>;

struct Limits {
    static constexpr std::int64_t maxPollMs = 25000;
    static constexpr double launchSeconds = 10.0;
    static constexpr double idleSeconds = 600.0;
    // What the application may queue for a connection between two polls.
    static constexpr std::size_t inboxBytes = 4 * 1024 * 1024;
    static constexpr std::int64_t defaultAcceptedMs = 1500;
    static constexpr std::int64_t maxAcceptedMs = 600000;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Takes the connected socket; `start` runs the reader.
    static std::shared_ptr<Connection> make(int fd, std::string id);
    // Shuts the socket down; the descriptor itself is closed when the last
    // owner (the registry, a request, the reader) lets go, so a reused
    // number can never feed one connection's bytes to another.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string id;

    void poll(std::int64_t waitMs, Reply reply);
    bool write(const std::string& line);
    void touch();
    Clock::time_point lastSeen();
    // Wakes the reader and ends the stream both ways.
    void close();

    // Offers are accepted on the extension's behalf: "readAccepted" goes
    // out at once and the offer waits in the inbox until it expires.
    std::optional<Clock::time_point> readRequestExpiry(const std::string& line);

private:
    Connection(int fd, std::string id);
    void start();
    void pump();
    void deliver(std::vector<std::pair<std::string, std::optional<Clock::time_point>>> frames, bool closing);
    std::vector<std::string> take();

    const int fd_;
    std::mutex lock_;
    std::mutex writeLock_;
    struct Entry {
        std::string frame;
        std::optional<Clock::time_point> expires;
    };
    std::vector<Entry> inbox_;
    std::size_t inboxSize_ = 0;
    bool closed_ = false;
    Reply waiter_;
    std::uint64_t generation_ = 0;
    std::condition_variable timerWake_;
    Clock::time_point lastSeen_;
};

}  // namespace Safari
