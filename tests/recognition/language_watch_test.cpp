// The switch watch reads a held take's last two seconds every half second:
// a pass is worth its time on the shared recogniser only when speech went
// on after the last one.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "recognition/LanguageSwitch.h"

namespace {

constexpr int rate = 16000;
using Spans = std::vector<std::pair<double, double>>;

// A tone standing for speech over each span (seconds), room tone elsewhere.
std::vector<float> speechIn(const Spans& spans) {
    std::vector<float> samples(4 * rate);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double level = 0.0005;
        for (const auto& [from, to] : spans)
            if (t >= from && t < to) level = 0.3;
        samples[i] = static_cast<float>(level * std::sin(2 * M_PI * 220 * t));
    }
    return samples;
}

}  // namespace

TEST(LanguageWatch, APassRunsOnlyWhenSpeechWentOnAfterTheLastOne) {
    struct Case {
        const char* what;
        Spans speech;
        double after, end;  // the last pass's end and this one's, seconds
        bool runs;
    };
    const std::vector<Case> cases = {
        {"the first pass, over speech", {{0.2, 3.0}}, 0.0, 1.5, true},
        {"the first pass, over quiet", {{2.0, 3.0}}, 0.0, 1.5, false},
        {"speech all through the half second", {{0.2, 3.0}}, 2.0, 2.5, true},
        {"speech that stopped a tenth of a second after the last pass", {{0.2, 2.1}}, 2.0, 2.5, false},
        {"speech that stopped 0.4 s after it", {{0.2, 2.4}}, 2.0, 2.5, true},
        {"a word begun late in the half second", {{0.2, 1.9}, {2.3, 2.5}}, 2.0, 2.5, true},
        {"nothing but quiet since", {{0.2, 1.9}}, 2.0, 2.5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageSwitch::hasNewSpeech(static_cast<int>(c.after * rate), static_cast<int>(c.end * rate),
                                               speechIn(c.speech)),
                  c.runs)
            << c.what;
}

// A detection pass due in a pause waits for the speech to go on; one due in
// the gap between two words, or over speech, runs.
TEST(LanguageWatch, ATakeEndsInAPauseOnlyAfterAFewTenthsOfQuiet) {
    struct Case {
        const char* what;
        Spans speech;
        double length;  // seconds of the take heard so far
        bool paused;
    };
    const std::vector<Case> cases = {
        {"speech to the end", {{0.2, 3.0}}, 3.0, false},
        {"a tenth of a second after the last word", {{0.2, 2.9}}, 3.0, false},
        {"half a second after it", {{0.2, 2.5}}, 3.0, true},
    };
    for (const Case& c : cases) {
        auto samples = speechIn(c.speech);
        samples.resize(static_cast<size_t>(c.length * rate));
        EXPECT_EQ(LanguageSwitch::endsInPause(samples), c.paused) << c.what;
    }
}
