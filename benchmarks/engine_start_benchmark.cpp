// First audio of a reading while the speech engine is stopped: from start()
// to the first sentence playing, with the engine started by the reading. In
// a private test home (the engine is installed there first, which takes a
// while once); the output is SDL's disk driver into /dev/null, in real time.
//
// "before": the engine's socket looked for every 200 ms, as it was.
// Reference: when the started engine's socket first answers (looked for
// every millisecond).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BenchmarkSupport.h"
#include "core/Constants.h"
#include "platform/RunLoop.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

namespace {

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool stopEngine() {
    const auto pid = TTSClient::enginePid(kSupportDir() + "/tts_server.pid");
    if (!pid) return true;
    ::kill(*pid, SIGTERM);
    for (int i = 0; i < 200 && ::kill(*pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ::kill(*pid, 0) != 0;
}

template <typename F>
bool inBackground(F fn, double timeout) {
    std::atomic<int> result{-1};
    std::thread t([&] { result = fn() ? 1 : 0; });
    RunLoop::spinUntil([&] { return result.load() >= 0; }, timeout);
    t.join();
    return result.load() == 1;
}

// Seconds from start() to the first sentence playing; negative on failure.
double firstAudio() {
    const LanguagePref english{"en-US", Provider::kokoro, "af_heart"};
    auto reader = Reader::make(QStringLiteral("Hello there, this is the first sentence."), "af_heart", 1.0, {english},
                               std::nullopt, false);
    bool playing = false;
    reader->onState = [&](bool on) { playing = playing || on; };
    const double start = bench::now();
    reader->start();
    const bool ok = RunLoop::spinUntil([&] { return playing; }, 30, 0.001);
    const double took = bench::now() - start;
    reader->stop();
    reader->deleteAudio();
    return ok ? took : -1;
}

double socketAnswers() {
    TTSClient::setStartPollInterval(std::chrono::milliseconds(1));
    const double start = bench::now();
    const bool ok = inBackground([] { return TTSClient::ensureRunning(); }, 30);
    return ok ? bench::now() - start : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const QString home = bench::scratchFolder("engine-start");
    QDir().mkpath(home + "/support");
    qputenv("QUORLINE_TEST_HOME", home.toLocal8Bit());
    qputenv("QUORLINE_TEST_PORT", QByteArray::number(freePort()));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    QCoreApplication app(argc, argv);
    Reader::setTestMute(true);
    TTSClient::setSetupAllowedInTestHome(true);

    std::printf("installing the speech engine in a test home...\n");
    std::fflush(stdout);
    if (!inBackground([] { return Supervisor::shared().prepareReading(); }, 600)) {
        std::printf("the speech engine did not become ready\n");
        return 1;
    }
    firstAudio();  // warm-up: the voice's data is read once

    const int rounds = 5;
    std::vector<double> before, after, ready;
    for (int r = 0; r < rounds; ++r) {
        stopEngine();
        ready.push_back(socketAnswers());
        stopEngine();
        TTSClient::setStartPollInterval(std::chrono::milliseconds(200));
        before.push_back(firstAudio());
        stopEngine();
        TTSClient::setStartPollInterval(std::chrono::milliseconds(5));
        after.push_back(firstAudio());
    }
    stopEngine();

    std::printf("first audio with a stopped engine (median of %d)\n", rounds);
    std::printf("  engine socket answers (reference)  %6.0f ms\n", median(ready) * 1000);
    std::printf("  before (looked for every 200 ms)   %6.0f ms\n", median(before) * 1000);
    std::printf("  after (looked for every 5 ms)      %6.0f ms\n", median(after) * 1000);
    QDir(home).removeRecursively();
    return 0;
}
