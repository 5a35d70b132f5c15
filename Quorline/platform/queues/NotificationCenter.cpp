/*
 * Keeps a locked list of observers and delivers each notification to those whose name and poster
 * match. The list holds weak references to the tokens, so an observer whose token is gone is swept
 * out at the next delivery. post delivers directly on the main thread and otherwise queues a copy
 * of the notification there.
 */
#include "platform/queues/NotificationCenter.h"

#include <QCoreApplication>
#include <mutex>
#include <vector>

#include "platform/queues/MainQueue.h"

struct NotificationCenter::Impl {
    struct Entry {
        QString name;
        const void* object;
        std::shared_ptr<Handler> handler;
        std::weak_ptr<void> token;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    void deliver(const Notification& n) {
        std::vector<std::shared_ptr<Handler>> targets;
        {
            // The lock covers only the sweep and the collecting of targets. Handlers run after it
            // is released, so they may add or remove observers or post again without deadlock, and
            // the shared pointers keep them alive meanwhile.
            std::lock_guard<std::mutex> lock(mutex);
            std::erase_if(entries, [](const Entry& e) { return e.token.expired(); });
            for (auto& e : entries)
                if (e.name == n.name && (!e.object || e.object == n.object)) targets.push_back(e.handler);
        }
        for (auto& h : targets) (*h)(n);
    }
};

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Handler handler, const void* object) {
    auto token = std::make_shared<int>(0);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->entries.push_back({name, object, std::make_shared<Handler>(std::move(handler)), token});
    return token;
}

void NotificationCenter::removeObserver(const Token& token) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // An empty token equals what lock() gives for an expired entry, so passing one just clears
    // dead entries.
    std::erase_if(impl_->entries, [&](const Impl::Entry& e) { return e.token.lock() == token; });
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
    Notification n{name, object, userInfo};
    // Without an application object there is no loop to hand over to.
    if (!QCoreApplication::instance() || MainQueue::isMainThread()) {
        impl_->deliver(n);
        return;
    }
    std::weak_ptr<Impl> weak = impl_;
    MainQueue::async([weak, n] {
        if (auto impl = weak.lock()) impl->deliver(n);
    });
}
