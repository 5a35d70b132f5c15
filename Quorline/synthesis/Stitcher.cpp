/*
 * Works in two passes: stitch first converts the runs and measures their speech, then mixes them
 * with gains that need the level of the whole sentence. Runs that cannot be converted or come out
 * empty drop out before anything is measured. The functions share no state; levels, overlaps and
 * positions live inside the one call, counted in frames of the target format until word times need
 * seconds.
 */
#include "synthesis/Stitcher.h"

#include <cmath>

#include "core/Log.h"
#include "platform/audio/SampleRateConverter.h"
#include "synthesis/RunSynthesizer.h"

namespace Stitcher {

std::optional<AudioFormat> commonFormat(const std::vector<AudioRun>& runs) {
    if (runs.empty()) return std::nullopt;
    double rate = runs.front().buffer.sampleRate();
    for (const AudioRun& r : runs) rate = std::max(rate, r.buffer.sampleRate());
    return AudioFormat{rate, 1};
}

std::optional<PCMBuffer> convert(const PCMBuffer& buffer, const AudioFormat& format) {
    if (buffer.format() == format) return buffer;
    auto out = SampleRateConverter::convert(buffer, format);
    if (!out) {
        Log::write(QStringLiteral("stitcher: conversion failed — %1 ch at %2 Hz cannot become %3 ch at %4 Hz")
                       .arg(buffer.channelCount())
                       .arg(buffer.sampleRate())
                       .arg(format.channels)
                       .arg(format.sampleRate));
    }
    return out;
}

// Measures channel 0 in windows of 10 ms (240 frames at 24000 Hz) and counts only windows louder
// than speechThreshold, so pauses do not pull the level down. The peak is taken over every frame,
// quiet ones included.
Level speechLevel(const PCMBuffer& buffer) {
    const int64_t n = buffer.frameLength();
    if (buffer.channelCount() < 1 || n == 0) return {};
    const float* x = buffer.channel(0);
    // At least one frame, or a rate below 100 Hz would leave the loop standing still.
    const int64_t window = std::max<int64_t>(1, static_cast<int64_t>(buffer.sampleRate() / 100));
    double total = 0;
    int64_t voiced = 0;
    float peak = 0;
    for (int64_t at = 0; at < n; at += window) {
        const int64_t count = std::min(window, n - at);
        double s = 0;
        for (int64_t k = at; k < at + count; ++k) {
            s += static_cast<double>(x[k]) * x[k];
            peak = std::max(peak, std::fabs(x[k]));
        }
        if (std::sqrt(s / count) > speechThreshold) {
            voiced += count;
            total += s;
        }
    }
    const float rms = voiced > 0 ? static_cast<float>(std::sqrt(total / voiced)) : 0.0f;
    return {rms, voiced, peak};
}

float gainToward(float target, const Level& level) {
    // The negated comparisons also catch NaN; a run without speech has rms 0 and keeps its own
    // volume.
    if (!(target > 0) || !(level.rms > 0)) return 1;
    float g = std::clamp(target / level.rms, minGain, maxGain);
    // The ceiling limits a boost but never turns it into a cut. With target 0.2, rms 0.05 and peak
    // 0.7, the ratio 4 is clamped to 2, then lowered to 0.98 / 0.7 = 1.4.
    if (g > 1 && level.peak * g > peakCeiling) g = std::max(peakCeiling / level.peak, 1.0f);
    return g;
}

std::optional<std::pair<PCMBuffer, std::vector<Word>>> stitch(const std::vector<AudioRun>& runs, const AudioFormat& format) {
    struct Prepared {
        PCMBuffer buffer;
        // Points into the caller's runs, which outlive this call.
        const std::vector<Word>* words;
        Level level;
    };
    std::vector<Prepared> kept;
    for (const AudioRun& run : runs) {
        auto converted = convert(run.buffer, format);
        // A skipped run takes its words with it, so no word is left without audio.
        if (!converted || converted->channelCount() < 1 || converted->frameLength() == 0) continue;
        kept.push_back({std::move(*converted), &run.words, {}});
    }
    if (kept.empty() || !format.isValid()) return std::nullopt;

    double weighted = 0, voiced = 0;
    for (Prepared& p : kept) {
        p.level = speechLevel(p.buffer);
        // Energy is weighted by speech frames: 300 frames at 0.1 and 100 at 0.2 give sqrt(7 /
        // 400), about 0.132.
        weighted += static_cast<double>(p.level.rms) * p.level.rms * p.level.frames;
        voiced += p.level.frames;
    }
    const float target = voiced > 0 ? static_cast<float>(std::sqrt(weighted / voiced)) : 0.0f;

    const int64_t fade = static_cast<int64_t>(format.sampleRate * crossfade);
    std::vector<int64_t> overlap(kept.size(), 0);
    int64_t total = 0;
    for (size_t j = 0; j < kept.size(); ++j) {
        // Half of either neighbour at most, so the fade-in and fade-out of one short run never
        // meet.
        if (j > 0)
            overlap[j] = std::min({fade, kept[j].buffer.frameLength() / 2, kept[j - 1].buffer.frameLength() / 2});
        total += kept[j].buffer.frameLength() - overlap[j];
    }
    PCMBuffer out(AudioFormat{format.sampleRate, format.channels}, total);
    float* y = out.channel(0);
    std::vector<Word> words;
    int64_t previousEnd = 0;
    const float halfPi = static_cast<float>(M_PI) / 2;
    for (size_t j = 0; j < kept.size(); ++j) {
        const int64_t f = kept[j].buffer.frameLength();
        const int64_t b = overlap[j];
        const int64_t c = j + 1 < kept.size() ? overlap[j + 1] : 0;
        // Steps back into the previous run's tail, which is why samples are added below, not
        // assigned.
        const int64_t start = previousEnd - b;
        const float gain = gainToward(target, kept[j].level);
        const float* x = kept[j].buffer.channel(0);
        for (int64_t k = 0; k < f; ++k) {
            float factor = gain;
            // Sine here and cosine in the previous tail run over the same frames, and their
            // squares add up to 1. An overlap of 0 never enters its branch, so nothing is divided
            // by zero.
            if (k < b) factor = gain * std::sin(static_cast<float>(k) / b * halfPi);
            else if (k >= f - c) factor = gain * std::cos(static_cast<float>(k - (f - c)) / c * halfPi);
            y[start + k] += factor * x[k];
        }
        const double shift = start / format.sampleRate;
        // A run converted to another rate can come out a fraction of a frame
        // shorter than its words say: they end with its audio at the latest.
        const double length = f / format.sampleRate;
        for (Word w : *kept[j].words) {
            w.start = std::min(w.start, length) + shift;
            w.end = std::min(w.end, length) + shift;
            words.push_back(w);
        }
        previousEnd = start + f;
    }
    return std::make_pair(std::move(out), std::move(words));
}

}  // namespace Stitcher
