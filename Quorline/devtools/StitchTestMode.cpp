// --stitch-test: the stitcher on synthetic runs of known length and word
// times: the common format, the joined length and word times, level
// matching, the crossfade at a join, the gain rule and resampling.
#include <cmath>
#include <cstdio>

#include "devtools/ModeOutput.h"
#include "shell/app/DevModes.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Stitcher.h"

namespace {

// Feeds generated sine runs through the stitcher and compares the results with figures worked out
// by hand. The tones have exact lengths, and their smoothness makes a jump at a join measurable.
// Checks prints one line per comparison and counts the failures, so one run can report several.
// Only a missing common format or a failed first stitch ends the test early, because the later
// checks need their results. The exit status is 1 for any failure and 0 otherwise.
PCMBuffer tone(double seconds, double rate, double amplitude = 0.5) {
    // Rounded, not cut, so a product just under a whole number doesn't lose a sample: 1.5 s at
    // 24000 gives 36000.
    std::vector<float> samples(static_cast<size_t>(std::llround(seconds * rate)));
    // The phase moves 0.05 radians per sample whatever the rate, so neighbouring samples differ by
    // at most 0.05 * amplitude, or 0.025 at the default.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(std::sin(0.05 * double(i)) * amplitude);
    return PCMBuffer::mono(std::move(samples), rate);
}

// Start and end are seconds from the beginning of the word's own run, not of the joined audio.
Word word(int location, int length, double start, double end) { return Word{{location, length}, start, end}; }

// The pattern must take exactly one double; text beyond 127 bytes is cut.
QString format(const char* pattern, double value) {
    char buf[128];
    std::snprintf(buf, sizeof buf, pattern, value);
    return QString::fromUtf8(buf);
}

// The sum is divided by the length of the window asked for, so the window should lie inside the
// buffer. The lower limit of 1 avoids dividing by zero for an empty window.
double rms(const PCMBuffer& b, double from, double to) {
    const auto first = static_cast<int64_t>(from * b.sampleRate()), last = static_cast<int64_t>(to * b.sampleRate());
    double sum = 0;
    for (int64_t i = first; i < last && i < b.frameLength(); ++i) sum += double(b.channel(0)[i]) * b.channel(0)[i];
    return std::sqrt(sum / double(std::max<int64_t>(1, last - first)));
}

class Checks {
public:
    void check(const QString& name, bool ok, const QString& detail) {
        if (ok) {
            ModeOutput::line("  ok   " + name);
        } else {
            ++failures;
            ModeOutput::line("  FAIL " + name + " " + detail);
        }
    }
    int failures = 0;
};

}  // namespace

