// What a long reading costs: for a 5,000-word text in the default voice
// (af_heart, read by the Kokoro model) and in its backup (festival slt, the
// model absent), over the first `window` seconds of the reading: CPU seconds
// of the application's side and of the speech engine with its voice helpers,
// per minute of audio made and as cores busy; the engine's and helpers'
// memory as the reading starts and as the window ends; the CPU they spend in
// the seconds after the reading stops (nothing spins while idle); the bytes
// of temporary audio written; and the worst silence at the output beyond the
// text's own pauses (OutputGaps.h). Beside them, the model's own cost:
// Kokoro called directly on one thread and on two. Then the default voice once more with
// every core busy with a loop of this program's own. In a private test home
// (the engine is installed there first, once); the output is SDL's disk
// driver into a pipe this program reads, in real time.
//
//   reading_cost_benchmark [window seconds] [voice] [unloaded|loaded]
//   (default 120 s; every voice, or those whose label has `voice`; both runs)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "EngineBenchmarkSupport.h"
#include "OutputGaps.h"
#include "ReadingFirstSound.h"
#include "platform/audio/AudioFile.h"
#include "platform/queues/RunLoop.h"

namespace {

struct Process {
    pid_t parent = 0;
    double seconds = 0;  // utime stime cutime cstime
    double mib = 0;      // resident
};

// A process's figures from its own stat file; none once it has gone.
std::optional<Process> process(pid_t p) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(p));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 22) return std::nullopt;
    Process at;
    at.parent = fields[1].toInt();
    for (int k = 11; k <= 14; ++k) at.seconds += fields[k].toDouble();
    at.seconds /= static_cast<double>(::sysconf(_SC_CLK_TCK));
    at.mib = fields[21].toDouble() * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
    return at;
}

std::map<pid_t, Process> processes() {
    std::map<pid_t, Process> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t p = entry.toInt(&number);
        if (!number) continue;
        if (const auto at = process(p)) out[p] = *at;
    }
    return out;
}

// A process and every process under it (the voices' own programs included).
std::vector<pid_t> treeOf(pid_t pid) {
    const auto all = processes();
    std::vector<pid_t> out;
    for (const auto& [p, at] : all)
        for (pid_t up = p; up > 1; up = all.count(up) ? all.at(up).parent : 0)
            if (up == pid) {
                out.push_back(p);
                break;
            }
    return out;
}

// Their CPU seconds and resident MiB, waited-for children counted.
Process sum(const std::vector<pid_t>& pids) {
    Process total;
    for (const pid_t p : pids)
        if (const auto at = process(p)) {
            total.seconds += at->seconds;
            total.mib += at->mib;
        }
    return total;
}

Process tree(pid_t pid) { return sum(treeOf(pid)); }

// The Kokoro helper under the engine (its phonemiser with it), if running.
std::optional<pid_t> kokoroHelper(pid_t engine) {
    for (const auto& [p, at] : processes()) {
        if (at.parent != engine) continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(p));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("kokoro_helper.py")) return p;
    }
    return std::nullopt;
}

// The one-thread model's CPU seconds per minute of audio, once measured.
double modelPerMinute = -1;

// Seconds of the reading's audio the output played: from its first sound to
// its last, less the time it waited (silence beyond the audio's own).
double playedSeconds(const std::vector<float>& levels, const bench::Gaps& gaps) {
    const auto audible = [](float v) { return v >= bench::kSilentBelow; };
    const auto first = std::find_if(levels.begin(), levels.end(), audible);
    if (first == levels.end()) return 0;
    const auto last = std::find_if(levels.rbegin(), levels.rend(), audible).base();
    return std::max(0.0, double(last - first) * bench::kWindow / bench::kDeviceRate - gaps.total);
}

struct Voice {
    const char* label;
    const char* id;
    bool kokoro;
    const char* ready;
};
const Voice kVoices[] = {
    {"Kokoro af_heart", "af_heart", true, "Kokoro ready: "},
    {"festival slt", "af_heart", false, "voice helpers ready after "},
};

