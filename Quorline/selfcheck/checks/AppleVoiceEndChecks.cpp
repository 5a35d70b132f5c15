/*
 * Checks how AppleVoice ends a run once the synthesiser has reported its finish: how long it keeps
 * draining for late buffers, and what the test switch changes. The rules are first tried as plain
 * functions, endSignalTest and keepsDraining, with values passed in. After that, run drives a
 * voice by hand, feeding buffers before or after the finish, and measures the outcome with a real
 * thread and clock, so these checks take real time.
 */
#include <algorithm>
#include <limits>
#include <chrono>
#include <thread>

#include "selfcheck/UnitTests.h"
#include "synthesis/AppleVoice.h"

namespace {

struct Rendered {
    // Empty when the run ended without audio.
    std::optional<int64_t> frames;
    double seconds = 0;
};

// Arrivals are seconds relative to the finish callback; negative ones come before it.
Rendered run(const std::vector<double>& arrivals) {
    const double rate = 22050;
    // 2205 frames at 22050 Hz last 0.1 s, so the frame count tells how many buffers were kept:
    // 6615 means three.
    auto tenth = [&] { return SynthesizedBuffer::floatMono(std::vector<float>(2205, 0.1f), rate); };
    const SpokenAudioWait result;
    auto voice = AppleVoice::byHand(result.completion());
    std::vector<double> later;
    for (double a : arrivals) {
        // Early buffers are fed at once, before finishSynthesis below; only the sign matters, so
        // -1.0 does not wait a second.
        if (a < 0) voice->feed(tenth());
        else later.push_back(a);
    }
    // Taken just before the finish, so the measured time includes the whole drain.
    const auto start = std::chrono::steady_clock::now();
    voice->finishSynthesis();
    if (!later.empty()) {
        const double first = *std::min_element(later.begin(), later.end());
        std::thread([voice, first, count = later.size(), tenth] {
            std::this_thread::sleep_for(std::chrono::duration<double>(first));
            for (size_t i = 0; i < count; ++i) voice->feed(tenth());
        }).detach();
    }
    Rendered out;
    if (auto audio = result.wait(5)) out.frames = audio->buffer.frameLength();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

QString got(const Rendered& r) {
    return "got " + (r.frames ? QString::number(*r.frames) : QStringLiteral("no audio"));
}
QString timing(const Rendered& r) {
    return got(r) + " after " + QString::number(static_cast<long long>(r.seconds * 1000)) + " ms";
}

}  // namespace

QL_CHECK_GROUP(appleVoiceEnd) {
    using UnitTests::check;
    using Test = AppleVoice::EndSignalTest;
    // The switch is passed in as a map and the release variant as a flag, so both variants are
    // checked in one build without touching the process's environment.
    const std::map<QString, QString> none, one{{"QUORLINE_TEST_IGNORE_EOB", "1"}},
        late{{"QUORLINE_TEST_IGNORE_EOB", "late"}}, lateSlow{{"QUORLINE_TEST_IGNORE_EOB", "late-slow"}};
    check("end-buffer test switch off by default", AppleVoice::endSignalTest(none, false) == Test::off);
    check("end-buffer test switch on in a dev build", AppleVoice::endSignalTest(one, false) == Test::ignoreEndBuffer);
    check("late-delivery test switch in a dev build", AppleVoice::endSignalTest(late, false) == Test::deliverLate);
    check("end-buffer test switch inert in the release build",
          AppleVoice::endSignalTest(one, true) == Test::off && AppleVoice::endSignalTest(late, true) == Test::off);
    const double grace = AppleVoice::drainGrace, limit = AppleVoice::drainLimit;
    check("the drain after didFinish is short, and bounded", 0.03 <= grace && grace <= 0.2 && grace < limit && limit <= 5);
    check("slow late-delivery test switch in a dev build, inert in the release build",
          AppleVoice::endSignalTest(lateSlow, false) == Test::deliverLateSlow &&
              AppleVoice::endSignalTest(lateSlow, true) == Test::off);
    // A hold shorter than the grace would not show that the drain outlasts it before the first
    // audio; one beyond the limit would come after the drain had ended.
    check("the slow late delivery lands after the drain's grace, inside its limit",
          grace < AppleVoice::slowDeliveryHold && AppleVoice::slowDeliveryHold < limit);
    // Stands for "no buffer has come yet": however long the quiet, it must not end the drain
    // before the first audio.
    const double longQuiet = std::numeric_limits<double>::infinity();
    check("no audio yet: the drain keeps waiting", AppleVoice::keepsDraining(false, longQuiet, 0.06));
    // After 0.5 s the drain goes on, because the last buffer came only 0.01 s ago: quiet counts
    // from the latest buffer, not from the finish.
    check("audio, still arriving: the drain keeps waiting", AppleVoice::keepsDraining(true, 0.01, 0.5));
    check("audio, then quiet: the drain ends", !AppleVoice::keepsDraining(true, 0.06, 0.06));
    // Reaching the limit exactly already ends it, even with a buffer that has just arrived.
    check("the drain ends at its limit, whatever has come",
          !AppleVoice::keepsDraining(false, longQuiet, limit) && !AppleVoice::keepsDraining(true, 0, limit));

    const Rendered first = run({0.12});
    check("a first buffer 120 ms after didFinish is kept", first.frames == 2205, [&] { return timing(first); });
    const Rendered trickle = run({0.12, 0.14, 0.16});
    check("buffers trickling in after didFinish are all kept", trickle.frames == 6615, [&] { return got(trickle); });
    // The time bound shows that the run ended on quiet after its audio and did not sit out the
    // limit.
    const Rendered before = run({-1.0});
    check("buffers all in before didFinish end the run at once", before.frames == 2205 && before.seconds < 0.5,
          [&] { return timing(before); });
    // Staying under 4 s shows that the drain's own limit ended the run, before the bound of 5
    // passed to result.wait. The lower bound allows 0.1 s of timing slack.
    const Rendered nothing = run({});
    check("a voice that produces nothing fails, after the drain's limit",
          !nothing.frames && limit - 0.1 <= nothing.seconds && nothing.seconds < 4, [&] { return timing(nothing); });
}
