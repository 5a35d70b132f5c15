#pragma once
// Named notifications between subsystems. Observers always run on the main
// thread: a post from the main thread reaches them at once, a post from
// another thread is handed to the main queue.
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

struct Notification {
    QString name;
    const void* object = nullptr;  // the poster, compared by identity only
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Token = std::shared_ptr<void>;  // observing ends when the last copy goes
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& shared();

    // `object` filters by poster; nullptr observes every poster.
    [[nodiscard]] Token addObserver(const QString& name, Handler handler, const void* object = nullptr);
    void removeObserver(const Token& token);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    struct Impl;
    NotificationCenter();

private:
    std::shared_ptr<Impl> impl_;
};
