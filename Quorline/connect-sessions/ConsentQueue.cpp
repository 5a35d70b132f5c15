/*
 * Puts consent questions to the user one at a time. ask() queues an entry and starts its timer;
 * the entry at the front is the one on screen. The user's answer, the time-out and a withdrawal
 * all meet in finish(), which handles an entry once, removes it, shows the next and reports the
 * answer.
 */
#include "connect-sessions/ConsentQueue.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "connect/ClientText.h"
#include "core/Log.h"

namespace {
QVariant mainQueueTimer(int seconds, std::function<void()> action) {
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The timer has no parent and frees itself, with deleteLater() instead of delete because its
    // own signal is still running.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        timer->deleteLater();
        action();
    });
    timer->start(seconds * 1000);
    return QVariant::fromValue(QPointer<QTimer>(timer));
}

void cancelMainQueueTimer(const QVariant& token) {
    if (!token.canConvert<QPointer<QTimer>>()) return;
    // The QPointer is null once the timer has been deleted, so a late cancel does nothing.
    if (QPointer<QTimer> timer = token.value<QPointer<QTimer>>()) {
        timer->stop();
        timer->deleteLater();
    }
}
}  // namespace

ConsentQueue::ConsentQueue() : schedule(mainQueueTimer), cancel(cancelMainQueueTimer) {
    log = [](const QString& line) { Log::connect(line); };
}

std::shared_ptr<ConsentQueue> ConsentQueue::make() { return std::shared_ptr<ConsentQueue>(new ConsentQueue()); }

std::shared_ptr<ConsentHandle> ConsentQueue::ask(const ConsentRequest& request, std::function<void(bool)> completion) {
    auto entry = std::make_shared<Entry>();
    entry->request = request;
    entry->completion = std::move(completion);
    entry->queue = weak_from_this();
    entry->askedAt = now();
    entries.push_back(entry);

    // The time-out runs from queueing, so a waiting request can expire too.
    std::weak_ptr<ConsentQueue> weakQueue = weak_from_this();
    std::weak_ptr<Entry> weakEntry = entry;
    // A time-out of 0 or less becomes 1 second. The timer is stored before present(), so a prompt
    // answered at once still finds it to cancel.
    entry->timer = schedule(std::max(1, request.timeoutSeconds), [weakQueue, weakEntry] {
        auto queue = weakQueue.lock();
        auto e = weakEntry.lock();
        if (!queue || !e || e->finished) return;
        queue->log(QStringLiteral("consent %1 timed out").arg(ClientText::token(e->request.requestId)));
        queue->finish(e, false);
    });
    // The identity of an unverified client is the client's own text.
    log(QStringLiteral("consent %1 queued identity=%2 position=%3")
            .arg(ClientText::token(request.requestId), ClientText::token(request.identity.string))
            .arg(entries.size()));
    if (entries.size() == 1) present();
    return entry;
}

void ConsentQueue::present() {
    if (entries.empty()) {
        hide();
        return;
    }
    std::weak_ptr<ConsentQueue> weakQueue = weak_from_this();
    std::weak_ptr<Entry> weakEntry = entries.front();
    show(entries.front(), [weakQueue, weakEntry](bool allowed) {
        auto queue = weakQueue.lock();
        auto e = weakEntry.lock();
        // An answer to a prompt that has already timed out or been withdrawn is dropped here.
        if (!queue || !e || e->finished) return;
        queue->log(QStringLiteral("consent %1 %2 by the user")
                       .arg(ClientText::token(e->request.requestId),
                            allowed ? QStringLiteral("allowed") : QStringLiteral("denied")));
        queue->finish(e, allowed);
    });
}

void ConsentQueue::Entry::withdraw() {
    auto q = queue.lock();
    if (!q || finished) return;
    q->log(QStringLiteral("consent %1 withdrawn").arg(ClientText::token(request.requestId)));
    // A withdrawal carries no answer, so the completion is not called.
    q->finish(shared_from_this(), std::nullopt);
}

void ConsentQueue::finish(const std::shared_ptr<Entry>& entry, std::optional<bool> answer) {
    if (entry->finished) return;
    // Set before any hook runs, so a nested finish() for this entry returns at once.
    entry->finished = true;
    if (entry->timer.isValid()) {
        cancel(entry->timer);
        entry->timer = QVariant();
    }
    // Must be read before the erase. With A, B and C queued, a time-out of B leaves A on screen,
    // while an answer to A brings up B.
    const bool wasVisible = !entries.empty() && entries.front() == entry;
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    // The next prompt is on screen before the server hears the answer.
    if (wasVisible) present();
    if (answer && entry->completion) entry->completion(*answer);
}
