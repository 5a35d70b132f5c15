#pragma once
// A named serial queue: one thread of its own that runs its tasks one after
// another, in the order they were queued.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/queues/MainQueue.h"

class SerialQueue {
public:
    explicit SerialQueue(QString name);
    // Finishes the tasks already queued, then joins the thread. Delayed tasks
    // not yet due are dropped.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return name_; }
    void async(std::function<void()> fn);
    // Runs fn on the queue and waits for it; runs it at once when called from
    // the queue's own thread (no dead lock).
    void sync(const std::function<void()>& fn);
    WorkItem after(double seconds, std::function<void()> fn);
    bool isCurrent() const;

private:
    void loop();
    using Clock = std::chrono::steady_clock;
    QString name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<Clock::time_point, WorkItem> delayed_;
    bool stopping_ = false;
    std::thread thread_;
};
