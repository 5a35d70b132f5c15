#pragma once
// The consent requests waiting for the user: one is on screen at a time,
// first come first shown, and each ends exactly once, by an answer, its
// time-out or a withdrawal. The collaborators are replaceable so the queue
// runs without windows and on a controlled clock. Main thread only.
#include <QDateTime>
#include <QVariant>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "connect/ConnectRecords.h"
#include "connect/ConsentHandle.h"

class ConsentQueue : public std::enable_shared_from_this<ConsentQueue> {
public:
    class Entry : public ConsentHandle, public std::enable_shared_from_this<Entry> {
    public:
        ConsentRequest request;
        std::function<void(bool)> completion;
        std::weak_ptr<ConsentQueue> queue;
        QVariant timer;  // invalid once it ended
        bool finished = false;
        QDateTime askedAt;

        void withdraw() override;
    };
    using Answer = std::function<void(bool)>;

    static std::shared_ptr<ConsentQueue> make();

    std::function<void(const std::shared_ptr<Entry>&, Answer)> show = [](const std::shared_ptr<Entry>&, Answer) {};
    std::function<void()> hide = [] {};
    // A one-shot timer on the main queue; the token is what `cancel` takes.
    std::function<QVariant(int seconds, std::function<void()> action)> schedule;
    std::function<void(const QVariant& token)> cancel;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<void(const QString&)> log;
    std::vector<std::shared_ptr<Entry>> entries;

    std::shared_ptr<Entry> visible() const { return entries.empty() ? nullptr : entries.front(); }
    std::shared_ptr<ConsentHandle> ask(const ConsentRequest& request, std::function<void(bool)> completion);

private:
    ConsentQueue();
    void present();
    void finish(const std::shared_ptr<Entry>& entry, std::optional<bool> answer);
};
