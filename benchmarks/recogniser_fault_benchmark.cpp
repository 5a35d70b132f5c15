// What a failing recogniser costs the user, on both int8 back ends in turn
// (CT2_USE_MKL=0, then =1, as the recogniser process reads it): a 10 s take
// of two read-book sentences fed at the pace of speech, on the application's
// layout (streams and decodes on one process).
//   - stopped: SIGSTOP half-way through the take; stop -> text and
//     release -> text;
//   - killed: SIGKILL as the key goes up; release -> text;
//   - healthy: the same take with nothing done to it, for reference.
// Each figure is the median of the rounds, printed beside the load average.
//
//   recogniser_fault_benchmark [ROUNDS]   (default 3)
#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BenchmarkSupport.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"

namespace {

constexpr size_t kChunk = 683;  // 2048 frames at 48 kHz, as the recorder hands them over
constexpr double kRate = 16000;

std::vector<float> take() {
    std::vector<float> out;
    for (const char* id : {"0870", "0880"}) {
        const auto s = WhisperEngine::pcm16k(
            QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") + id +
            ".wav");
        if (!s) return {};
        out.insert(out.end(), s->begin(), s->end());
    }
    out.resize(out.size() + 9600, 0.0f);
    return out;
}

enum class Fault { none, stopped, killed };

struct Figures {
    double stopToText = 0, releaseToText = 0;
    bool words = false;
};

Figures round(const std::vector<float>& samples, Fault fault) {
    auto backend = std::make_unique<WhisperProcessBackend>();
    WhisperProcessBackend* model = backend.get();
    WhisperEngine engine(NotificationCenter::shared(), std::move(backend));
    engine.warm();
    engine.beginStream("en");
    const double start = bench::now();
    double stoppedAt = 0;
    for (size_t at = 0; at < samples.size(); at += kChunk) {
        // At the pace of speech: a chunk is not fed before it was spoken.
        const double due = start + double(at + kChunk) / kRate;
        if (const double wait = due - bench::now(); wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        if (fault == Fault::stopped && stoppedAt == 0 && at >= samples.size() / 2) {
            ::kill(model->processId(), SIGSTOP);
            stoppedAt = bench::now();
        }
        engine.feedStream(std::vector<float>(samples.begin() + long(at),
                                             samples.begin() + long(std::min(samples.size(), at + kChunk))));
    }
    if (fault == Fault::killed) ::kill(model->processId(), SIGKILL);
    const double released = bench::now();
    engine.closeStream();
    QString text;
    try {
        text = engine.transcribe(samples, "en");
    } catch (const WhisperEngine::Failure&) {
    }
    const double landed = bench::now();
    return {stoppedAt > 0 ? landed - stoppedAt : 0, landed - released,
            text.contains("Dashwood") && text.contains("young man")};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The recogniser's log lines go to a scratch home, not the user's log.
    qputenv("HOME", bench::scratchFolder(QStringLiteral("fault-home")).toUtf8());
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!WhisperProcessBackend::installedAt(WhisperProcessBackend::defaultModelFolder(),
                                            WhisperProcessBackend::defaultPython())) {
        std::fprintf(stderr, "the whisper model is not installed: run scripts/setup\n");
        return 1;
    }
    const auto samples = take();
    if (samples.empty()) {
        std::fprintf(stderr, "pocketsphinx-testdata is missing: run scripts/setup\n");
        return 1;
    }
    std::printf("a %.1f s take fed at the pace of speech, median of %d rounds\n", double(samples.size()) / kRate,
                rounds);
    std::printf("%-8s %-9s %14s %17s %6s %8s\n", "back end", "fault", "stop -> text", "release -> text", "words",
                "load avg");
    for (const char* mkl : {"0", "1"}) {
        ::setenv("CT2_USE_MKL", mkl, 1);
        for (const auto& [fault, name] : {std::pair{Fault::none, "healthy"}, std::pair{Fault::stopped, "stopped"},
                                          std::pair{Fault::killed, "killed"}}) {
            std::vector<double> stop, release;
            int right = 0;
            for (int k = 0; k < rounds; ++k) {
                const Figures f = round(samples, fault);
                stop.push_back(f.stopToText);
                release.push_back(f.releaseToText);
                right += f.words ? 1 : 0;
            }
            const QString stopText =
                fault == Fault::stopped ? QString::asprintf("%.2f s", median(stop)) : QStringLiteral("-");
            std::printf("%-8s %-9s %14s %15.2f s %3d/%-2d %8s\n", *mkl == '1' ? "MKL" : "oneDNN", name,
                        stopText.toUtf8().constData(), median(release), right, rounds,
                        bench::loadAverage().toUtf8().constData());
            std::fflush(stdout);
        }
    }
    return 0;
}
