#pragma once
// The main queue is the Qt main thread's event loop. Everything here may be
// called from any thread; the work always runs on the main thread.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

// A unit of work that can be cancelled before it runs.
class WorkItem {
public:
    WorkItem() = default;
    explicit WorkItem(std::function<void()> fn);
    void cancel() const;
    bool isCancelled() const;
    // Runs the work unless it was cancelled. Each item runs at most once.
    void perform() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    struct State {
        std::function<void()> fn;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> done{false};
    };
    std::shared_ptr<State> state_;
};

// Hands fn to `post` (which runs it on some other thread) and blocks until it
// has run there.
void runAndWait(const std::function<void(std::function<void()>)>& post, const std::function<void()>& fn);

namespace MainQueue {
bool isMainThread();
void async(std::function<void()> fn);
// Runs fn after `seconds` unless the returned item is cancelled first.
WorkItem after(double seconds, std::function<void()> fn);
void afterItem(double seconds, const WorkItem& item);
// Blocks the calling (non-main) thread until fn has run on the main thread;
// runs fn at once when called on the main thread.
void sync(std::function<void()> fn);
}

// A repeating timer on the main queue with precise timing (no coalescing).
class RepeatingTimer {
public:
    RepeatingTimer() = default;
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;
    // Must be called on the main thread. Replaces a running schedule.
    void start(double intervalSeconds, std::function<void()> fn);
    void stop();
    bool isRunning() const;

private:
    std::unique_ptr<QTimer> timer_;
};

// Calls a handler on the main thread whenever a file descriptor is readable
// (or writable). Lives on the main thread.
class FdSource {
public:
    enum class Kind { Read, Write };
    FdSource(int fd, Kind kind, std::function<void()> handler);
    ~FdSource();
    FdSource(const FdSource&) = delete;
    FdSource& operator=(const FdSource&) = delete;
    void setEnabled(bool on);
    bool isEnabled() const;
    int fd() const { return fd_; }

private:
    int fd_;
    std::unique_ptr<QObject> notifier_;
};
