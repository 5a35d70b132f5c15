// Developer modes that check the dictation input path piece by piece: the
// recorder across input changes, the live edit plan and the live-typing
// switch's migration, and scripted voice-key gestures through the real
// controller.
#include <QRandomGenerator>
#include <map>

#include "core/PrefsStore.h"
#include "devtools/ModeOutput.h"
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "dictation/LiveTyper.h"
#include "dictation/TextCharacters.h"
#include "platform/audio/PlatformError.h"
#include "platform/queues/RunLoop.h"
#include "recognition/AudioRecorder.h"
#include "shell/app/DevModes.h"
#include "synthesis/Supervisor.h"

using ModeOutput::debugForm;
using ModeOutput::line;

namespace {

// Three checks of the dictation input path, each a mode of its own. The first compares growing
// sample counts to see that recording survives input changes. The second tests edit plans on
// random strings by replaying them, then decodes small JSON settings to check how the live-typing
// switch is migrated. The third plays timed presses and releases into a controller and prints
// which callbacks answered. The first two give a verdict through the exit code; the gesture mode
// only reports what happened.
QString yes(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Settings that fail to decode also count as off, so a case that expects false cannot tell the two
// apart.
bool liveTypingOf(const QString& json) {
    const auto prefs = Prefs::decode(json.toUtf8());
    return prefs && prefs->liveTyping;
}

}  // namespace

QL_DEV_MODE(micRestartTest, "--mic-restart-test") {
    auto recorder = AudioRecorder::make();
    try {
        recorder->start();
    } catch (const PlatformError& e) {
        line(QStringLiteral("FAIL: could not start — ") + e.localizedDescription());
        return 1;
    }
    RunLoop::spin(0.7);
    // peek reads the count while recording goes on; stop gives the final one.
    const size_t a = recorder->peek().size();
    recorder->simulateInputChange();
    RunLoop::spin(0.7);
    const size_t b = recorder->peek().size();
    recorder->simulateInputChange();
    RunLoop::spin(0.7);
    const size_t total = recorder->stop().size();
    line(QString::asprintf("before change: %.2fs, after first restart: %.2fs, total: %.2fs", a / 16000.0, b / 16000.0,
                           total / 16000.0));
    // Each later stretch must add more than 4000 samples, which is 0.25 s at 16000 per second. The
    // stretches last 0.7 s, or about 11200 samples, which leaves room for the time a restart
    // takes.
    if (a == 0 || b <= a + 4000 || total <= b + 4000) {
        line(QStringLiteral("FAIL: audio stopped after a restart"));
        return 1;
    }
    line(QStringLiteral("PASS: audio kept flowing across both restarts"));
    return 0;
}

QL_DEV_MODE(livePlanTest, "--live-plan-test") {
    // A small alphabet makes repeated characters common, so many edits have several possible
    // alignments. Spaces, punctuation and Hangul are mixed in on purpose.
    const QStringList alphabet = TextCharacters::split(QStringLiteral("ab c,.한국어 세입자차"));
    // The global generator is not seeded here, so runs differ. A failing pair has to be taken from
    // the printed line, as its number alone will not bring it back.
    QRandomGenerator& random = *QRandomGenerator::global();
    auto pick = [&] { return alphabet[int(random.bounded(alphabet.size()))]; };
    int failures = 0;
    for (int n = 0; n < 20000; ++n) {
        QStringList old;
        // Lengths run from 0 to 30, so the empty string is covered too.
        for (int i = int(random.bounded(31)); i > 0; --i) old << pick();
        QStringList next = old;
        // Zero to four edits; with zero the two strings are equal and the plan must leave the text
        // as it is.
        for (int e = int(random.bounded(5)); e > 0; --e) {
            switch (random.bounded(3)) {
            case 0:
                if (!next.isEmpty()) next.removeAt(random.bounded(next.size()));
                break;
            // The bound is one more than the size, so a character can also go in at the very end,
            // and an empty list is valid. Removing and replacing need the empty check instead.
            case 1: next.insert(random.bounded(next.size() + 1), pick()); break;
            default:
                if (!next.isEmpty()) next[random.bounded(next.size())] = pick();
            }
        }
        const QString from = old.join(QString()), to = next.join(QString());
        const auto ops = LiveTyper::plan(from, to);
        // A plan is judged by its effect, not its form: any operations that turn the old text into
        // the new one pass.
        if (LiveTyper::simulate(ops, from) == to) continue;
        // Every failure is counted, but only the first five are printed.
        if (++failures <= 5)
            line(QStringLiteral("FAIL #%1: ").arg(n) + debugForm(from) + QStringLiteral(" → ") + debugForm(to) + ": " +
                 LiveTyper::describe(ops));
    }
    // Printed for reading only; it has no part in the verdict. The two sentences differ by one
    // corrected syllable and one added comma.
    line(QStringLiteral("sample: ") +
         LiveTyper::describe(LiveTyper::plan(
             QStringLiteral("내일 오전에 세입차랑 통화해서 보일러 수리 일정 잡고 견적서 받으면 바로 보내주세요."),
             QStringLiteral("내일 오전에 세입자랑 통화해서 보일러 수리 일정 잡고, 견적서 받으면 바로 보내주세요."))));
    line(QStringLiteral("20000 random edits: %1 failures").arg(failures));

    const QString ko = R"({"code":"ko-KR","provider":"supertonic","voice":"F1"})";
    const QString us = R"({"code":"en-US","provider":"kokoro","voice":"bf_emma"})";
    const QString gb = R"({"code":"en-GB","provider":"kokoro","voice":"bf_emma"})";
    const QString oldMulti = R"({"liveTyping":true,"languages":[)" + ko + ',' + us + "]}";
    bool reloaded = false;
    if (auto migrated = Prefs::decode(oldMulti.toUtf8())) {
        // Stands for a user who turns the switch back on after the migration. Saving must carry
        // the mark that it was done, or the next load would turn the switch off again.
        migrated->liveTyping = true;
        if (const auto saved = migrated->encode()) reloaded = liveTypingOf(QString::fromUtf8(*saved));
    }
    // Each case holds a label, the decoded value and the expected one. Unmarked settings lose the
    // switch when they hold two different languages; en-US with en-GB keeps it, and so does a file
    // already marked as migrated.
    const std::vector<std::tuple<QString, bool, bool>> cases = {
        {"old multi on", liveTypingOf(oldMulti), false},
        {"old single on", liveTypingOf(R"({"liveTyping":true,"languages":[)" + ko + "]}"), true},
        {"old en-US + en-GB on", liveTypingOf(R"({"liveTyping":true,"languages":[)" + us + ',' + gb + "]}"), true},
        {"new multi on",
         liveTypingOf(R"({"liveTyping":true,"liveTypingMigrated":true,"languages":[)" + ko + ',' + us + "]}"), true},
        {"migrated, saved, reloaded", reloaded, true},
    };
    bool migrations = true;
    for (const auto& [label, got, want] : cases) {
        if (got == want) continue;
        migrations = false;
        line(QStringLiteral("migration: ") + label + QStringLiteral(" → ") + yes(got) + QStringLiteral(", want ") +
             yes(want) + QStringLiteral(" FAIL"));
    }
    line(QStringLiteral("migration: 5 cases → ") + (migrations ? QStringLiteral("ok") : QStringLiteral("FAIL")));

    const bool fresh = Prefs().liveTyping;
    const bool oldConfig = liveTypingOf(R"({"voice":"bf_emma","halo":true})");
    const bool turnedOff = liveTypingOf(R"({"liveTyping":false})");
    const bool turnedOn = liveTypingOf(R"({"liveTyping":true})");
    const auto encoded = Prefs().encode();
    const bool roundTrip = encoded && liveTypingOf(QString::fromUtf8(*encoded));
    // Off is the expected default, so a good run prints false for new install, old config and
    // round trip. The turned-on case counts here but is not printed.
    const bool toggles = !fresh && !oldConfig && !turnedOff && turnedOn && !roundTrip && migrations;
    line(QStringLiteral("toggle: new install ") + yes(fresh) + QStringLiteral(", old config ") + yes(oldConfig) +
         QStringLiteral(", turned off stays ") + yes(!turnedOff) + QStringLiteral(", round trip ") + yes(roundTrip) +
         QStringLiteral(" → ") + (toggles ? QStringLiteral("ok") : QStringLiteral("FAIL")));
    return toggles && failures == 0 ? 0 : 1;
}

QL_DEV_MODE(gestureSim, "--gesture-sim") {
    const QString script = DevModes::optionalValue(arguments, flagIndex + 1).value_or(QStringLiteral("double-tap"));
    // Each step: press or release of the voice key, then a pause in seconds.
    using Steps = std::vector<std::pair<VoiceKeyEvent, double>>;
    const VoiceKeyEvent press = VoiceKeyEvent::press, release = VoiceKeyEvent::release;
    // The number after an event is the pause that follows it: 0.9 s after a press is how long the
    // key is down, and 0.4 s after a release is the quiet time.
    const Steps hold{{press, 0.9}, {release, 0.4}};
    // Quick taps are 0.12 s apart and slow ones 0.6 s, so the fast and slow scripts differ only in
    // whether the taps should count as one gesture.
    const std::map<QString, Steps> scripts = {
        {"hold", hold},
        {"toggle", hold},
        {"single-tap", {{press, 0.08}, {release, 0.6}}},
        {"double-tap", {{press, 0.08}, {release, 0.12}, {press, 0.08}, {release, 0.4}}},
        {"slow-double", {{press, 0.08}, {release, 0.6}, {press, 0.08}, {release, 0.4}}},
        {"triple-tap", {{press, 0.08}, {release, 0.12}, {press, 0.08}, {release, 0.12}, {press, 0.08}, {release, 0.4}}},
        {"slow-triple", {{press, 0.08}, {release, 0.12}, {press, 0.08}, {release, 0.6}, {press, 0.08}, {release, 0.4}}},
    };
    const auto found = scripts.find(script);
    // Checked before a controller exists, so a mistyped name leaves with 2 and starts nothing.
    if (found == scripts.end()) {
        line(QStringLiteral("unknown script"));
        return 2;
    }
    Prefs prefs = PrefsStore::load();
    // The script decides these two settings, whatever the user has stored; otherwise the same
    // script could give different outcomes.
    prefs.toggleDictation = script == QLatin1String("toggle");
    prefs.separateShortcuts = false;
    HistoryStore history(QStringLiteral("gestureSimHistory"), 20, nullptr);
    DictationController controller(history, Supervisor::shared().whisper());
    controller.prefs = [prefs] { return prefs; };
    controller.gestureLogging = true;
    QStringList events;
    controller.onActive = [&](bool on) {
        events << (on ? QStringLiteral("TAKE STARTED") : QStringLiteral("TAKE ENDED"));
        line(QStringLiteral("  → take active: ") + yes(on));
    };
    controller.onRead = [&] {
        events << QStringLiteral("READ");
        line(QStringLiteral("  → read"));
    };
    // Recorded for any triple-tap message, even one that comes without a language, so REDO shows
    // that the gesture was recognised and not that a redo ran.
    controller.onTripleTap = [&](const QString& message, const std::optional<QString>&) {
        events << QStringLiteral("REDO");
        line(QStringLiteral("  → ") + message);
    };
    controller.onError = [](const QString& message) { line(QStringLiteral("  → error: ") + message); };
    line(QStringLiteral("script: ") + script);
    auto play = [&](const Steps& steps) {
        for (const auto& [event, pause] : steps) {
            controller.simulate(event);
            RunLoop::spin(pause);
        }
    };
    play(found->second);
    // The toggle script's first steps are those of hold, which leave the take running in toggle
    // mode; this press ends it.
    if (script == QLatin1String("toggle")) {
        line(QStringLiteral("  (toggle) second press stops:"));
        play({{press, 0.2}, {release, 0}});
    }
    // The toggle steps end with no pause, so this gives late callbacks time to reach the event
    // list before it is printed.
    RunLoop::spin(0.3);
    line(QStringLiteral("outcome: ") +
         (events.isEmpty() ? QStringLiteral("nothing happened") : events.join(QStringLiteral(" → "))));
    controller.disarm();
    Supervisor::shared().shutdown();
    return 0;
}
