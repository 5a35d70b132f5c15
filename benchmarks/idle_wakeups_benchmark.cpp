// Wake-ups a second while nothing happens, counted as the context switches
// of every thread (/proc/<pid>/task/*/status) over a quiet window:
//  - a bare Qt GUI program (the reference: this process before anything of
//    ours starts);
//  - this process with what the application keeps running when idle: the
//    event-tap thread holding a key grab, and the audio system after an
//    output was opened and closed (the device poll);
//  - the speech engine, started and left idle (in a private test home);
//  - the application itself, started in the same home with its terms agreed
//    and onboarding done, left idle in the tray.
// Run on a desktop (DISPLAY set), for the event-tap thread to have a server.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <map>
#include <unistd.h>

#include "BenchmarkSupport.h"
#include "core/Constants.h"
#include "core/PrefsStore.h"
#include "engine/EngineTestSupport.h"
#include "platform/atspi/EventTapTrust.h"
#include "platform/audio/AudioEngine.h"
#include "platform/files/Bundle.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/KeyEvent.h"
#include "shell/Terms.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/Supervisor.h"

namespace {

constexpr double kWindow = 10;

long long switches(pid_t pid) {
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + "/status");
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

// Each thread's context switches by its name, for the busiest to be named.
std::map<QString, long long> switchesByThread(pid_t pid) {
    std::map<QString, long long> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + "/comm");
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed() + " " + task;
        QFile f(tasks.filePath(task) + "/status");
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                out[name] += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return out;
}

// Wake-ups a second of `pid` while this process's event loop runs.
double rate(pid_t pid) {
    const long long before = switches(pid);
    const double start = bench::now();
    RunLoop::spin(kWindow);
    const long long after = switches(pid);
    // The reading itself (this thread, once) is not the process's own.
    return (after - before) / (bench::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    enginetest::home();
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    EngineProcess::setSetupAllowedInTestHome(true);
    const pid_t self = ::getpid();
    RunLoop::spin(1);
    const double bare = rate(self);

    auto grab = sharedEventTapThread().createKeyGrab(15, EventFlags::control | EventFlags::alternate,
                                                     [](const auto&) { return true; });  // Ctrl+Alt+R
    {
        AudioOutputEngine output;
        output.start();
        RunLoop::spin(0.5);
        output.stop();
    }
    RunLoop::spin(1);
    const double ours = rate(self);

    std::printf("installing the speech engine in a test home...\n");
    std::fflush(stdout);
    double engine = -1;
    if (enginetest::inBackground([] { return Supervisor::shared().prepareReading(); }))
        if (const auto pid = EngineProcess::enginePid(kSupportDir() + "/tts_server.pid")) {
            RunLoop::spin(2);
            engine = rate(*pid);
        }
    // The application as a user leaves it running.
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.acceptedTermsVersion = Terms::version().value_or(QString());
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.setStandardOutputFile(QProcess::nullDevice());
    application.start(Bundle::executableDir() + "/Quorline", {});
    double idleApplication = -1;
    if (application.waitForStarted(10000)) {
        // Launch work (the engine check, the tray icon) settles first.
        RunLoop::spin(5);
        if (application.state() == QProcess::Running) {
            const pid_t pid = pid_t(application.processId());
            const auto before = switchesByThread(pid);
            idleApplication = rate(pid);
            for (const auto& [name, count] : switchesByThread(pid)) {
                const auto was = before.find(name);
                const double perSecond = double(count - (was == before.end() ? 0 : was->second)) / kWindow;
                if (perSecond >= 0.5) std::printf("    thread %-28s %6.2f /s\n", qPrintable(name), perSecond);
            }
        }
        application.terminate();
        if (!application.waitForFinished(10000)) application.kill();
    }
    std::printf("idle wake-ups a second over %.0f s (context switches of every thread)\n", kWindow);
    std::printf("  bare Qt program (reference)                 %6.2f /s\n", bare);
    std::printf("  with key grab and audio system, idle        %6.2f /s%s\n", ours, grab ? "" : "  (no key grab)");
    if (engine >= 0) std::printf("  speech engine, idle                         %6.2f /s\n", engine);
    else std::printf("  speech engine: did not start\n");
    if (idleApplication >= 0) std::printf("  the application, idle in the tray          %6.2f /s\n", idleApplication);
    else std::printf("  the application: did not start or ended\n");
    if (const auto pid = EngineProcess::enginePid(kSupportDir() + "/tts_server.pid")) ::kill(*pid, SIGTERM);
    return 0;
}
