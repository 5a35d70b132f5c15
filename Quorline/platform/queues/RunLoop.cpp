/*
 * Lets main-thread code keep events flowing while it waits, by handling what is pending and then
 * running a short nested loop. With no application object, spin merely sleeps.
 */
#include "platform/queues/RunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QThread>
#include <algorithm>

namespace RunLoop {

static void processFor(int ms) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (ms <= 0) return;
    // A short nested loop sleeps while idle instead of polling.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void spin(double seconds) {
    if (!QCoreApplication::instance()) {
        QThread::usleep(static_cast<unsigned long>(std::max(0.0, seconds) * 1e6));
        return;
    }
    processFor(static_cast<int>(seconds * 1000.0 + 0.5));
}

bool spinUntil(const std::function<bool()>& condition, double timeout, double slice) {
    QElapsedTimer t;
    t.start();
    const qint64 limit = static_cast<qint64>(timeout * 1000.0);
    while (!condition()) {
        if (t.elapsed() >= limit) return condition();
        // The last slice shrinks to the time left: at 245 ms of a 250 ms timeout, a 10 ms slice
        // becomes 5 ms.
        spin(std::min(slice, std::max(0.001, (limit - t.elapsed()) / 1000.0)));
    }
    return true;
}

}  // namespace RunLoop