void measure(const Voice& voice, double window, const QString& pipe, bool loaded) {
    const QString label = QString::fromLatin1(voice.label) + (loaded ? QStringLiteral(", loaded") : QString());
    // Loaded, the engine judges the machine as it would a user's: where the
    // model cannot keep up, the backup voice reads on.
    bench::stopEngineAndWait();
    bench::useKokoroModel(voice.kokoro);
    if (loaded) qunsetenv("QUORLINE_KOKORO_SLOW_RTF");
    if (!bench::setStartVoice(QString::fromLatin1(voice.id)) ||
        !bench::launchAndWarmWithCopies(voice.ready, voice.kokoro)) {
        std::printf("%-24s the voice did not become ready\n", qPrintable(label));
        return;
    }
    const auto engine = bench::enginePid();
    if (!engine) return;
    // The warm-up's own work done: the model's read-ahead session opens
    // after the voice is ready and is timed once the helper is quiet (an
    // engine without one never says so), by this launch's helper: the log
    // holds the launch before too, which wrote the copies.
    RunLoop::spinUntil([] { return bench::kokoroLogOfThisLaunch().contains("read-ahead timed"); },
                       voice.kokoro ? 30 : 0, 0.05);
    RunLoop::spin(2);
    const QString loadBefore = bench::loadAverage();
    std::optional<bench::BusyCores> busy;
    if (loaded) busy.emplace();
    bench::PipeListener listener(pipe, bench::kWindow);
    const LanguagePref english{"en-US", Provider::kokoro, voice.id};
    auto reader = Reader::make(bench::longText(5000, 15), voice.id, 1.0, {english}, std::nullopt, false);
    bool playing = false;
    reader->onState = [&](bool on) { playing = playing || on; };
    const double ownStart = bench::cpuSeconds();
    const Process before = tree(*engine);
    const double started = bench::now();
    reader->start();
    RunLoop::spinUntil([&] { return playing; }, 120, 0.005);
    const double startMib = tree(*engine).mib;
    // Sampled from the helper's own files only: a scan of every process four
    // times a second cost this program more CPU than the reading's playback,
    // and it counted as the application's.
    const auto helper = kokoroHelper(*engine);
    const std::vector<pid_t> helperTree = helper ? treeOf(*helper) : std::vector<pid_t>{};
    // The helper holds more while a piece is made than between pieces: its
    // peak over the reading's first stretch against its peak over the last.
    const double stretch = std::min(15.0, window / 4);
    const double soundAt = bench::now();
    double helperStart = 0, helperEnd = 0;
    while (bench::now() - started < window) {
        RunLoop::spin(std::min(0.25, std::max(0.0, window - (bench::now() - started))));
        const double mib = sum(helperTree).mib;
        if (bench::now() - soundAt <= stretch) helperStart = std::max(helperStart, mib);
        if (window - (bench::now() - started) <= stretch) helperEnd = std::max(helperEnd, mib);
    }
    const double elapsed = bench::now() - started;
    const Process after = tree(*engine);
    const QString loadAfter = bench::loadAverage();
    busy.reset();
    const double ownCpu = bench::cpuSeconds() - ownStart, spent = after.seconds - before.seconds;
    qint64 bytes = 0;
    double audio = 0;
    for (const SentencePtr& s : reader->pieces())
        if (s->audioPath) {
            bytes += QFileInfo(*s->audioPath).size();
            if (const auto samples = AudioFile::readMono(*s->audioPath, 24000))
                audio += double(samples->size()) / 24000;
        }
    // Sentences, as played counts them: made when all their pieces are.
    int made = 0;
    for (const SentencePtr& s : reader->sentences()) {
        const auto& pieces = reader->pieces();
        made += std::all_of(pieces.begin(), pieces.end(), [&](const SentencePtr& p) {
            return !s->range().contains(p->offset) || p->audioPath.has_value();
        });
    }
    const int played = reader->currentIndex();
    reader->stop();
    RunLoop::spin(0.3);
    const auto own = bench::ownLevels(*reader, true);
    const std::vector<float> output = bench::outputLevels(listener.take());
    const bench::Gaps gaps = own ? bench::extraSilence(bench::silences(output), bench::silences(*own)) : bench::Gaps{};
    const double heard = playedSeconds(output, gaps);
    bench::waitForEngineIdle();
    const double idleFrom = tree(*engine).seconds;
    RunLoop::spin(5);
    const double idle = tree(*engine).seconds - idleFrom;
    reader->deleteAudio();
    std::printf(
        "%-24s %6.0f %6d %6d %8.1f %8.1f %8.2f %8.2f %8.1f %8.1f %7.2f %7.0f %7.0f %7.0f %7.0f %7.2f %7.1f %7.0f %6.1f "
        "%5d  %s-%s\n",
        qPrintable(label), elapsed, played, made, audio, heard, ownCpu, spent, (ownCpu + spent) / (audio / 60),
        (ownCpu + spent) / (heard / 60), (ownCpu + spent) / elapsed, startMib, after.mib, helperStart, helperEnd, idle,
        bytes / 1e6, gaps.worst * 1000, gaps.worstAt, gaps.over30, qPrintable(loadBefore), qPrintable(loadAfter));
    if (modelPerMinute > 0 && heard > 0)
        std::printf("%-24s CPU-s per minute played %.1f: %.2fx the one-thread model's %.1f (target: at most 1.2x)\n",
                    qPrintable(label), (ownCpu + spent) / (heard / 60),
                    (ownCpu + spent) / (heard / 60) / modelPerMinute, modelPerMinute);
    std::fflush(stdout);
}

