// What a failing recogniser costs the user, on both int8 back ends in turn
// (CT2_USE_MKL=0, then =1, as the recogniser process reads it), on the
// desktop test bed: the voice key held with XTest while SDL's disk
// microphone plays a 10 s take of two read-book sentences at the pace of
// speech, the dictation controller feeding the application's own recogniser
// as it records (its windows decoded while the key is held), and the time
// from the key's release to the take's text, with one language declared.
// The faults, each done to the recogniser during the hold:
//   - stopped: SIGSTOP half-way through the take, while it waits for audio;
//   - hung at a feed: SIGSTOP while it decodes what a feed brought: the
//     first window after 6 s of the take, or the draft made in the pause
//     after the last word, just before the key goes up;
//   - killed: SIGKILL as the key goes up;
//   - healthy: nothing done, for reference.
// Each figure is the median of the rounds (fault -> text is from the
// SIGSTOP; release -> text has its longest beside it), printed beside the
// load average; the words column counts the rounds whose text holds both
// sentences.
//
//   tests/desktop/bed.sh -- build/bin/recogniser_fault_benchmark [ROUNDS]   (default 3)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "desktop/Desktop.h"
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "platform/files/UserDefaults.h"
#include "platform/process/ProcessTable.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"

namespace {

std::vector<float> take() {
    std::vector<float> out;
    for (const char* id : {"0870", "0880"}) {
        const auto s = WhisperEngine::pcm16k(
            QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") + id +
            ".wav");
        if (!s) return {};
        out.insert(out.end(), s->begin(), s->end());
    }
    return out;
}

// What the disk driver plays in as the microphone: 48 kHz mono floats, a
// quarter second of silence, the speech, then 0.4 s of silence, when the key
// goes up.
bool writeMicrophone(const std::vector<float>& speech16k, const QString& path) {
    std::vector<float> all(48000 / 4, 0.0f);
    for (const float v : speech16k) all.insert(all.end(), 3, v);
    all.resize(all.size() + 48000 * 4 / 10, 0.0f);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(reinterpret_cast<const char*>(all.data()), qint64(all.size() * sizeof(float))) > 0;
}

// The recogniser process this one started (its whisper server), if one runs.
std::optional<pid_t> recogniser() {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || ProcessTable::parentPid(pid) != ::getpid()) continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("whisper_server.py")) return pid;
    }
    return std::nullopt;
}

enum class Fault { none, stopped, hungAtWindow, hungAtDraft, killed };

// Does the fault to the recogniser while the key is held, on a thread of
// its own; `at` is when it was done (0 when it never was).
class Injector {
public:
    Injector(Fault fault, double takeStart, double length) : fault_(fault) {
        if (fault == Fault::stopped || fault == Fault::hungAtWindow || fault == Fault::hungAtDraft)
            thread_ = std::thread([this, takeStart, length] { run(takeStart, length); });
    }
    ~Injector() { finish(); }
    void finish() {
        over_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double at() const { return at_; }

private:
    void run(double takeStart, double length) {
        const double from = takeStart + (fault_ == Fault::stopped        ? length / 2
                                         : fault_ == Fault::hungAtWindow ? 6.0
                                                                         : length - 1.0);
        pid_t pid = 0;
        std::optional<double> used;
        int working = 0;
        while (!over_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (bench::now() < from) continue;
            if (pid == 0) pid = recogniser().value_or(0);
            const auto cpu = pid > 0 ? ProcessTable::cpuSeconds(pid) : std::nullopt;
            if (!cpu) {
                pid = 0;
                continue;
            }
            // Waiting for audio: no processor time since the last look.
            // Decoding a window: processor time at every look, three in a row.
            const bool idle = used && *cpu == *used;
            working = used && *cpu > *used ? working + 1 : 0;
            used = cpu;
            if (fault_ == Fault::stopped ? idle : working >= 3) {
                ::kill(pid, SIGSTOP);
                at_ = bench::now();
                return;
            }
        }
    }

    Fault fault_;
    std::atomic<bool> over_{false};
    std::atomic<double> at_{0};
    std::thread thread_;
};

struct Figures {
    std::optional<double> faultToText, releaseToText;
    bool words = false;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
    QTemporaryDir dir;
    const QString mic = dir.filePath(QStringLiteral("mic.raw"));
    if (!writeMicrophone(samples, mic)) return 1;
    qputenv("QUORLINE_RECOGNISER", "whisper");
    qputenv("QUORLINE_WHISPER_IDLE_SECONDS", "100000");
    qunsetenv("SDL_DISKAUDIODELAY");
    qputenv("SDL_DISKAUDIOFILEIN", mic.toLocal8Bit());
    const double length = double(samples.size()) / 16000.0 + 0.65;

