/*
 * Makes test tones, stores and loads them as WAV or raw float files, and measures what comes back.
 * The tests feed a tone through a file, a converter or a recorder, then compare the result with a
 * second tone made at the output rate, or measure its audible span or strongest frequency. The
 * functions keep no state between calls, and the samples are floats, nominally within -1 to 1. Raw
 * files carry no header, so the reader has to know the rate and the channel count already.
 */
#pragma once
// Signals, files and measurements shared by the audio tests.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/audio/PCMBuffer.h"

namespace fixtures {

// The sine starts at phase zero whatever the rate, so tones of one frequency line up in time:
// sample 100 at 16 kHz equals sample 300 at 48 kHz. The length is rounded to the nearest sample,
// so 0.5 s at 44100 Hz gives 22050.
inline std::vector<float> tone(double freq, double rate, double seconds, float amplitude = 0.5f) {
    std::vector<float> s(static_cast<size_t>(std::llround(rate * seconds)));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    return s;
}

inline QString writeToneWAV(const QString& path, double freq, double rate, double seconds) {
    AudioFile::writeWAV(path, PCMBuffer::mono(tone(freq, rate, seconds), rate));
    return path;
}

// Raw 32-bit float samples, as SDL's disk driver reads and writes them.
inline std::vector<float> readRaw(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    // The division drops a trailing partial sample: 10 bytes give two floats. Copying bytewise
    // below avoids reading floats from a buffer that may not be aligned for them.
    std::vector<float> out(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::copy_n(bytes.constData(), out.size() * sizeof(float), reinterpret_cast<char*>(out.data()));
    return out;
}

inline void writeRaw(const QString& path, const std::vector<float>& samples) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(float)));
}

// One channel of interleaved frames.
inline std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int c = 0) {
    // An incomplete last frame is dropped: 7 values in 2 channels give 3 frames.
    std::vector<float> out(interleaved.size() / static_cast<size_t>(channels));
    for (size_t f = 0; f < out.size(); ++f) out[f] = interleaved[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    return out;
}

struct Region {
    size_t first = 0;
    size_t end = 0;  // one past the last audible sample
    size_t length() const { return end - first; }
};

inline Region audible(const std::vector<float>& s, float threshold = 1e-3f) {
    Region r;
    auto loud = [&](float v) { return std::fabs(v) > threshold; };
    auto a = std::find_if(s.begin(), s.end(), loud);
    // Silence gives the empty region 0 to 0, so its length is 0.
    if (a == s.end()) return r;
    auto b = std::find_if(s.rbegin(), s.rend(), loud);
    r.first = static_cast<size_t>(a - s.begin());
    // The reverse search counts the quiet samples at the tail. For {0, 0.5, 0.5, 0} first is 1,
    // one sample is quiet at the end, and end is 4 - 1 = 3.
    r.end = s.size() - static_cast<size_t>(b - s.rbegin());
    return r;
}

// The strongest frequency between lo and hi Hz in samples [from, from + n).
inline double dominantFrequency(const std::vector<float>& s, double rate, size_t from, size_t n,
                                double lo = 50, double hi = 4000) {
    // Cuts the window to the samples there are. A start beyond the end leaves n at 0, so power
    // never indexes the vector.
    n = std::min(n, s.size() - std::min(from, s.size()));
    // Correlates the window with a cosine and a sine at f. Summing the two squares makes the
    // result independent of the tone's phase.
    auto power = [&](double f) {
        double re = 0, im = 0;
        const double w = 2 * std::numbers::pi * f / rate;
        for (size_t i = 0; i < n; ++i) {
            re += s[from + i] * std::cos(w * static_cast<double>(i));
            im += s[from + i] * std::sin(w * static_cast<double>(i));
        }
        return re * re + im * im;
    };
    auto best = [&](double a, double b, double step) {
        // Starting below zero lets the first candidate win even with no power at all; on a tie the
        // lower frequency stays.
        double bestF = a, bestP = -1;
        for (double f = a; f <= b; f += step) {
            const double p = power(f);
            if (p > bestP) bestP = p, bestF = f;
        }
        return bestF;
    };
    // A pass in 10 Hz steps finds the neighbourhood and a second in 0.5 Hz steps refines it, which
    // saves scanning the whole range finely. The answer can therefore lie up to 10 Hz outside lo
    // and hi.
    const double coarse = best(lo, hi, 10);
    return best(coarse - 10, coarse + 10, 0.5);
}

}  // namespace fixtures
