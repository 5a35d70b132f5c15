#pragma once
// What the benchmarks of readings with the real speech engine share: a
// private test home with the engine installed and started there, audio out
// through SDL's disk driver into /dev/null in real time, and long texts.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <csignal>
#include <cstdio>
#include <thread>

#include "BenchmarkSupport.h"
#include "core/Constants.h"
#include "engine/EngineTestSupport.h"
#include "platform/queues/RunLoop.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

namespace bench {

// Before the application object: the home and the audio driver.
inline void useEngineHome() {
    enginetest::home();
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
}

// After it: readers muted, the engine installed (once) and started.
inline bool startEngine() {
    Reader::setTestMute(true);
    EngineProcess::setSetupAllowedInTestHome(true);
    std::printf("installing the speech engine in a test home...\n");
    std::fflush(stdout);
    if (enginetest::inBackground([] { return Supervisor::shared().prepareReading(); })) return true;
    std::printf("the speech engine did not become ready\n");
    return false;
}

inline std::optional<int32_t> enginePid() { return EngineProcess::enginePid(kSupportDir() + "/tts_server.pid"); }

inline bool stopEngine() {
    const auto pid = enginePid();
    if (!pid) return true;
    ::kill(*pid, SIGTERM);
    for (int i = 0; i < 200 && ::kill(*pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ::kill(*pid, 0) != 0;
}

// Stops the engine and waits until it has let go of its folder: its helpers
// can take a few seconds to end on a busy machine.
inline void stopEngineAndWait() {
    const auto pid = enginePid();
    stopEngine();
    if (pid) RunLoop::spinUntil([&] { return ::kill(*pid, 0) != 0; }, 30, 0.01);
}

// The engine's log as written so far.
inline QString engineLog() {
    QFile log(kSupportDir() + "/tts.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// The voice the engine's settings hold when it next starts (it warms it then).
inline bool setStartVoice(const QString& voice) {
    QFile settings(kSupportDir() + "/engine-settings.json");
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    settings.write(QByteArray(R"({"voice": ")") + voice.toUtf8() + "\"}");
    return true;
}

// Lines of the engine's log that say a voice failed to load: a wait for
// readiness ends on them rather than running out its time.
inline bool logSaysNotLoaded(const QString& log) {
    return log.contains(QStringLiteral("does not load")) || log.contains(QStringLiteral(" not ready: ")) ||
           log.contains(QStringLiteral("too slow for the Kokoro voices"));
}

// Starts the engine afresh (its log too) and waits until its log says the
// settings' voice is ready (`readyLine`): the seconds from the start, or
// negative when it failed or did not get there in `limit` seconds.
inline double launchUntilReady(const QString& readyLine, double limit = 120) {
    stopEngineAndWait();
    QFile::remove(kSupportDir() + "/tts.log");
    const double started = now();
    if (!enginetest::inBackground([] { return Supervisor::shared().prepareReading(); })) return -1;
    bool failed = false;
    const bool ready = RunLoop::spinUntil(
        [&] {
            const QString log = engineLog();
            failed = logSaysNotLoaded(log);
            return failed || log.contains(readyLine);
        },
        limit, 0.005);
    return ready && !failed ? now() - started : -1;
}

// The engine started at launch warms its settings' voice: waits for the
// engine log's line `ready` that says the voice is warm.
inline bool launchAndWarm(const char* ready) { return launchUntilReady(QString::fromUtf8(ready)) >= 0; }

// The Kokoro model installed or not for the engine started next. A loaded
// machine measures the model all the same: the engine would hand a slow
// model's voices to their backups.
inline void useKokoroModel(bool installed) {
    qputenv("QUORLINE_KOKORO_SLOW_RTF", "1000");
    if (installed) qunsetenv("QUORLINE_KOKORO_HOME");
    else qputenv("QUORLINE_KOKORO_HOME", (kSupportDir() + "/no-kokoro").toLocal8Bit());
}

// Launched and warmed as on a user's every launch after the first: the
// Kokoro helper's first load writes its optimised copies of the model in the
// background, and the engine is started again once they are there.
inline bool launchAndWarmWithCopies(const char* ready, bool kokoro) {
    const QDir cache(kSupportDir() + "/kokoro-cache");
    const auto written = [&] { return cache.entryList({QStringLiteral("model-*.sha256")}, QDir::Files).size() >= 2; };
    const bool had = !kokoro || written();
    if (!launchAndWarm(ready)) return false;
    if (had) return true;
    RunLoop::spinUntil(written, 120, 0.05);
    return launchAndWarm(ready);
}

// The engine started again with `voice` in its settings, the Kokoro model
// installed or not, and warmed.
inline bool useVoice(const char* voice, bool kokoro, const char* ready) {
    stopEngineAndWait();
    useKokoroModel(kokoro);
    return setStartVoice(QString::fromUtf8(voice)) && launchAndWarmWithCopies(ready, kokoro);
}

// Python code run in the Kokoro model's own environment, the engine's code
// importable: its arguments are the engine's folder, the model's and `args`.
// The Kokoro helper's log from this launch's model load on (the log holds
// the launches before too); empty until it has loaded.
inline QByteArray kokoroLogOfThisLaunch() {
    QFile f(kSupportDir() + "/voices.log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray log = f.readAll();
    const qsizetype loaded = log.lastIndexOf("model loaded");
    return loaded < 0 ? QByteArray() : log.mid(loaded);
}

// The start of such code that runs the model on whole texts: `run(text)`
// makes a text's audio on the quick session and gives its seconds.
inline constexpr const char* kKokoroRuns = R"(
import sys, time
sys.path.insert(0, sys.argv[1])
import kokoro_model as k
m = k.Model(sys.argv[2])
style = m.style("af_heart")
def run(text):
    return len(m.run(k.tokenize(text, "a", m.phonemes, m.vocab)[0], style, 1.0)[0]) / k.RATE
run("Ready.")
)";

inline void startKokoroPython(QProcess& p, const QByteArray& code, const QStringList& args = {}) {
    const QString home = qEnvironmentVariable("QUORLINE_KOKORO_HOME", QStringLiteral("/opt/quorline/kokoro"));
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(home + "/venv/bin/python3",
            QStringList{"-E", "-s", "-c", QString::fromLatin1(code), QFileInfo(kServerScript()).path(), home} + args);
}

// `words` words of English, `perSentence` to a sentence.
inline QString longText(int words, int perSentence) {
    static const char* const pool[] = {"the",    "reading", "panel", "lights", "each", "word", "as",   "it", "is",
                                       "spoken", "aloud",   "while", "a",      "long", "text", "goes", "on"};
    QString text;
    bool opening = true;
    for (int k = 0; k < words; ++k) {
        QString word = QString::fromLatin1(pool[(k * 7) % 17]);
        if (opening) word[0] = word[0].toUpper();
        text += word;
        opening = k % perSentence == perSentence - 1;
        text += opening ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text;
}

}  // namespace bench
