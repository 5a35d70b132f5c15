/*
 * Runs one socket with a detached reader thread that collects each read's JSON objects into a
 * batch and puts them in an inbox. A poll takes the inbox at once or parks its reply, which is
 * then answered by the next delivery, a newer poll or a timer thread, whichever removes it first
 * under `lock_`. Replies are moved out under that lock and called after it is released, since they
 * may call back into code that takes other locks. The end of the stream is itself a delivery, so a
 * parked poll learns of it without waiting for its timer.
 */
#include "SafariConnection.h"

#include <sys/socket.h>
#include <utility>
#include <thread>
#include <unistd.h>

#include "ConnectClient.h"
#include "LineCutter.h"
#include "SafariHandler.h"

namespace Safari {

using ConnectClient::Json;

std::shared_ptr<Connection> Connection::make(int fd, std::string id) {
    std::shared_ptr<Connection> connection(new Connection(fd, std::move(id)));
    // Must follow the construction: `shared_from_this` works only once a shared pointer owns the
    // object.
    connection->start();
    return connection;
}

Connection::Connection(int fd, std::string id) : id(std::move(id)), fd_(fd), lastSeen_(Clock::now()) {}

Connection::~Connection() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
}

void Connection::start() {
    std::weak_ptr<Connection> weak = shared_from_this();
    std::thread([weak] {
        // Held for the whole loop: the descriptor stays ours until the reader is done.
        if (auto self = weak.lock()) self->pump();
    }).detach();
}

// Only shuts down, so a blocked read returns and the reader ends by itself; the descriptor number
// stays taken until the destructor.
void Connection::close() { ::shutdown(fd_, SHUT_RDWR); }

void Connection::touch() {
    const std::lock_guard<std::mutex> hold(lock_);
    lastSeen_ = Clock::now();
}

Clock::time_point Connection::lastSeen() {
    const std::lock_guard<std::mutex> hold(lock_);
    return lastSeen_;
}

// The reader's "readAccepted" and a request's frames may be written at the same time; the lock
// keeps each line whole. It is apart from `lock_` so that a blocked write does not hold up polls.
bool Connection::write(const std::string& line) {
    const std::lock_guard<std::mutex> hold(writeLock_);
    return ConnectClient::writeAll(fd_, line);
}

// The caller holds `lock_`. Empties the inbox and drops expired entries here, not when their time
// comes, so they count towards the inbox size until then.
std::vector<std::string> Connection::take() {
    const auto now = Clock::now();
    std::vector<std::string> kept;
    for (Entry& entry : inbox_)
        if (!entry.expires || *entry.expires > now) kept.push_back(std::move(entry.frame));
    inbox_.clear();
    inboxSize_ = 0;
    return kept;
}

void Connection::poll(std::int64_t waitMs, Reply reply) {
    std::unique_lock<std::mutex> hold(lock_);
    lastSeen_ = Clock::now();
    // A poll answered here leaves a parked one in place: with `waitMs` 0 and an empty inbox it
    // gets an empty reply while the other goes on waiting.
    if (!inbox_.empty() || closed_ || waitMs < 1) {
        std::vector<std::string> frames = take();
        const bool closed = closed_;
        hold.unlock();
        reply(std::move(frames), closed);
        return;
    }
    Reply earlier = std::move(waiter_);
    waiter_ = std::move(reply);
    // With poll 1 parked as generation 1, poll 2 makes it 2: the first timer finds 2 != 1 and
    // leaves the new waiter alone.
    const std::uint64_t mine = ++generation_;
    // The earlier poll's timer sees a newer generation and stops.
    timerWake_.notify_all();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::min(waitMs, Limits::maxPollMs));
    hold.unlock();
    if (earlier) earlier({}, false);

    std::weak_ptr<Connection> weak = shared_from_this();
    std::thread([weak, mine, deadline] {
        auto self = weak.lock();
        if (!self) return;
        std::unique_lock<std::mutex> timerHold(self->lock_);
        // A timer answers only its own poll: the wait ends early on a newer
        // poll or a delivery, which answer the waiter themselves.
        self->timerWake_.wait_until(timerHold, deadline, [&] { return self->generation_ != mine || !self->waiter_; });
        if (self->generation_ != mine || !self->waiter_) return;
        Reply waiter = std::move(self->waiter_);
        // A moved-from `std::function` has an unspecified state, so it is cleared explicitly: an
        // empty `waiter_` is what says that no poll is parked.
        self->waiter_ = nullptr;
        const bool closed = self->closed_;
        timerHold.unlock();
        waiter({}, closed);
    }).detach();
}

