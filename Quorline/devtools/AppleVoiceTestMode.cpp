// --applevoice-test [voice] [text]: renders one text with one system voice at
// five speeds, each once ended by the synthesiser's end buffer and once by its
// finish callback alone, and checks that both give the same audio and usable
// word marks.
#include <QProcessEnvironment>
#include <memory>
#include <mutex>

#include "core/Constants.h"
#include "devtools/ModeOutput.h"
#include "platform/queues/RunLoop.h"
#include "selfcheck/Describe.h"
#include "shell/app/DevModes.h"
#include "synthesis/AppleVoice.h"
#include "synthesis/VoiceCatalog.h"

using ModeOutput::line;

namespace {

// The two endings of one rendering may differ by this many frames. The
// system voices here carry state from one utterance into the next, so two
// renderings of one text differ by up to about 10 ms of audio however they
// end; a buffer cut or lost at the end is far longer than this 20 ms.
constexpr int64_t appleVoiceLengthToleranceFrames = 441;
constexpr double kSpeeds[] = {1.0, 1.2, 1.25, 1.5, 2.0};
constexpr double kRenderLimit = 30;
constexpr double kLateWait = 0.5;  // for buffers that arrive after the completion

const char* const kPartVoice = "com.apple.voice.compact.ko-KR.Yuna";
const char* const kDefaultText = "임대료는 금요일까지 내야 합니다.";

struct Rendering {
    std::optional<AppleVoice::Result> result;
    int64_t late = 0;
    const SpokenAudio* audio() const { return result ? std::get_if<SpokenAudio>(&*result) : nullptr; }
};

Rendering once(const QString& text, const QString& voice, double speed, AppleVoice::EndSignalTest end) {
    struct Slot {
        std::mutex lock;
        std::optional<AppleVoice::Result> result;
    };
    auto slot = std::make_shared<Slot>();
    const int64_t noted = AppleVoice::framesAfterCompletion();
    AppleVoice::speak(text, voice, speed, end, [slot](AppleVoice::Result r) {
        std::lock_guard<std::mutex> hold(slot->lock);
        slot->result = std::move(r);
    });
    const auto arrived = [slot] {
        std::lock_guard<std::mutex> hold(slot->lock);
        return slot->result.has_value();
    };
    RunLoop::spinUntil(arrived, kRenderLimit, 0.02);
    RunLoop::spin(kLateWait);
    Rendering r;
    {
        std::lock_guard<std::mutex> hold(slot->lock);
        r.result = slot->result;
    }
    r.late = AppleVoice::framesAfterCompletion() - noted;
    return r;
}

// The end-signal variant the didFinish renderings use, and its description.
std::pair<AppleVoice::EndSignalTest, QString> variant() {
    std::map<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys()) environment[key] = system.value(key);
    switch (AppleVoice::endSignalTest(environment, kIsReleaseVariant())) {
    case AppleVoice::EndSignalTest::deliverLate:
        return {AppleVoice::EndSignalTest::deliverLate,
                QStringLiteral("end:   didFinish alone, buffers delivered after it (QUORLINE_TEST_IGNORE_EOB=late)")};
    case AppleVoice::EndSignalTest::deliverLateSlow:
        return {AppleVoice::EndSignalTest::deliverLateSlow,
                QString::asprintf("end:   didFinish alone, buffers delivered %.0f ms after it "
                                  "(QUORLINE_TEST_IGNORE_EOB=late-slow)",
                                  AppleVoice::slowDeliveryHold * 1000)};
    default:
        return {AppleVoice::EndSignalTest::ignoreEndBuffer,
                QStringLiteral("end:   didFinish alone, as on macOS 14 (QUORLINE_TEST_IGNORE_EOB=1, or nothing)")};
    }
}

