/*
 * Runs tasks one at a time on a dedicated thread, with one mutex guarding both the ready tasks and
 * the delayed ones. async appends to the ready list, after files an item under its due time, and
 * loop moves due items to the end of the ready list before taking the next task.
 */
#include "platform/queues/SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(QString name) : name_(std::move(name)) {
    thread_ = std::thread([this] {
        // Linux keeps 15 bytes of a thread name; the tail is the telling part.
        QByteArray n = name_.toUtf8();
        if (n.size() > 15) n = n.right(15);
        pthread_setname_np(pthread_self(), n.constData());
        loop();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    runAndWait([this](std::function<void()> task) { async(std::move(task)); }, fn);
}

WorkItem SerialQueue::after(double seconds, std::function<void()> fn) {
    WorkItem item(std::move(fn));
    auto due = Clock::now() + std::chrono::microseconds(static_cast<long long>(std::max(0.0, seconds) * 1e6));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delayed_.emplace(due, item);
    }
    // The thread may be sleeping towards a later due time; waking it makes it work out its wait
    // again from the earliest entry.
    wake_.notify_one();
    return item;
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto now = Clock::now();
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            WorkItem item = delayed_.begin()->second;
            delayed_.erase(delayed_.begin());
            tasks_.push_back([item] { item.perform(); });
        }
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // Tasks run unlocked so that they can queue further work on this same queue.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        // Reached only with no ready task left, which is why stopping still finishes the queued
        // tasks but abandons delayed ones.
        if (stopping_) return;
        if (delayed_.empty()) wake_.wait(lock);
        else wake_.wait_until(lock, delayed_.begin()->first);
    }
}