QL_DEV_MODE(stitchTest, "--stitch-test") {
    Checks c;
    // The middle run has another rate, so joining needs resampling as well as shifted word times.
    const std::vector<AudioRun> runs = {
        {tone(1.0, 24000), {word(0, 4, 0.0, 0.4), word(5, 3, 0.5, 0.9)}},
        {tone(2.0, 22050), {word(9, 6, 0.0, 0.9), word(16, 4, 1.0, 1.9)}},
        {tone(1.5, 24000), {word(21, 5, 0.25, 1.4)}},
    };
    const std::optional<AudioFormat> common = Stitcher::commonFormat(runs);
    if (!common) {
        ModeOutput::line(QStringLiteral("  FAIL no common format"));
        return 1;
    }
    c.check("stitches into the highest rate present", common->sampleRate == 24000,
            "got " + QString::number(common->sampleRate));
    const auto joined = Stitcher::stitch(runs, *common);
    if (!joined) {
        ModeOutput::line(QStringLiteral("  FAIL stitch returned nil"));
        return 1;  // the failures so far plus this one: never none
    }
    const auto& [audio, words] = *joined;
    const double length = audio.duration();
    char detail[128];
    // The runs add up to 1.0 + 2.0 + 1.5 = 4.5 s, and two joins overlapping by 0.02 s each leave
    // 4.46.
    std::snprintf(detail, sizeof detail, "got %.3fs, want %.3fs", length, 4.46);
    c.check("total duration equals the sum of the runs, less the crossfades", std::abs(length - 4.46) < 0.005,
            QString::fromUtf8(detail));
    c.check("every word survives", words.size() == 5, "got " + QString::number(words.size()));
    // The second run starts at 1.0 - 0.02 = 0.98 and the third at 0.98 + 2.0 - 0.02 = 2.96, which
    // puts its word, 0.25 s in, at 3.21. These literals assume a 0.02 s crossfade and must change
    // with it.
    const double expected[] = {0.0, 0.5, 0.98, 1.98, 3.21};
    // The second bound keeps a short word list from being read past its end; the count check has
    // already reported it.
    for (size_t j = 0; j < 5 && j < words.size(); ++j) {
        char name[64];
        std::snprintf(name, sizeof name, "word %d at %.2fs", int(j), expected[j]);
        c.check(QString::fromUtf8(name), std::abs(words[j].start - expected[j]) < 0.02,
                format("got %.3fs", words[j].start));
    }
    bool monotonic = true, ordered = true;
    for (size_t j = 0; j < words.size(); ++j) {
        // Equal times pass here and in the test below; only a step backwards fails.
        if (j > 0 && words[j].start < words[j - 1].start) monotonic = false;
        if (words[j].start > words[j].end) ordered = false;
    }
    c.check("word times are monotonic", monotonic, {});
    c.check("word end always follows its start", ordered, {});
    float peak = 0;
    for (int64_t i = 0; i < audio.frameLength(); ++i) peak = std::max(peak, std::abs(audio.channel(0)[i]));
    c.check("output is audio, not silence", peak > 0.1f, format("peak %.3f", peak));

    // Amplitudes of 0.4 and 0.2 are about 6 dB apart before matching, far outside the 0.5 dB
    // allowed afterwards.
    const auto levelled = Stitcher::stitch({{tone(1.0, 24000, 0.4), {}}, {tone(1.0, 24000, 0.2), {}}}, *common);
    if (!levelled) {
        c.check(QStringLiteral("level-matched stitch"), false, QStringLiteral("returned nil"));
    } else {
        const PCMBuffer& l = levelled->first;
        // The windows stay 0.1 s or more inside their runs' outer parts and clear of the overlap
        // at 0.98 to 1.0 s, so neither mixes the two tones.
        const double apart = 20 * std::log10(rms(l, 0.1, 0.9) / rms(l, 1.1, 1.9));
        c.check("runs are matched in level", std::abs(apart) <= 0.5, format("%.2f dB apart", apart));
        const auto join = static_cast<int64_t>(0.98 * l.sampleRate());
        const auto fade = static_cast<int64_t>(Stitcher::crossfade * l.sampleRate());
        double step = 0;
        // Searches the overlap and 200 samples on either side. Starting at 1 or later keeps i - 1
        // valid. At amplitude 0.4 the tone itself moves at most 0.02 per sample, which leaves room
        // below the 0.05 limit.
        for (int64_t i = std::max<int64_t>(1, join - 200); i < join + fade + 200 && i < l.frameLength(); ++i)
            step = std::max(step, double(std::abs(l.channel(0)[i] - l.channel(0)[i - 1])));
        c.check("the join crossfades rather than steps", step < 0.05, format("largest step %.3f", step));
    }

    // With a level of zero there is nothing to scale from, so the expected gain is exactly 1.
    const float silent = Stitcher::gainToward(0.1f, Stitcher::Level{0, 0, 0});
    c.check("a silent run keeps unity gain", silent == 1.0f, format("got %.3f", silent));
    // Going from 0.05 to 0.1 would take a gain of 2 and push a 0.9 peak to 1.8. The gain must
    // therefore stop at the peak ceiling, yet not fall below 1.
    const Stitcher::Level quietPeaky{0.05f, 24000, 0.9f};
    const float g = Stitcher::gainToward(0.1f, quietPeaky);
    c.check("gain never clips", g >= 1.0f && quietPeaky.peak * g <= Stitcher::peakCeiling + 1e-6f,
            format("got %.3f", g));

    const std::optional<PCMBuffer> converted = Stitcher::convert(tone(1.0, 22050), *common);
    // A failed conversion counts as 0 s, so it fails the check below instead of being
    // dereferenced.
    const double seconds = converted ? converted->duration() : 0;
    c.check("resampling preserves duration", std::abs(seconds - 1.0) < 0.02, format("got %.3fs", seconds));

    ModeOutput::line(QString());
    ModeOutput::line(c.failures ? QString::number(c.failures) + " checks FAILED" : QStringLiteral("stitcher ok"));
    return c.failures ? 1 : 0;
}
