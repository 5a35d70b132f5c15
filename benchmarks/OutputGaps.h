#pragma once
// Silence at the output beyond a reading's own pauses: the output's silences
// (SDL's disk driver, read as it comes, the time between two openings of the
// device counted as silence) matched in order against the silences of the
// sentences' own audio joined end to end; each one's extra length is the
// time playback waited.
#include <algorithm>
#include <cmath>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "EngineBenchmarkSupport.h"
#include "OutputCapture.h"
#include "platform/audio/AudioFile.h"
#include "reading/Reader.h"

namespace bench {

// Before the application object: the engine's test home, with the output
// into a pipe made in `folder`, in real time; the pipe's path, or none when
// it cannot be made.
inline std::optional<QString> outputThroughPipe(const QString& folder) {
    const QString pipe = folder + "/out.raw";
    if (::mkfifo(pipe.toLocal8Bit().constData(), 0600) != 0) {
        std::perror("mkfifo");
        return std::nullopt;
    }
    useEngineHome();
    qputenv("SDL_DISKAUDIOFILE", pipe.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    return pipe;
}

constexpr size_t kWindow = 240;         // 5 ms of output
constexpr float kSilentBelow = 0.004f;  // about -48 dBFS, as the first-sound benchmark
constexpr int kShortestSilence = 4;     // windows: shorter pauses are part of the words
constexpr double kMatchWithin = 0.06;   // seconds of sound apart, for two silences to be one

// A silence: where it lies (seconds of sound before it) and how long it is.
struct Silence {
    double soundBefore;
    double seconds;
};

// The silences of a stream of 5 ms window levels, between its first and its last sound.
inline std::vector<Silence> silences(const std::vector<float>& levels) {
    std::vector<Silence> out;
    int sound = 0, run = 0;
    for (const float level : levels) {
        if (level < kSilentBelow) {
            ++run;
            continue;
        }
        if (sound > 0 && run >= kShortestSilence)
            out.push_back({sound * kWindow / bench::kDeviceRate, run * kWindow / bench::kDeviceRate});
        run = 0;
        ++sound;
    }
    return out;
}

// Window levels of the output, the time between two openings of the device
// counted as silence.
inline std::vector<float> outputLevels(const std::vector<bench::Session>& sessions) {
    std::vector<float> out;
    for (size_t k = 0; k < sessions.size(); ++k) {
        if (k > 0) {
            const bench::Session& p = sessions[k - 1];
            const double closed = sessions[k].firstAt - (p.lastAt + double(p.lastFrames) / bench::kDeviceRate);
            out.insert(out.end(), size_t(std::max(0.0, closed) * bench::kDeviceRate / kWindow), 0.0f);
        }
        out.insert(out.end(), sessions[k].left.begin(), sessions[k].left.end());
    }
    return out;
}

// Window levels of the sentences' own audio, joined as they are played;
// none when one has no audio, or with `madeOnly` those up to the first
// without (a reading stopped part of the way).
inline std::optional<std::vector<float>> ownLevels(const Reader& reader, bool madeOnly = false) {
    std::vector<float> out;
    std::vector<float> carry;
    for (const auto& s : reader.pieces()) {
        if (!s->audioPath && madeOnly) break;
        if (!s->audioPath) return std::nullopt;
        const auto samples = AudioFile::readMono(*s->audioPath, int(bench::kDeviceRate));
        if (!samples) return std::nullopt;
        carry.insert(carry.end(), samples->begin(), samples->end());
        size_t k = 0;
        for (; k + kWindow <= carry.size(); k += kWindow) {
            double sum = 0;
            for (size_t i = 0; i < kWindow; ++i) sum += double(carry[k + i]) * carry[k + i];
            out.push_back(float(std::sqrt(sum / kWindow)));
        }
        carry.erase(carry.begin(), carry.begin() + long(k));
    }
    return out;
}

struct Gaps {
    double worst = 0;
    double worstAt = 0;  // seconds of sound before it
    double total = 0;
    int over30 = 0;
    int unmatched = 0;              // silences of the output where the audio has none
    std::vector<Silence> longOnes;  // the ones over 30 ms: where, and their extra length
};

// Each of the output's silences against the audio's own at the same place:
// the drift between the two (resampling, rounding) is followed as they match.
// One of the audio's pauses can show at the output in two parts, a quiet
// sound before it falling under the line in one resampling and not in the
// other: a silence of the output that follows the one matched before it
// within the match's reach is part of that pause, and the pause's extra
// length is that of its parts together.
inline Gaps extraSilence(const std::vector<Silence>& played, const std::vector<Silence>& own) {
    Gaps g;
    struct Pause {
        double at, seconds, own;  // where it starts at the output, its parts' length, the audio's own
    };
    std::vector<Pause> pauses;
    size_t j = 0;
    double drift = 0, matchedAt = -1;
    for (const Silence& p : played) {
        while (j < own.size() && own[j].soundBefore + drift < p.soundBefore - kMatchWithin) ++j;
        if (j < own.size() && std::fabs(own[j].soundBefore + drift - p.soundBefore) <= kMatchWithin) {
            pauses.push_back({p.soundBefore, p.seconds, own[j].seconds});
            drift = p.soundBefore - own[j].soundBefore;
            matchedAt = p.soundBefore;
            ++j;
        } else if (matchedAt >= 0 && p.soundBefore - matchedAt <= kMatchWithin) {
            pauses.back().seconds += p.seconds;
        } else {
            pauses.push_back({p.soundBefore, p.seconds, 0});
            matchedAt = -1;
            ++g.unmatched;
        }
    }
    for (const Pause& pause : pauses) {
        const double extra = pause.seconds - pause.own;
        if (extra <= 0) continue;
        if (extra > g.worst) {
            g.worst = extra;
            g.worstAt = pause.at;
        }
        g.total += extra;
        if (extra > 0.030) {
            ++g.over30;
            g.longOnes.push_back({pause.at, extra});
        }
    }
    return g;
}

}  // namespace bench
