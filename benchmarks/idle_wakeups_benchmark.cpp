// Wake-ups a second while nothing happens, counted as the context switches
// of every thread (/proc/<pid>/task/*/status) over a quiet window:
//  - a bare Qt GUI program (the reference: this process before anything of
//    ours starts);
//  - this process with what the application keeps running when idle: the
//    event-tap thread holding a key grab, and the audio system after an
//    output was opened and closed (the device poll);
//  - the speech engine, started and left idle (in a private test home).
// Run on a desktop (DISPLAY set), for the event-tap thread to have a server.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "BenchmarkSupport.h"
#include "core/Constants.h"
#include "engine/EngineTestSupport.h"
#include "platform/AudioEngine.h"
#include "platform/EventTapThread.h"
#include "platform/KeyEvent.h"
#include "platform/RunLoop.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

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
    TTSClient::setSetupAllowedInTestHome(true);
    const pid_t self = ::getpid();
    RunLoop::spin(1);
    const double bare = rate(self);

    auto grab = EventTapThread::shared().createKeyGrab(15, EventFlags::control | EventFlags::alternate,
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
        if (const auto pid = TTSClient::enginePid(kSupportDir() + "/tts_server.pid")) {
            RunLoop::spin(2);
            engine = rate(*pid);
        }
    std::printf("idle wake-ups a second over %.0f s (context switches of every thread)\n", kWindow);
    std::printf("  bare Qt program (reference)                 %6.2f /s\n", bare);
    std::printf("  with key grab and audio system, idle        %6.2f /s%s\n", ours, grab ? "" : "  (no key grab)");
    if (engine >= 0) std::printf("  speech engine, idle                         %6.2f /s\n", engine);
    else std::printf("  speech engine: did not start\n");
    if (const auto pid = TTSClient::enginePid(kSupportDir() + "/tts_server.pid")) ::kill(*pid, SIGTERM);
    return 0;
}
