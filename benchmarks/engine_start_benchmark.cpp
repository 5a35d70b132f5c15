// First audio of a reading while the speech engine is stopped: from start()
// to the first sentence playing, with the engine started by the reading. In
// a private test home (the engine is installed there first, which takes a
// while once); the output is SDL's disk driver into /dev/null, in real time.
//
// "before": the engine's socket looked for every 200 ms, as it was.
// Reference: when the started engine's socket first answers, seen by a
// watcher that looks every half millisecond; what the reading waits past
// that moment is what the look-up interval costs.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "BenchmarkSupport.h"
#include "core/Constants.h"
#include "engine/EngineTestSupport.h"
#include "platform/queues/RunLoop.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/Supervisor.h"

namespace {

bool stopEngine() {
    const auto pid = EngineProcess::enginePid(kSupportDir() + "/tts_server.pid");
    if (!pid) return true;
    ::kill(*pid, SIGTERM);
    for (int i = 0; i < 200 && ::kill(*pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ::kill(*pid, 0) != 0;
}

// One connection attempt to the engine's socket.
bool answers() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = kSocketPath().toLocal8Bit();
    std::memcpy(addr.sun_path, path.constData(),
                std::min<size_t>(static_cast<size_t>(path.size()), sizeof addr.sun_path - 1));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

struct Start {
    double ready = -1;       // seconds from start() until the socket first answered
    double firstAudio = -1;  // seconds from start() until the first sentence played
};

// A reading started with the engine stopped; a watcher looks for the
// engine's socket every half millisecond meanwhile.
Start startReading() {
    const LanguagePref english{"en-US", Provider::kokoro, "af_heart"};
    auto reader = Reader::make(QStringLiteral("Hello there, this is the first sentence."), "af_heart", 1.0, {english},
                               std::nullopt, false);
    bool playing = false;
    reader->onState = [&](bool on) { playing = playing || on; };
    Start out;
    const double start = bench::now();
    std::atomic<bool> done{false};
    std::atomic<double> readyAt{-1};
    std::thread watcher([&] {
        while (!done && !answers()) std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (!done) readyAt = bench::now();
    });
    reader->start();
    const bool ok = RunLoop::spinUntil([&] { return playing; }, 30, 0.001);
    if (ok) out.firstAudio = bench::now() - start;
    done = true;
    watcher.join();
    if (readyAt.load() > 0) out.ready = readyAt.load() - start;
    reader->stop();
    reader->deleteAudio();
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    enginetest::home();
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    QCoreApplication app(argc, argv);
    Reader::setTestMute(true);
    EngineProcess::setSetupAllowedInTestHome(true);

    std::printf("installing the speech engine in a test home...\n");
    std::fflush(stdout);
    if (!enginetest::inBackground([] { return Supervisor::shared().prepareReading(); })) {
        std::printf("the speech engine did not become ready\n");
        return 1;
    }
    startReading();  // warm-up: the voice's data is read once

    const int rounds = 9;
    struct Mode {
        const char* label;
        std::chrono::milliseconds interval;
        std::vector<double> ready, audio, waited;
    };
    Mode modes[] = {{"before (looked for every 200 ms)", std::chrono::milliseconds(200), {}, {}, {}},
                    {"after (looked for every 5 ms)", std::chrono::milliseconds(5), {}, {}, {}}};
    for (int r = 0; r < rounds; ++r)
        for (Mode& m : modes) {
            stopEngine();
            EngineProcess::setStartPollInterval(m.interval);
            const Start s = startReading();
            if (s.ready < 0 || s.firstAudio < 0) continue;
            m.ready.push_back(s.ready);
            m.audio.push_back(s.firstAudio);
        }
    stopEngine();

    std::vector<double> ready;
    for (const Mode& m : modes) ready.insert(ready.end(), m.ready.begin(), m.ready.end());
    std::printf("first audio of a reading with a stopped engine (median of %d rounds)\n", rounds);
    std::printf("  engine socket first answers (reference)  %6.0f ms after start()\n", median(ready) * 1000);
    for (const Mode& m : modes) {
        // The audio comes a synthesis after the socket answers; what the
        // look-up interval adds is the part the engine's own start time does
        // not explain.
        std::vector<double> after;
        for (size_t i = 0; i < m.audio.size(); ++i) after.push_back(m.audio[i] - m.ready[i]);
        std::printf("  %-33s first audio %6.0f ms, %5.0f ms after the socket answered\n", m.label,
                    median(m.audio) * 1000, median(after) * 1000);
    }
    return 0;
}
