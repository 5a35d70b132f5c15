// --live-sim: one audio file dictated through a real controller into a real
// editor in front (by default the fixture editor, a process of its own), with
// genuine keys and the real clipboard; the field is read back over the
// accessibility bus and the take judged with one verdict line. Scripted user
// actions check that live typing stops, hands over and leaves the field alone.
#include <QFileInfo>
#include <QProcess>
#include <cmath>
#include <optional>

#include "core/AXField.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "devtools/LiveSimTarget.h"
#include "devtools/ModeOutput.h"
#include "dictation/DecodeGate.h"
#include "dictation/DictationController.h"
#include "dictation/FieldAccess.h"
#include "dictation/HistoryStore.h"
#include "dictation/TextCharacters.h"
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/AccessibleTree.h"
#include "platform/desktop/InputSources.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/files/AtomicFile.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/ClientWindows.h"
#include "platform/x11/SyntheticKeys.h"
#include "recognition/LiveRecognizer.h"
#include "recognition/WhisperEngine.h"
#include "shell/app/DevModes.h"
#include "synthesis/Supervisor.h"

using ModeOutput::debugForm;
using ModeOutput::optionValue;

namespace {

// A key down and up as the user's own (unmarked).
void userKey(std::uint16_t keyCode) {
    KeyEvent down;
    down.keyCode = keyCode;
    KeyEvent up = down;
    up.type = KeyEvent::Type::keyUp;
    SyntheticKeys::post({down, up});
}

// One key going down or up as the user's own: a modifier key stays held
// between its down and its up.
void userKeyEdge(std::uint16_t keyCode, bool down) {
    KeyEvent event;
    event.keyCode = keyCode;
    event.type = down ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    SyntheticKeys::post({event});
}

// The target's focused field, or "?". Out of focus (another application in
// front) the bus names no focused element: the field found before the take
// is read instead.
QString readField(std::int32_t pid, const std::optional<FieldElement>& known) {
    const FieldAccess& access = FieldAccess::system();
    auto element = access.focused(pid);
    if (!element) element = known;
    if (!element) return QStringLiteral("?");
    const auto read = access.read(*element, true);
    return read ? read->value : QStringLiteral("?");
}

}  // namespace

