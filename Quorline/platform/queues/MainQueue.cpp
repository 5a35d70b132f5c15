/*
 * Builds the main queue on Qt's event loop, together with the cancellable work items, timers and
 * descriptor watchers that run there. Work from other threads reaches the main thread as a queued
 * call on the application object; delayed work first makes that hop and then starts its timer.
 * Copies of a WorkItem share one state, so cancelling the caller's copy also stops the one a timer
 * holds.
 */
#include "platform/queues/MainQueue.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <condition_variable>
#include <mutex>

WorkItem::WorkItem(std::function<void()> fn) : state_(std::make_shared<State>()) {
    state_->fn = std::move(fn);
}

void WorkItem::cancel() const {
    if (state_) state_->cancelled = true;
}

bool WorkItem::isCancelled() const { return state_ && state_->cancelled; }

void WorkItem::perform() const {
    if (!state_ || state_->cancelled) return;
    // exchange lets just one caller through, even when two threads perform copies of the item at
    // once.
    if (state_->done.exchange(true)) return;
    if (state_->fn) state_->fn();
}

void runAndWait(const std::function<void(std::function<void()>)>& post, const std::function<void()>& fn) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        fn();
        // m and cv live on the waiting caller's stack. Notifying under the lock keeps that caller
        // from returning and destroying cv before notify_one has finished.
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

namespace MainQueue {

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void async(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void afterItem(double seconds, const WorkItem& item) {
    // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5, cut to 13 ms.
    int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    auto start = [ms, item] {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [item] { item.perform(); });
    };
    if (isMainThread()) start();
    else async(start);
}

WorkItem after(double seconds, std::function<void()> fn) {
    WorkItem item(std::move(fn));
    afterItem(seconds, item);
    return item;
}

void sync(std::function<void()> fn) {
    // Without an application object async drops its task, and waiting for it would block for good,
    // so fn runs on the calling thread.
    if (isMainThread() || !QCoreApplication::instance()) {
        fn();
        return;
    }
    runAndWait([](std::function<void()> task) { async(std::move(task)); }, fn);
}

}  // namespace MainQueue

RepeatingTimer::~RepeatingTimer() { stop(); }

void RepeatingTimer::start(double intervalSeconds, std::function<void()> fn) {
    stop();
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(std::max(0, static_cast<int>(intervalSeconds * 1000.0 + 0.5)));
    QObject::connect(timer_.get(), &QTimer::timeout, std::move(fn));
    timer_->start();
}

void RepeatingTimer::stop() {
    if (timer_) {
        timer_->stop();
        timer_.reset();
    }
}

bool RepeatingTimer::isRunning() const { return timer_ && timer_->isActive(); }

FdSource::FdSource(int fd, Kind kind, std::function<void()> handler) : fd_(fd) {
    auto* n = new QSocketNotifier(fd, kind == Kind::Read ? QSocketNotifier::Read : QSocketNotifier::Write);
    QObject::connect(n, &QSocketNotifier::activated, std::move(handler));
    notifier_.reset(n);
}

FdSource::~FdSource() {
    if (notifier_) static_cast<QSocketNotifier*>(notifier_.get())->setEnabled(false);
}

void FdSource::setEnabled(bool on) { static_cast<QSocketNotifier*>(notifier_.get())->setEnabled(on); }

bool FdSource::isEnabled() const { return static_cast<QSocketNotifier*>(notifier_.get())->isEnabled(); }
