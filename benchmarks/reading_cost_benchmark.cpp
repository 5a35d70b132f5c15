// What the first 40 s of a long reading cost: CPU seconds of this process
// (the application's side) and of the speech engine, and the bytes of
// temporary audio written, for a 5,000-word text in the default engine
// voice. In a private test home (the engine is installed there first, once);
// the output is SDL's disk driver into /dev/null, in real time.
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <map>
#include <cstdio>
#include <unistd.h>

#include "EngineBenchmarkSupport.h"
#include "platform/queues/RunLoop.h"

namespace {

// CPU seconds a process and every process under it have used (the voices'
// own programs included), waited-for children counted.
double processCpu(pid_t pid) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, double> ticks;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t p = entry.toInt(&number);
        if (!number) continue;
        QFile f(proc.filePath(entry) + "/stat");
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = f.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15) continue;
        parents[p] = fields[1].toInt();
        double t = 0;
        for (int k = 11; k <= 14; ++k) t += fields[k].toDouble();  // utime stime cutime cstime
        ticks[p] = t;
    }
    double total = 0;
    for (const auto& [p, t] : ticks)
        for (pid_t up = p; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == pid) {
                total += t;
                break;
            }
    return total / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    bench::useEngineHome();
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    const auto engine = bench::enginePid();
    if (!engine) {
        std::printf("no engine process\n");
        return 1;
    }
    const double window = 40;
    const LanguagePref english{"en-US", Provider::kokoro, "af_heart"};
    auto reader = Reader::make(bench::longText(5000, 15), "af_heart", 1.0, {english}, std::nullopt, false);
    const double ownStart = bench::cpuSeconds(), engineStart = processCpu(*engine);
    reader->start();
    RunLoop::spin(window);
    const double own = bench::cpuSeconds() - ownStart, spent = processCpu(*engine) - engineStart;
    qint64 bytes = 0;
    int made = 0;
    for (const SentencePtr& s : reader->sentences())
        if (s->audioPath) {
            bytes += QFileInfo(*s->audioPath).size();
            ++made;
        }
    const int played = reader->currentIndex();
    reader->stop();
    reader->deleteAudio();
    RunLoop::spin(0.5);
    std::printf("first %.0f s of a 5,000-word reading (%zu sentences), default engine voice\n", window,
                reader->sentences().size());
    std::printf("  sentences played %d, sentences made %d\n", played, made);
    std::printf("  CPU: application %.2f s + engine %.2f s = %.2f s\n", own, spent, own + spent);
    std::printf("  temporary audio written %.1f MB\n", bytes / 1e6);
    return 0;
}