    std::printf("a %.1f s take through the voice key, the fault done during the hold; median of %d rounds\n", length,
                rounds);
    std::printf("%-8s %-13s %15s %24s %6s %8s\n", "back end", "fault", "fault -> text", "release -> text (max)",
                "words", "load avg");
    for (const char* mkl : {"0", "1"}) {
        ::setenv("CT2_USE_MKL", mkl, 1);
        WhisperEngine whisper;
        HistoryStore history{QStringLiteral("dictationHistory"), 20,
                             std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")))};
        DictationController controller{history, whisper};
        Prefs prefs;
        prefs.languagesConfirmed = true;
        prefs.languages = {LanguagePref{QStringLiteral("en-US"), Provider::apple, QString()}};
        controller.prefs = [&prefs] { return prefs; };
        std::optional<QString> landed;
        double landedAt = 0;
        // The text as the landing gets it, without pasting it anywhere.
        controller.onDryRun = [&](const QString& text, const QString&,
                                  const std::optional<DictationController::Parts>&) {
            landed = text;
            landedAt = bench::now();
        };
        if (!controller.arm() || whisper.warm()) {
            std::fprintf(stderr, "the bed or the recogniser did not come up (run under tests/desktop/bed.sh)\n");
            return 1;
        }
        for (const auto& [fault, name] :
             {std::pair{Fault::none, "healthy"}, std::pair{Fault::stopped, "stopped"},
              std::pair{Fault::hungAtWindow, "hung, window"}, std::pair{Fault::hungAtDraft, "hung, draft"},
              std::pair{Fault::killed, "killed"}}) {
            std::vector<double> faulted, released;
            int right = 0, missed = 0;
            for (int k = 0; k < rounds; ++k) {
                landed.reset();
                desktop::keyDown(QStringLiteral("Alt_R"));
                desktop::waitUntil([&] { return controller.isTakeActive(); }, 10);
                Injector injector(fault, bench::now(), length);
                desktop::waitUntilReadToEnd(::getpid(), mic, 60);
                if (fault == Fault::killed)
                    if (const auto pid = recogniser()) ::kill(*pid, SIGKILL);
                desktop::keyUp(QStringLiteral("Alt_R"));
                const double up = bench::now();
                injector.finish();
                desktop::waitUntil([&] { return landed && controller.settlingTakes().empty(); }, 120);
                if (!landed) {
                    std::fprintf(stderr, "%s %s: round %d landed nothing\n", *mkl == '1' ? "MKL" : "oneDNN", name, k);
                    continue;
                }
                if (fault != Fault::none && fault != Fault::killed && injector.at() == 0) {
                    ++missed;  // the recogniser was never caught as asked (a window may have come after the key)
                    continue;
                }
                released.push_back(landedAt - up);
                if (injector.at() > 0) faulted.push_back(landedAt - injector.at());
                right += landed->contains(QStringLiteral("Dashwood")) && landed->contains(QStringLiteral("young man"));
            }
            const QString faultText =
                faulted.empty() ? QStringLiteral("-") : QString::asprintf("%.2f s", median(faulted));
            const QString releaseText = released.empty()
                                            ? QStringLiteral("-")
                                            : QString::asprintf("%.2f s (%.2f)", median(released),
                                                                *std::max_element(released.begin(), released.end()));
            std::printf("%-8s %-13s %15s %24s %3d/%-2d %8s%s\n", *mkl == '1' ? "MKL" : "oneDNN", name,
                        faultText.toUtf8().constData(), releaseText.toUtf8().constData(), right, int(released.size()),
                        bench::loadAverage().toUtf8().constData(),
                        missed ? QStringLiteral("  (%1 rounds not caught)").arg(missed).toUtf8().constData() : "");
            std::fflush(stdout);
        }
        controller.disarm();
    }
    return 0;
}
