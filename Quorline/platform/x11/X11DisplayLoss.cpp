// DisplayLoss over Xlib's fatal IO error handler.
#include "platform/x11/DisplayLoss.h"

#include <pthread.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files/PlatformLog.h"
#include "platform/process/ProcessEnd.h"
#include "platform/queues/MainQueue.h"

#include <X11/Xlib.h>

namespace DisplayLoss {
namespace {

// The status Xlib's own end gives.
constexpr int kStatus = 1;
// A main thread that waits on a parked thread never takes the end; past
// this the end runs on the parked thread after all, as without the handler.
constexpr double kSecondsForTheMainThread = 10.0;

XIOErrorHandler toolkitHandler = nullptr;
QtMessageHandler toolkitMessages = nullptr;
std::function<void()>* theEnd = nullptr;

// On the main thread, once, before anything ends the process.
void runTheEnd() {
    ProcessEnd::displayLost();
    if (theEnd && *theEnd) std::exchange(*theEnd, nullptr)();
}
// The calling thread's guards, the innermost last.
thread_local std::vector<const std::function<void()>*> guards;

QString threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromLatin1(name);
}

// Called with the connection already broken; returning would let Xlib exit
// on this thread.
int connectionBroke(Display* dpy) {
    if (MainQueue::isMainThread()) {
        runTheEnd();
        return toolkitHandler(dpy);
    }
    PlatformLog::write(QStringLiteral("display: the X server went away (seen on thread %1); the main thread ends "
                                      "the process")
                           .arg(threadName()));
    for (auto it = guards.rbegin(); it != guards.rend(); ++it) (**it)();
    static std::atomic<bool> handed{false};
    if (!handed.exchange(true))
        MainQueue::async([] {
            runTheEnd();
            std::exit(kStatus);
        });
    if (ProcessEnd::waitForDisplayLost(kSecondsForTheMainThread))
        for (;;) ::pause();
    PlatformLog::write(
        QStringLiteral("display: the main thread did not take the end; it runs on thread %1").arg(threadName()));
    return toolkitHandler(dpy);
}

// The toolkit's own X connection finds the server gone on the main thread
// and says so just before it calls exit(): the one moment left to end in
// order while every library still stands.
void toolkitSaid(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")) &&
        MainQueue::isMainThread()) {
        PlatformLog::write(QStringLiteral("display: the X server went away"));
        runTheEnd();
    }
    if (toolkitMessages) toolkitMessages(type, context, text);
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        toolkitHandler = XSetIOErrorHandler(connectionBroke);
        toolkitMessages = qInstallMessageHandler(toolkitSaid);
    });
}

void onLost(std::function<void()> end) {
    static auto* held = new std::function<void()>();
    *held = std::move(end);
    theEnd = held;
}

IfParked::IfParked(std::function<void()> letGo) : letGo_(std::move(letGo)) { guards.push_back(&letGo_); }

IfParked::~IfParked() { guards.pop_back(); }

}  // namespace DisplayLoss
