#pragma once
// Readings with the real speech engine: a private test home with its own
// engine port, and SDL's disk driver writing what is played into it. Set once
// per process (ctest runs every test in its own), before anything reads the
// constants or opens the audio output.
#include <QDir>
#include <QString>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "core/Constants.h"
#include "engine/EngineTestSupport.h"
#include "platform/queues/RunLoop.h"
#include "support/TempDir.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

namespace readingtest {

// The home's folder; `prefix` names it on the first call.
inline const QString& homeRoot(const QString& prefix = QStringLiteral("ql-reading-")) {
    static const TempDir folder(prefix);
    static const QString root = [] {
        const QString r = folder.path();
        QDir().mkpath(r + "/support");
        qputenv("QUORLINE_TEST_HOME", r.toLocal8Bit());
        qputenv("QUORLINE_TEST_PORT", QByteArray::number(enginetest::freePort()));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", (r + "/played.raw").toLocal8Bit());
        return r;
    }();
    return root;
}

// Installs and starts the engine off the main thread, as a reading would.
inline bool prepareEngine() {
    EngineProcess::setSetupAllowedInTestHome(true);
    std::atomic<int> ready{-1};
    std::thread t([&] { ready = Supervisor::shared().prepareReading() ? 1 : 0; });
    RunLoop::spinUntil([&] { return ready.load() >= 0; }, 180);
    t.join();
    return ready.load() == 1;
}

inline std::optional<int32_t> enginePid() { return EngineProcess::enginePid(kSupportDir() + "/tts_server.pid"); }

inline void stopEngine(int signal = SIGTERM) {
    if (const auto pid = enginePid()) {
        ::kill(*pid, signal);
        for (int i = 0; i < 100 && ::kill(*pid, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace readingtest
