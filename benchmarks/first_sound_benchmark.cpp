// First sound of a reading in the default engine voice: from start() to the
// first audible sample reaching the output (the reading playing, plus any
// silence its audio opens with), with the engine running and with it
// stopped (started by the reading). Reference, measured in the same run:
// `espeak-ng -w` writing the same sentence, until its first audible sample.
// In a private test home (the engine is installed there first, once); the
// output is SDL's disk driver into /dev/null, in real time.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "EngineBenchmarkSupport.h"
#include "platform/queues/RunLoop.h"

namespace {

const QString kText = QStringLiteral("Hello there, this is the first sentence of the reading, and it goes on a little.");

// About -48 dBFS: a breath's onset counts as sound, the voice's padding not.
constexpr float kAudible = 0.004f;

// Seconds of silence a file opens with at `from` seconds; none when unreadable.
double leadingSilence(const QString& path, double from = 0) {
    const auto samples = AudioFile::readMono(path, 24000);
    if (!samples) return -1;
    for (size_t k = static_cast<size_t>(from * 24000); k < samples->size(); ++k)
        if (std::fabs((*samples)[k]) > kAudible) return k / 24000.0 - from;
    return -1;
}

double firstSound() {
    const LanguagePref english{"en-US", Provider::kokoro, "af_heart"};
    auto reader = Reader::make(kText, "af_heart", 1.0, {english}, std::nullopt, false);
    bool playing = false;
    reader->onState = [&](bool on) { playing = playing || on; };
    const double start = bench::now();
    reader->start();
    double out = -1;
    if (RunLoop::spinUntil([&] { return playing; }, 60, 0.001)) {
        const double played = bench::now() - start;
        const auto& s = reader->sentences().front();
        const double silence = s->audioPath ? leadingSilence(*s->audioPath) : -1;
        if (silence >= 0) out = played + silence;
        if (qEnvironmentVariableIsSet("FIRST_SOUND_PARTS"))
            std::printf("    playing after %.0f ms, then %.0f ms of silence (first word at %.0f ms)\n", played * 1000,
                        silence * 1000, s->words.empty() ? -1.0 : s->words.front().start * 1000);
    }
    reader->stop();
    reader->deleteAudio();
    return out;
}

double espeak(const QString& folder) {
    const QString path = folder + "/espeak.wav";
    const double start = bench::now();
    QProcess p;
    p.start("espeak-ng", {"-v", "en-us", "-w", path, kText});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return -1;
    const double made = bench::now() - start;
    const double silence = leadingSilence(path);
    return silence < 0 ? -1 : made + silence;
}

double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench::useEngineHome();
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    const QString folder = bench::scratchFolder("first-sound");
    firstSound();  // warm-up: the voice's data is read once

    const int rounds = 7;
    std::vector<double> running, stopped, reference;
    for (int r = 0; r < rounds; ++r) {
        reference.push_back(espeak(folder));
        running.push_back(firstSound());
        bench::stopEngine();
        stopped.push_back(firstSound());
    }
    bench::stopEngine();
    const double ref = median(reference);
    std::printf("first sound of a sentence, default engine voice (median of %d rounds)\n", rounds);
    std::printf("  espeak-ng -w (reference)  %6.0f ms\n", ref * 1000);
    std::printf("  engine running            %6.0f ms  (%.2fx the reference)\n", median(running) * 1000,
                median(running) / ref);
    std::printf("  engine stopped            %6.0f ms  (%.2fx the reference)\n", median(stopped) * 1000,
                median(stopped) / ref);
    QDir(folder).removeRecursively();
    return 0;
}
