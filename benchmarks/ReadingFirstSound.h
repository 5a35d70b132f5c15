#pragma once
// What the benchmarks of a voice's first sound share: the first sound of a
// reading, from start() to the first audible sample reaching the output, and
// the engine's idleness read from its own log. Main thread only; the engine
// home of EngineBenchmarkSupport.h.
#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <vector>

#include "EngineBenchmarkSupport.h"
#include "platform/queues/RunLoop.h"

namespace bench {

// About -48 dBFS: a breath's onset counts as sound, the voice's padding not.
constexpr float kAudible = 0.004f;
constexpr int kSoundRate = 24000;

// Seconds of silence a file opens with; negative when unreadable or silent.
inline double leadingSilence(const QString& path) {
    const auto samples = AudioFile::readMono(path, kSoundRate);
    if (!samples) return -1;
    for (size_t k = 0; k < samples->size(); ++k)
        if (std::fabs((*samples)[k]) > kAudible) return double(k) / kSoundRate;
    return -1;
}

// Every request the engine took has been answered, or dropped for a client
// that went (by its log), so that a reading stopped early leaves no
// synthesis behind that the next one would queue behind; false when that did
// not happen within `limit` seconds.
inline bool waitForEngineIdle(double limit = 60) {
    return RunLoop::spinUntil(
        [] {
            const QString log = engineLog();
            return log.count(QStringLiteral("] speaking ")) <=
                   log.count(QStringLiteral("] spoke ")) + log.count(QStringLiteral("] synthesis failed for ")) +
                       log.count(QStringLiteral("] could not write the output")) +
                       log.count(QStringLiteral("] dropped "));
        },
        limit, 0.01);
}

// The first sound of reading `text` in `voice`: from start() to the first
// audible sample reaching the output; negative when it did not play.
inline double firstSound(const QString& voice, const QString& text) {
    const LanguagePref english{"en-US", Provider::kokoro, voice};
    auto reader = Reader::make(text, voice, 1.0, {english}, std::nullopt, false);
    bool playing = false;
    reader->onState = [&](bool on) { playing = playing || on; };
    const double start = now();
    reader->start();
    double out = -1;
    if (RunLoop::spinUntil([&] { return playing; }, 120, 0.001)) {
        const double played = now() - start;
        const auto& path = reader->pieces().front()->audioPath;
        const double silence = path ? leadingSilence(*path) : -1;
        if (silence >= 0) out = played + silence;
    }
    reader->stop();
    waitForEngineIdle();
    reader->deleteAudio();
    return out;
}

// The median of the measured values: negatives (not measured) and NaN left
// out unless `signedValues`; NaN when none is left.
inline double median(std::vector<double> v, bool signedValues = false) {
    v.erase(std::remove_if(v.begin(), v.end(), [&](double x) { return std::isnan(x) || (!signedValues && x < 0); }),
            v.end());
    std::sort(v.begin(), v.end());
    return v.empty() ? std::nan("") : v[v.size() / 2];
}

}  // namespace bench
