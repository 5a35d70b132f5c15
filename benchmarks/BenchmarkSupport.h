#pragma once
// What the benchmark programs share: clocks, sentence audio of noise, and a
// reader over ready audio files.
#include <QDir>
#include <QFile>
#include <QString>
#include <QUuid>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/Splitter.h"
#include "platform/audio/AudioFile.h"
#include "reading/Reader.h"

namespace bench {

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds this process has used, every thread counted.
inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The machine's load average over the last minute, as /proc/loadavg has it:
// figures of a shared machine are read beside it.
inline QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 0) : QStringLiteral("?");
}

// `perCore` busy loops per core, as a parallel build would keep them, until destroyed.
class BusyCores {
public:
    explicit BusyCores(int perCore = 1) {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN) * perCore;
        for (long k = 0; k < n; ++k) {
            const pid_t p = ::fork();
            if (p == 0) {
                volatile unsigned long turns = 0;
                for (;;) turns = turns + 1;
            }
            if (p > 0) children_.push_back(p);
        }
    }
    ~BusyCores() {
        for (const pid_t p : children_) ::kill(p, SIGKILL);
        for (const pid_t p : children_) ::waitpid(p, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> children_;
};

// A fresh folder in the temporary folder.
inline QString scratchFolder(const QString& name) {
    const QString folder =
        QDir::tempPath() + "/ql-" + name + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QDir().mkpath(folder);
    return folder;
}

// Mono noise at `rate` that is never a digital zero, so any silence in the
// output is silence that playback made.
inline QString writeNoise(const QString& folder, int index, double seconds, double rate) {
    std::mt19937 rng(static_cast<unsigned>(index + 1));
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> samples(static_cast<size_t>(rate * seconds));
    for (float& v : samples) {
        v = noise(rng);
        if (std::fabs(v) < 0.01f) v = 0.01f;
    }
    const QString path = folder + QString("/s%1.wav").arg(index);
    AudioFile::writeWAV(path, PCMBuffer::mono(samples, rate));
    return path;
}

// A reader of one sentence per file, every sentence's audio already made
// (one word over the whole file), so nothing is synthesised.
inline std::shared_ptr<Reader> readerOver(const std::vector<QString>& files, double seconds, double speed) {
    QString text;
    for (size_t i = 0; i < files.size(); ++i) text += QString("Sentence %1. ").arg(i + 1);
    const LanguagePref english{"en-US", Provider::apple, "gmw/en-US"};
    auto reader = Reader::make(Splitter::sentences(text), "gmw/en-US", speed, {english}, std::nullopt, true);
    for (size_t i = 0; i < reader->sentences().size() && i < files.size(); ++i) {
        Sentence& s = *reader->sentences()[i];
        s.audioPath = files[i];
        s.words = {Word{s.range(), 0, seconds}};
    }
    return reader;
}

}  // namespace bench
