// The speech engine under a long request: how long a short request waits
// while 20,000 characters are being spoken in the same voice, beside the same
// short request on an idle engine (the reference, measured in the same run);
// and how often the idle engine wakes up (its threads' context switches per
// second while nothing is asked).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <atomic>
#include <cstdio>
#include <thread>

#include "BenchmarkSupport.h"
#include "engine/EngineTestSupport.h"
#include "synthesis/TTSClient.h"

namespace {

using enginetest::RunningEngine;

// Seconds one request took, as the application asks (up to 120 s per
// receive); -1 when it failed.
double timedRequest(const std::string& text, const char* voice) {
    const double start = bench::now();
    const auto reply = TTSClient::synthesize(QString::fromStdString(text), QString::fromLatin1(voice));
    const double took = bench::now() - start;
    if (reply) TTSClient::removeEngineFile(reply->audioFile);
    return reply ? took : -1;
}

// Voluntary and involuntary context switches of every thread of a process.
long long switches(qint64 pid) {
    long long total = 0;
    const QString tasks = "/proc/" + QString::number(pid) + "/task";
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + "/" + task + "/status");
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:")) total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    enginetest::home();
    RunningEngine engine(QStringLiteral("600"));
    if (!engine.started) {
        std::printf("the engine did not start\n");
        return 1;
    }
    const struct {
        const char* voice;
        const char* synthesiser;
        std::string sentence;
    } cases[] = {
        {"st_de_F1", "espeak-ng", "Der schnelle braune Fuchs springt \xc3\xbc" "ber den faulen Hund. "},
        {"af_heart", "festival", "The quick brown fox jumps over the lazy dog. "},
    };
    std::printf("short request (14 characters) with and without 20,000 characters being spoken in the same voice\n");
    for (const auto& c : cases) {
        timedRequest("Warm the voice.", c.voice);
        double alone = 1e9;
        for (int i = 0; i < 3; ++i) alone = std::min(alone, timedRequest("Short request.", c.voice));
        std::string longText;
        while (longText.size() < 20000) longText += c.sentence;
        longText.resize(20000);
        while ((static_cast<unsigned char>(longText.back()) & 0xC0) == 0x80) longText.pop_back();
        std::atomic<double> longTook{-1};
        std::atomic<bool> longDone{false};
        std::thread longOne([&] {
            longTook = timedRequest(longText, c.voice);
            longDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double worst = 0;
        int behind = 0;
        while (!longDone.load()) {
            const double t = timedRequest("Short request.", c.voice);
            if (longDone.load()) break;
            worst = std::max(worst, t);
            ++behind;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        longOne.join();
        std::printf("  %-9s %-10s idle engine %.3f s | beside the long one: worst of %d %.3f s (the long one took %.1f s)\n",
                    c.voice, c.synthesiser, alone, behind, worst, longTook.load());
        std::fflush(stdout);
    }
    const qint64 pid = engine.proc.processId();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long before = switches(pid);
    const double seconds = 10;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::printf("idle engine: %.1f wake-ups per second (context switches of all its threads over %.0f s)\n",
                (switches(pid) - before) / seconds, seconds);
    return 0;
}