// Called on the reader thread, with a batch or, at the end of the stream, with nothing and
// `closing` set. Frames queued before the close still reach the waiter or the next poll, together
// with `closed`.
void Connection::deliver(std::vector<std::pair<std::string, std::optional<Clock::time_point>>> frames, bool closing) {
    std::unique_lock<std::mutex> hold(lock_);
    // Once over (the cap below), what is still buffered is not kept.
    if (closed_) frames.clear();
    for (auto& [frame, expires] : frames) {
        inboxSize_ += frame.size();
        inbox_.push_back(Entry{std::move(frame), expires});
    }
    if (closing) closed_ = true;
    // Checked before the waiter is served, so one batch over the cap closes the connection even
    // while a poll is parked; that poll then gets no frames and `closed`.
    if (inboxSize_ > Limits::inboxBytes && !closed_) {
        // An extension that stops polling must not make the handler hold
        // all the application sends: the connection ends here.
        closed_ = true;
        inbox_.clear();
        inboxSize_ = 0;
        ::shutdown(fd_, SHUT_RDWR);
        Handler::log("closed a connection whose inbox went over " + std::to_string(Limits::inboxBytes) + " B");
    }
    if (!waiter_) return;
    Reply waiter = std::move(waiter_);
    waiter_ = nullptr;
    std::vector<std::string> out = take();
    const bool closed = closed_;
    timerWake_.notify_all();
    hold.unlock();
    waiter(std::move(out), closed);
}

// None means that the frame never expires, which holds for everything but a "readRequest" with a
// string "requestId". Runs on the reader thread without `lock_`, since the write may block.
std::optional<Clock::time_point> Connection::readRequestExpiry(const std::string& line) {
    const Json parsed = ConnectClient::parseJson(line);
    if (!parsed.is_object()) return std::nullopt;
    const auto type = parsed.find("type");
    const auto requestId = parsed.find("requestId");
    if (type == parsed.end() || !type->is_string() || type->get<std::string>() != "readRequest") return std::nullopt;
    if (requestId == parsed.end() || !requestId->is_string()) return std::nullopt;
    Json accepted = Json::object();
    accepted["type"] = "readAccepted";
    accepted["requestId"] = *requestId;
    write(ConnectClient::serialise(accepted) + "\n");
    Handler::log("readRequest accepted for the worker");
    // Missing or not a number gives 1500 ms, 700000 becomes 600000, and a negative value becomes
    // 0, so that the offer has expired by the next `take`.
    std::int64_t acceptedMs = Limits::defaultAcceptedMs;
    if (const auto it = parsed.find("acceptedMs"); it != parsed.end())
        if (const auto ms = ConnectClient::clampedInteger(*it, 0, Limits::maxAcceptedMs)) acceptedMs = *ms;
    return Clock::now() + std::chrono::milliseconds(acceptedMs);
}

void Connection::pump() {
    ConnectClient::LineCutter cutter;
    std::vector<std::pair<std::string, std::optional<Clock::time_point>>> batch;
    const bool tooLarge = ConnectClient::pumpLines(
        fd_, cutter,
        [&](std::string_view line, bool isObject) {
            if (!isObject) return;
            std::string text(line);
            auto expires = readRequestExpiry(text);
            batch.emplace_back(std::move(text), expires);
        },
        [&] {
            if (!batch.empty()) deliver(std::exchange(batch, {}), false);
        });
    (void)tooLarge;  // over the limit counts as the end of the stream
    // Reached however the reading ended; it marks the connection closed and wakes a parked poll.
    deliver({}, true);
}

}  // namespace Safari