// The model's own cost, the reference: Kokoro called directly in a process
// of its own (the helper's code, model and tokens) on `threads` threads that
// never spin, the reading's sentences one after another for `audio` seconds
// of sound: CPU seconds per minute of audio and its real-time factor.
void kokoroDirect(int threads, double audio) {
    static const QByteArray code = QByteArray(bench::kKokoroRuns) + R"(
import resource
def cpu():
    return sum(getattr(resource.getrusage(w), f) for w in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN) for f in ("ru_utime", "ru_stime"))
audio, c, t = 0.0, cpu(), time.monotonic()
for line in sys.stdin:
    audio += run(line.strip())
    if audio >= float(sys.argv[3]):
        break
print("%.1f %.2f %.2f" % (audio, cpu() - c, time.monotonic() - t), flush=True)
)";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_KOKORO_THREADS", QString::number(threads));
    env.insert("QUORLINE_KOKORO_SPIN", "0");
    env.remove("QUORLINE_DATA_DIR");
    p.setProcessEnvironment(env);
    bench::startKokoroPython(p, code, {QString::number(audio)});
    for (const QString& sentence : bench::longText(5000, 15).split(QStringLiteral(". "), Qt::SkipEmptyParts))
        p.write((sentence.trimmed() + ".\n").toUtf8());
    p.closeWriteChannel();
    const QString label = QStringLiteral("Kokoro direct, %1 thread%2").arg(threads).arg(threads == 1 ? "" : "s");
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::printf("%-24s did not run\n", qPrintable(label));
        return;
    }
    const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    if (f.size() != 3) return;
    const double made = f[0].toDouble(), cpu = f[1].toDouble(), wall = f[2].toDouble();
    if (threads == 1 && made > 0) modelPerMinute = cpu / (made / 60);
    std::printf("%-24s %6.0f %6s %6s %8.1f %8s %8s %8.2f %8.1f %8s %7.2f   (real-time factor %.2f)\n",
                qPrintable(label), wall, "", "", made, "", "", cpu, cpu / (made / 60), "", cpu / wall, wall / made);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const double window = argc > 1 ? std::max(10.0, std::atof(argv[1])) : 120;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString runs = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString folder = bench::scratchFolder("reading-cost");
    const auto pipe = bench::outputThroughPipe(folder);
    if (!pipe) return 1;
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    Reader::setTestMute(false);  // the output is what is measured
    std::printf("the first %.0f s of a 5,000-word reading\n", window);
    std::printf("%-24s %6s %6s %6s %8s %8s %8s %8s %8s %8s %7s %7s %7s %7s %7s %7s %7s %7s %6s %5s  %s\n", "voice", "s",
                "played", "made", "audio s", "heard s", "app CPU", "engine", "CPU/min", "/played", "cores", "MiB@1st",
                "MiB end", "helper", "end", "idle 5s", "MB tmp", "gap ms", "at s", ">30ms", "load average");
    if (runs != "loaded" && QStringLiteral("Kokoro").contains(only))
        for (const int threads : {1, 2}) kokoroDirect(threads, std::min(60.0, window / 2));
    for (const bool loaded : {false, true}) {
        if (runs == (loaded ? "unloaded" : "loaded")) continue;
        for (const Voice& voice : kVoices)
            if (QString::fromLatin1(voice.label).contains(only) && (!loaded || voice.kokoro))
                measure(voice, window, *pipe, loaded);
    }
    bench::stopEngineAndWait();
    QDir(folder).removeRecursively();
    std::printf(
        "(CPU/min: CPU seconds of the application and the engine with its helpers per minute of audio made;\n"
        " /played: the same per minute the output played (heard s: its first sound to its last, less its waits);\n"
        " MiB: the engine and its helpers resident; helper: the Kokoro helper's own at the start and at\n"
        " the end (its peak over the first and the last 15 s); idle 5s: their CPU seconds in 5 s after the\n"
        " reading stops; gap ms: the worst silence at the output beyond the text's own pauses (target 30 ms,\n"
        " 300 ms loaded), at s: after how many seconds of sound; >30ms: how many were longer;\n"
        " load average over the last minute as the reading started and as it ended; loaded: one busy loop\n"
        " per core beside the reading)\n");
    return 0;
}
