// How often a busy minute after an engine start hands the Kokoro voices to
// their backups. Over several starts, each with the machine loaded to two
// busy loops per core for its first minute: a reading started in that minute
// and one started after it, quiet. Demoted: the engine's log gave the Kokoro
// voices to the backups (a verdict of a slow or busy machine), or a backup
// read a piece of either reading. Beside it, in the same run and under the
// same load, Kokoro called directly (the helper's code and model in a process
// of its own, on the helper's threads) on the reading's first sentences: how
// often the median real-time factor of its first pieces was over the limit
// the engine judges by. In a private test home; the output is SDL's disk
// driver into /dev/null, in real time.
//
//   kokoro_demotion_benchmark [starts]     (10)
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "EngineBenchmarkSupport.h"
#include "ReadingFirstSound.h"

namespace {

constexpr double kLoadedSeconds = 60;
constexpr double kSlowRtf = 0.7;  // the engine's own limit (kokoro_judgement.py)

struct Start {
    bool ready = false, demoted = false;
    int kokoroPieces = 0, backupPieces = 0;
    QString verdict;
};

// Reads the long text from now until `until` (seconds on bench::now()).
void readUntil(const QString& text, double until) {
    const LanguagePref english{"en-US", Provider::kokoro, "af_heart"};
    auto reader = Reader::make(text, "af_heart", 1.0, {english}, std::nullopt, false);
    reader->start();
    RunLoop::spinUntil([&] { return bench::now() >= until; }, std::max(0.0, until - bench::now()) + 1, 0.05);
    reader->stop();
    reader->deleteAudio();
}

Start engineStart(const QString& text) {
    Start s;
    bench::stopEngineAndWait();
    QFile::remove(kSupportDir() + "/tts.log");
    qunsetenv("QUORLINE_KOKORO_SLOW_RTF");  // the engine judges as on a user's machine
    qunsetenv("QUORLINE_KOKORO_HOME");
    bench::setStartVoice(QStringLiteral("af_heart"));
    const double from = bench::now();
    {
        const bench::BusyCores busy(2);
        s.ready = enginetest::inBackground([] { return Supervisor::shared().prepareReading(); });
        if (s.ready) readUntil(text, from + kLoadedSeconds);  // started in the loaded minute, read on in it
    }
    if (s.ready) {
        readUntil(text, bench::now() + 20);  // the same reading's text again, the machine quiet now
        bench::waitForEngineIdle();
    }
    const QString log = bench::engineLog();
    for (const QString& line : log.split('\n')) {
        if (!line.contains(QStringLiteral("] spoke "))) continue;
        if (line.contains(QStringLiteral("(kokoro/"))) ++s.kokoroPieces;
        else ++s.backupPieces;
    }
    for (const QString& line : log.split('\n'))
        if (line.contains(QStringLiteral("the backup voices read"))) s.verdict = line.section(QStringLiteral("] "), 1);
    s.demoted = !s.verdict.isEmpty() || s.backupPieces > 0;
    return s;
}

// The median real-time factor of Kokoro's first pieces of at least a second
// of audio, called directly under the same load; negative when it did not run.
double kokoroDirect(const QString& text) {
    static const QByteArray code = QByteArray(bench::kKokoroRuns) + R"(
factors = []
for line in sys.stdin:
    t = time.monotonic()
    audio = run(line.strip())
    if audio >= 1.0:
        factors.append((time.monotonic() - t) / audio)
    if len(factors) >= 3:
        break
factors.sort()
print("%.3f" % factors[len(factors) // 2], flush=True)
)";
    const bench::BusyCores busy(2);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_DATA_DIR", kSupportDir());  // the engine's folder, where its copies are
    p.setProcessEnvironment(env);
    bench::startKokoroPython(p, code);
    for (const QString& sentence : text.split(QStringLiteral(". "), Qt::SkipEmptyParts))
        p.write((sentence.trimmed() + ".\n").toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
    bool ok = false;
    const double rtf = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? rtf : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    bench::useEngineHome();
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    Reader::setTestMute(false);  // played in real time, as a user hears it
    const QString text = bench::longText(5000, 15);
    std::printf("%d engine starts, the machine loaded with two busy loops per core for the first %.0f s\n", starts,
                kLoadedSeconds);
    std::printf("%5s %9s %8s %8s %10s %10s  %s\n", "start", "engine", "Kokoro", "backup", "direct rtf", "direct",
                "verdict / load average");
    int engineDemoted = 0, directDemoted = 0, measured = 0, directMeasured = 0;
    for (int k = 0; k < starts; ++k) {
        const QString loadBefore = bench::loadAverage();
        const Start s = engineStart(text);
        const double rtf = kokoroDirect(text);
        if (s.ready) {
            ++measured;
            engineDemoted += s.demoted ? 1 : 0;
        }
        if (rtf >= 0) {
            ++directMeasured;
            directDemoted += rtf > kSlowRtf ? 1 : 0;
        }
        std::printf("%5d %9s %8d %8d %10.2f %10s  %s (load %s -> %s)\n", k + 1,
                    !s.ready    ? "no start"
                    : s.demoted ? "demoted"
                                : "Kokoro",
                    s.kokoroPieces, s.backupPieces, rtf,
                    rtf < 0          ? "-"
                    : rtf > kSlowRtf ? "too slow"
                                     : "keeps up",
                    s.verdict.isEmpty() ? "-" : qPrintable(s.verdict), qPrintable(loadBefore),
                    qPrintable(bench::loadAverage()));
        std::fflush(stdout);
    }
    bench::stopEngineAndWait();
    std::printf("\ndemoted: the engine %d of %d starts; Kokoro direct over the limit of %.1f %d of %d\n", engineDemoted,
                measured, kSlowRtf, directDemoted, directMeasured);
    std::printf(
        "(Kokoro, backup: pieces the engine read with each; direct rtf: the median real-time factor of\n"
        " Kokoro's first three pieces of a second or more called directly, two busy loops per core beside it)\n");
    return 0;
}
