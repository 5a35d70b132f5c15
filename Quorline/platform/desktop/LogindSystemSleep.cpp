// SystemSleep over logind's D-Bus signal.
#include <QDBusConnection>
#include <QObject>
#include <mutex>

#include "platform/desktop/SystemSleep.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/NotificationCenter.h"

namespace {

class SleepListener : public QObject {
    Q_OBJECT
public slots:
    void prepareForSleep(bool starting) {
        if (starting) NotificationCenter::shared().post(SystemSleep::willSleepNotification());
    }
};

}  // namespace

namespace SystemSleep {

const QString& willSleepNotification() {
    static const QString name = QStringLiteral("NSWorkspaceWillSleepNotification");
    return name;
}

void watch() {
    static std::once_flag once;
    std::call_once(once, [] {
        MainQueue::async([] {
            QDBusConnection bus = QDBusConnection::systemBus();
            if (!bus.isConnected()) return;
            auto* listener = new SleepListener;  // lives as long as the process
            bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), listener,
                        SLOT(prepareForSleep(bool)));
        });
    });
}

}  // namespace SystemSleep

#include "LogindSystemSleep.moc"