QL_DEV_MODE(liveSim, "--live-sim") {
    const auto file = DevModes::optionalValue(arguments, flagIndex + 1);
    const QString usage = QStringLiteral(
        "usage: --live-sim <audio> [--out path] [--app id] [--live-off] [--korean-input] [--arm] [--poke-at s] "
        "[--esc-at s] [--switch-at s] [--hold-control] [--space-after-release] [--edit-after-release] [--cleanup]\n"
        "  --switch-at counts from the first live words in the field; --poke-at and --esc-at from the press");
    if (!file) {
        ModeOutput::errorLine(usage);
        return 2;
    }
    const auto out = optionValue(arguments, QStringLiteral("--out"));
    QStringList report;
    auto say = [&](const QString& text) {
        Log::write(QStringLiteral("live-sim: ") + text);
        report << text;
    };
    LiveSimTarget target(optionValue(arguments, QStringLiteral("--app")));
    std::unique_ptr<QProcess> other;
    std::optional<std::vector<PasteboardItem>> savedClipboard;
    // Only --korean-input changes the input source.
    const bool koreanInput = arguments.contains(QStringLiteral("--korean-input"));
    const std::optional<QString> savedSource = koreanInput ? InputSources::current() : std::nullopt;
    long savedChange = 0;
    auto finish = [&](int code) {
        // Written back only when something changed it: writing takes the
        // clipboard over, and it would go with this process.
        if (savedClipboard && Pasteboard::general().changeCount() != savedChange) {
            Pasteboard::general().clearContents();
            Pasteboard::general().writeItems(*savedClipboard);
        }
        if (savedSource) InputSources::select(*savedSource);
        target.close();
        if (other) {
            other->kill();
            other->waitForFinished(3000);
        }
        if (out) AtomicFile::write(*out, report.join('\n').toUtf8());
        Supervisor::shared().shutdown();
        return code;
    };
    if (!Accessibility::isProcessTrusted()) {
        say(QStringLiteral("The accessibility bus is off"));
        return finish(2);
    }
    FieldAccess::system() = FieldAccess::accessibility();

    const bool liveOff = arguments.contains(QStringLiteral("--live-off"));
    Prefs prefs = PrefsStore::load();
    prefs.liveTyping = !liveOff;
    prefs.languages = {LanguagePref{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_bella")},
                       LanguagePref{QStringLiteral("ko-KR"), Provider::apple, QString()}};
    WhisperEngine& whisper = Supervisor::shared().whisper();
    LiveDictation::prepare(prefs, whisper);
    for (int n = 0; n < 120 && !LiveDictation::locale(QStringLiteral("en")) && prefs.liveTyping; ++n)
        RunLoop::spin(0.5);
    auto model = [](const char* code) { return LiveDictation::locale(code).value_or(QStringLiteral("missing")); };
    say(QStringLiteral("models: en ") + model("en") + QStringLiteral(", ko ") + model("ko"));
    whisper.warm();

    auto secondsOf = [&](const char* option) -> std::optional<double> {
        bool ok = false;
        const double v = optionValue(arguments, QString::fromLatin1(option)).value_or(QString()).toDouble(&ok);
        return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    const auto pokeAt = secondsOf("--poke-at"), escAt = secondsOf("--esc-at"), switchAt = secondsOf("--switch-at");
    std::int32_t otherPid = 0;
    if (switchAt) {
        other = std::make_unique<QProcess>();
        // A second editor, started behind the target.
        otherPid = LiveSimTarget::startEditor(*other, {QStringLiteral("Quorline other application")});
    }
    const QString app = target.name();
    target.open();
    RunLoop::spin(1.5);
    if (koreanInput) {
        // The 2-Set Korean source is IBus's Hangul engine.
        if (InputSources::isAvailable(QStringLiteral("hangul")) && InputSources::select(QStringLiteral("hangul")))
            say(QStringLiteral("input source: 2-Set Korean"));
        else say(QStringLiteral("input source: 한국어 2-Set is not enabled on this computer"));
        RunLoop::spin(0.3);
    }
    LiveTyper::verbose = true;
    const auto front = target.inFront();
    if (!front) {
        say(app + QStringLiteral(" did not come to the front (front: ") + LiveSimTarget::frontName() +
            QStringLiteral(") — nothing typed"));
        return finish(3);
    }
    const std::int32_t targetPid = *front;
    const std::optional<FieldElement> field = FieldAccess::system().focused(targetPid);
    const QString before = readField(targetPid, field);
    if (!before.isEmpty() && !(before == QLatin1String("?") && target.named())) {
        say(QStringLiteral("the focused field in ") + app + QStringLiteral(" is not empty (") + debugForm(before) +
            QStringLiteral(") — nothing typed"));
        return finish(3);
    }

    say(QStringLiteral("target: ") + app + QStringLiteral(", field before: ") + debugForm(before));
    HistoryStore history(QStringLiteral("liveSimHistory"), 20, nullptr);
    DictationController controller(history, whisper);
    controller.prefs = [prefs] { return prefs; };
    controller.setSimulatedAudio(*file);
    std::optional<QString> inserted;
    bool escaped = false, active = false;
    controller.onError = [&](const QString& message) { say(QStringLiteral("error: ") + message); };
    controller.onInserted = [&](const QString& text) { inserted = text; };
    controller.onActive = [&](bool on) { active = active || on; };
    const bool arm = arguments.contains(QStringLiteral("--arm"));
    if (arm) {
        if (!controller.arm()) {
            say(QStringLiteral("FAIL — the hotkey listener did not arm"));
            return finish(1);
        }
        say(QStringLiteral("hotkey listener armed"));
    }
    const auto samples = WhisperEngine::pcm16k(*file);
    const double duration = samples ? samples->size() / 16000.0 : 0;
    say(QStringLiteral("take: ") + QFileInfo(*file).fileName() + QString::asprintf(", %.1fs", duration));

    if (pokeAt)
        MainQueue::after(*pokeAt, [&] {
            say(QStringLiteral("user presses F13"));
            userKey(105);
        });
    if (escAt)
        MainQueue::after(*escAt, [&] {
            say(QStringLiteral("user presses Esc"));
            escaped = true;
            userKey(53);
            // Without the voice-key listener nothing sees the key: cancel as it would.
            if (!arm) controller.cancel(true);
        });
    bool switched = false;
    auto switchAway = [&] {
        say(QStringLiteral("user switches to another application"));
        if (const auto window = ClientWindows::windowOf(otherPid)) ClientWindows::activate(*window);
        switched = true;
    };
    // Without live typing no words come: the switch counts from the press.
    if (switchAt && liveOff) MainQueue::after(*switchAt, switchAway);

    Pasteboard& board = Pasteboard::general();
    const long changeBefore = board.changeCount();
    const bool holdControl = arguments.contains(QStringLiteral("--hold-control"));
    if (holdControl) userKeyEdge(62, true);
    savedClipboard = board.items();
    savedChange = board.changeCount();
    const std::uint16_t voiceKey = prefs.voiceKey.keyCode;
    if (arm) userKeyEdge(voiceKey, true);
    else controller.directPress();
    // The key is held until the audio has played in and the first live words
    // are in the field, as a user watching them would hold it (a loaded
    // machine hears late); --switch-at counts from those words, and the
    // switch comes while the key is held.
    bool liveShown = liveOff;
    auto holding = [&] {
        if (escaped) return false;
        if (!liveShown && controller.hasTypedLive() && !readField(targetPid, field).isEmpty()) {
            liveShown = true;
            if (switchAt) MainQueue::after(*switchAt, switchAway);
        }
        return !controller.simulatedAudioDelivered() || !liveShown || (switchAt && !switched);
    };
    const int steps = int((duration + 60) / 0.05);
    for (int n = 0; n < steps && holding(); ++n) RunLoop::spin(0.05);
    if (!controller.simulatedAudioDelivered() && !escaped) {
        say(QStringLiteral("FAIL — the audio was not delivered to its end"));
        return finish(1);
    }
    // What the field shows at the release, once the run of keys in flight
    // has landed: a busy machine may be between a correction's deletes and
    // its retyping.
    controller.flushLiveTyping();
    QString atRelease = readField(targetPid, field);
    for (int n = 0; n < 50 && !liveOff && atRelease.isEmpty() && controller.hasTypedLive(); ++n) {
        RunLoop::spin(0.1);
        atRelease = readField(targetPid, field);
    }
    const bool spaceAfter = arguments.contains(QStringLiteral("--space-after-release"));
    const bool editAfter = arguments.contains(QStringLiteral("--edit-after-release"));
    // The user's act after the release comes before the correction: the
    // decode waits until it is done.
    std::optional<DecodeGate> gate;
    if (spaceAfter || editAfter) gate.emplace(controller);
    if (arm) userKeyEdge(voiceKey, false);
    else controller.directRelease();
    if (holdControl) userKeyEdge(62, false);
    if (spaceAfter || editAfter) {
        // The typing given before the release has ended.
        for (int n = 0; n < 600 && controller.isTakeActive(); ++n) RunLoop::spin(0.05);
        controller.flushReleasedTyping();
    }

    std::optional<QString> expected;
    if (spaceAfter) {
        const QString now = readField(targetPid, field);
        say(QStringLiteral("user types a Space after release"));
        userKey(49);
        if (now != QLatin1String("?")) expected = now + ' ';
        // The Space is in the field before the correction may come.
        for (int n = 0; n < 300 && expected && readField(targetPid, field) != *expected; ++n) RunLoop::spin(0.1);
    }
    if (editAfter && !spaceAfter) {
        const QString now = readField(targetPid, field);
        const auto element = AXField::focused(targetPid);
        const qsizetype blank = now.indexOf(' ');
        QString changed = now;
        if (blank >= 0) changed.insert(blank, ' ');
        // A busy target may make the change and answer after the call's time-out.
        const bool set = element && now != QLatin1String("?") && blank >= 0 &&
                         (AccessibleTree::setText(*element, changed) || readField(targetPid, field) == changed);
        if (set) {
            // The caret at the end, as after typing; the change stands without it.
            AccessibleTree::setCaret(*element, changed.size());
            say(QStringLiteral("the field changed under the live text (a space doubled)"));
            expected = changed;
        } else {
            say(QStringLiteral("could not change the field (") + debugForm(now) + ')');
        }
    }
    if (gate) gate->open();
    for (int n = 0; n < 240 && !inserted && !escaped; ++n) RunLoop::spin(0.25);
    // The field is read once it shows what the take should have left (keys
    // and a paste reach the target in their own time), or at the bound.
    std::optional<QString> settles;
    if (escaped) settles = QString();
    else if (spaceAfter || editAfter) settles = expected;
    else if (!pokeAt && !switchAt) settles = inserted;
    QString after = readField(targetPid, field);
    for (int n = 0; n < 300 && settles && after != *settles && after != QLatin1String("?"); ++n) {
        RunLoop::spin(0.1);
        after = readField(targetPid, field);
    }
    std::optional<QString> clipboard;
    if (board.changeCount() != changeBefore) clipboard = board.string();
    say(QStringLiteral("whisper:   ") + inserted.value_or(QStringLiteral("(nothing)")));
    say(QStringLiteral("field:     ") + after);
    if (inserted && clipboard == inserted) say(QStringLiteral("clipboard: the full text"));

    const bool readAtRelease = !atRelease.isEmpty() && atRelease != QLatin1String("?");
    bool pass = false;
    if (escaped) {
        pass = after.isEmpty() && !inserted && active;
        say(pass ? QStringLiteral("PASS — cancelled, field empty")
                 : QStringLiteral("FAIL — cancelled but text was left behind"));
    } else if (spaceAfter || editAfter) {
        pass = inserted && !inserted->isEmpty() && expected && *expected == after && readAtRelease;
        say(pass ? QStringLiteral("PASS — the field was left as it was after release")
                 : QStringLiteral("FAIL — expected ") + debugForm(expected.value_or(QStringLiteral("?"))));
    } else if (pokeAt || switchAt) {
        pass = inserted && !inserted->isEmpty() && clipboard == inserted && after != *inserted && readAtRelease;
        say(pass ? QStringLiteral("PASS — typing stopped, full text on the clipboard")
                 : QStringLiteral("FAIL — expected a stop and the clipboard"));
    } else {
        say(atRelease == QLatin1String("?")
                ? QStringLiteral("before release: unreadable")
                : QStringLiteral("before release: %1 chars typed live").arg(TextCharacters::count(atRelease)));
        const bool behaved = liveOff ? atRelease.isEmpty() : readAtRelease;
        const bool matches = inserted && *inserted == after;
        if (atRelease == QLatin1String("?") || after == QLatin1String("?")) {
            say(QStringLiteral("UNREADABLE — check the screen"));
            pass = behaved && (matches || (after == QLatin1String("?") && inserted));
        } else if (behaved) {
            pass = matches;
            say(pass ? QStringLiteral("MATCH") : QStringLiteral("MISMATCH"));
        } else {
            say(liveOff ? QStringLiteral("FAIL — typed live with the setting off")
                        : QStringLiteral("FAIL — nothing was typed before release"));
        }
    }
    if (arguments.contains(QStringLiteral("--cleanup")) && (after != QLatin1String("?") || inserted)) {
        const int count = TextCharacters::count(after != QLatin1String("?") ? after : *inserted);
        if (const auto window = ClientWindows::windowOf(targetPid)) ClientWindows::activate(*window);
        RunLoop::spin(0.5);
        for (int i = 0; i < count; ++i) {
            SyntheticKeys::post(SyntheticKeys::ownKeyPair(51, 0));
            RunLoop::spin(0.0015);
        }
        say(QStringLiteral("cleanup: deleted %1 characters").arg(count));
    }
    controller.disarm();
    return finish(pass ? 0 : 1);
}