int runAppleVoiceTest(const QString& voice, const QString& text) {
    line("voice: " + voice);
    line("text:  " + text);
    const auto [end, description] = variant();
    line(description);
    line(QStringLiteral("       each against the same run ended by the end buffer, as on macOS 26"));
    line(QString());

    int failures = 0;
    std::optional<double> base;
    for (double speed : kSpeeds) {
        const QString head = "speed " + Describe::number(speed) + ", ";
        const Rendering byBuffer = once(text, voice, speed, AppleVoice::EndSignalTest::off);
        const Rendering byFinish = once(text, voice, speed, end);
        const std::pair<const char*, const Rendering*> both[] = {{"end buffer", &byBuffer}, {"didFinish", &byFinish}};
        for (const auto& [label, r] : both) {
            if (!r->result) {
                ++failures;
                line("  FAIL " + head + label + ": timed out with no callback");
            } else if (const auto* error = std::get_if<AppleVoiceError>(&*r->result)) {
                ++failures;
                line("  FAIL " + head + label + ": " + error->errorDescription());
            }
        }
        for (const auto& [label, r] : both)
            if (r->late > 0) {
                ++failures;
                line("       FAIL " + head + label + ": " + QString::number(r->late) +
                     " frames arrived after completion");
            }
        const SpokenAudio* reference = byBuffer.audio();
        const SpokenAudio* audio = byFinish.audio();
        if (!reference || !audio) continue;

        if (speed == 1.0) base = reference->duration();
        const double duration = audio->duration();
        bool monotonic = true, inRange = true;
        for (size_t k = 0; k < audio->words.size(); ++k) {
            if (k > 0 && audio->words[k].start < audio->words[k - 1].start) monotonic = false;
            if (audio->words[k].start > duration) inRange = false;
        }
        const double lastWord = audio->words.empty() ? duration : duration - audio->words.back().start;
        const int64_t difference = audio->buffer.frameLength() - reference->buffer.frameLength();
        const double measured = base && reference->duration() > 0 ? *base / reference->duration() : 0;
        line(QString::asprintf(
            "  speed %.2f  %.2fs  %2d words  rate=%.3f  monotonic=%s  in-range=%s  measured=%.2fx  "
            "last word %.0f ms  didFinish %+d frames",
            speed, duration, int(audio->words.size()), double(AppleVoice::rate(speed)), monotonic ? "yes" : "NO",
            inRange ? "yes" : "NO", measured, lastWord * 1000, int(difference)));
        if (std::abs(difference) > appleVoiceLengthToleranceFrames) {
            ++failures;
            const double rate = reference->buffer.sampleRate();
            line(
                QString::asprintf("       FAIL: ended by didFinish the run is %+d frames (%+.1f ms) against the end "
                                  "buffer's %.3fs \u2014 audio was cut or lost",
                                  int(difference), rate > 0 ? difference * 1000.0 / rate : 0.0, reference->duration()));
        }
        if (!monotonic || !inRange) {
            ++failures;
            line(QStringLiteral("       FAIL: word timings are not usable for highlighting"));
        }
        if (audio->words.empty()) {
            ++failures;
            line(QStringLiteral("       FAIL: no word marks \u2014 word-level highlighting impossible"));
        }
    }
    line(QString());
    line(failures ? QString::number(failures) + " checks FAILED" : QStringLiteral("apple voice ok"));
    return failures;
}

}  // namespace

QL_DEV_MODE(appleVoiceTest, "--applevoice-test") {
    // The default names a voice of another system; here the installed voice
    // of the same language stands in for it.
    const QString voice =
        DevModes::optionalValue(arguments, flagIndex + 1)
            .value_or(
                ProviderRegistry::bestAppleVoice(QStringLiteral("ko-KR")).value_or(QString::fromUtf8(kPartVoice)));
    const QString text = DevModes::optionalValue(arguments, flagIndex + 2).value_or(QString::fromUtf8(kDefaultText));
    return runAppleVoiceTest(voice, text) ? 1 : 0;
}
