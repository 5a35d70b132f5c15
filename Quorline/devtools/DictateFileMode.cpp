// --dictate-file: takes from audio files through the real dictation
// controller and recogniser, with scripted voice-key events and an optional
// simulated text field; each take is reported as plain lines.
#include <QFileInfo>
#include <cmath>
#include <memory>
#include <thread>

#include "devtools/ModeOutput.h"
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "platform/queues/RunLoop.h"
#include "recognition/LiveRecognizer.h"
#include "recognition/WhisperEngine.h"
#include "shell/app/DevModes.h"
#include "synthesis/Supervisor.h"

using ModeOutput::errorLine;
using ModeOutput::line;
using ModeOutput::optionValue;

namespace {

// Feeds audio files through a dictation controller as if a user held the voice key, and prints
// what came of them. The controller's callbacks write into one Holders object, which the main flow
// empties before a take, polls while the run loop spins, and then prints. Takes run first, then an
// optional redo, then triple-tap rounds, so the later steps act on what the earlier ones left in
// the controller and the simulated field. That field, the live text and the live recognisers are
// sinks owned by the mode and lent to the controller as plain pointers.
std::optional<double> secondsOf(const QStringList& arguments, const QString& option) {
    bool ok = false;
    const double v = optionValue(arguments, option).value_or(QString()).toDouble(&ok);
    // A missing option reaches this point as an empty string and fails to parse, so absent and
    // malformed values both give nullopt. Text such as "nan" can parse, hence the finite check:
    // the value goes on to sleeps and waits.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::uint16_t> keyOf(const QStringList& arguments, const QString& option) {
    bool ok = false;
    const int v = optionValue(arguments, option).value_or(QString()).toInt(&ok);
    // The range is checked before the cast, which would otherwise wrap: 70000 would become key
    // 4464.
    if (!ok || v < 0 || v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

QStringList pieces(const QString& list) {
    QStringList out;
    for (const QString& piece : list.split(',')) {
        // Empty pieces are dropped, so "a.wav,,b.wav" gives two files and a trailing comma adds
        // none.
        if (!piece.isEmpty()) out << piece;
    }
    return out;
}

struct Result {
    QString text, language;
    std::optional<DictationController::Parts> parts;
};

// What the callbacks have reported for the take in progress. An empty optional means that nothing
// has come yet, which is what the waits test.
struct Holders {
    std::optional<Result> result;
    std::optional<QString> error;
    QStringList events;
    std::optional<QDateTime> released;
    std::optional<QString> tripleMessage, tripleLanguage;
    std::optional<LiveOutcome> outcome;

    void event(const QString& name) {
        if (released)
            events << name + QString::asprintf("@%.2f", released->msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
        else events << name;
    }
    // Leaves the triple-tap fields alone; clearTripleTap empties those as well.
    void clear() {
        result.reset();
        error.reset();
        events.clear();
        released.reset();
        outcome.reset();
    }
    void clearTripleTap() {
        clear();
        tripleMessage.reset();
        tripleLanguage.reset();
    }
    bool answered() const { return result || error; }
    // Returns as soon as a result or an error is in, or after steps × step seconds: 240 steps of
    // 0.25 give at most 60 s. The caller must check which of the two happened.
    void waitForAnswer(int steps, double step) const {
        for (int i = 0; i < steps && !answered(); ++i) RunLoop::spin(step);
    }
};

// Works on a copy of the text, and writes line breaks as \n so that the field stays on one output
// line.
QString fieldLine(const LiveTyper::Sink& sink) {
    return QStringLiteral("field: ") + QString(sink.text).replace('\n', QStringLiteral("\\n"));
}

// "ko→en at 1.50s": the parts' languages and where every part but the first starts.
QString splitLine(const DictationController::Parts& parts) {
    QStringList languages, starts;
    for (size_t i = 0; i < parts.size(); ++i) {
        languages << parts[i].language;
        // Starts are sample counts at 16000 per second: 24000 prints as 1.50s.
        if (i > 0) starts << QString::asprintf("%.2fs", parts[i].start / 16000.0);
    }
    return QStringLiteral("split: ") + languages.join(QStringLiteral("→")) + QStringLiteral(" at ") +
           starts.join(QStringLiteral(", "));
}

// Text and caret change together, or the caret could point past the end of a shorter text. It
// counts UTF-16 units, as QString::size does.
void setField(LiveTyper::Sink& field, const QString& text) {
    field.text = text;
    field.caret = static_cast<int>(text.size());
}

void report(const QString& name, const Holders& h) {
    line("take: " + name);
    // An error takes precedence over a result if both came. With neither, the wait ran out.
    if (h.error) {
        line("error: " + *h.error);
    } else if (h.result) {
        line("language: " + h.result->language);
        line(h.result->parts ? splitLine(*h.result->parts) : QStringLiteral("split: no"));
        line("text: " + h.result->text);
    } else {
        line(QStringLiteral("error: no result"));
    }
}

}  // namespace

QL_DEV_MODE(dictateFile, "--dictate-file") {
    const QStringList rest = arguments.mid(flagIndex + 1);
    if (rest.size() < 2) {
        errorLine(QStringLiteral("usage: --dictate-file <audio>[,<audio>…] <codes> [--redo code]"));
        return 2;
    }
    const QStringList files = pieces(rest[0]);
    Prefs prefs;
    prefs.liveTyping = false;
    prefs.toggleDictation = false;
    if (arguments.contains(QStringLiteral("--unified"))) prefs.separateShortcuts = false;
    const bool toggle = arguments.contains(QStringLiteral("--toggle"));
    if (toggle) prefs.toggleDictation = true;
    // The default languages go first, so the take knows just the codes from the command line, in
    // their given order.
    prefs.languages.clear();
    for (const QString& code : pieces(rest[1]))
        prefs.languages.push_back(LanguagePref{code, Provider::apple, QString()});

    // The mode never writes the user's history: landing goes to onDryRun.
    HistoryStore history(QStringLiteral("dictateFileHistory"), 20, nullptr);
    DictationController controller(history, Supervisor::shared().whisper());
    Holders h;
    // Captured by reference: liveTyping is switched on further down for the live recognisers, and
    // the controller has to see that change.
    controller.prefs = [&prefs] { return prefs; };
    controller.onDryRun = [&h](const QString& text, const QString& language,
                               const std::optional<DictationController::Parts>& parts) {
        h.result = Result{text, language, parts};
        h.event(QStringLiteral("result"));
    };
    controller.onTripleTap = [&h](const QString& message, const std::optional<QString>& language) {
        h.tripleMessage = message;
        h.tripleLanguage = language;
    };
    controller.onError = [&h](const QString& message) {
        h.error = message;
        h.event(QStringLiteral("error"));
    };
    controller.onActive = [&h](bool on) { h.event(on ? QStringLiteral("active+") : QStringLiteral("active-")); };
    controller.onSettling = [&h](bool on) { h.event(on ? QStringLiteral("settling+") : QStringLiteral("settling-")); };
    controller.onRead = [&h] { h.event(QStringLiteral("read")); };
    controller.onCancelRead = [&h] { h.event(QStringLiteral("read-cancelled")); };
    if (auto stall = secondsOf(arguments, QStringLiteral("--stall-decode")))
        controller.decodeGateForTests = [stall = *stall] {
            // Blocks the thread that calls the gate for the given time, which makes a slow decode
            // reproducible.
            std::this_thread::sleep_for(std::chrono::duration<double>(stall));
        };
    controller.onOutcome = [&h](LiveOutcome outcome) { h.outcome = outcome; };

    std::unique_ptr<LiveTyper::Sink> field;
    const auto fieldText = optionValue(arguments, QStringLiteral("--field"));
    const bool unreadable = arguments.contains(QStringLiteral("--field-unreadable"));
    // A triple-tap needs a field to act on, so the option alone creates an empty one.
    if (fieldText || unreadable || arguments.contains(QStringLiteral("--triple-tap"))) {
        field = std::make_unique<LiveTyper::Sink>(false);
        setField(*field, fieldText.value_or(QString()));
        field->unreadable = unreadable;
        controller.simulatedField = field.get();
    }
    // Live typing: a pretended live text, or the real recognisers typing into a sink of their own.
    const auto liveText = optionValue(arguments, QStringLiteral("--live-text"));
    std::unique_ptr<LiveTyper::Sink> liveSink, recognisers;
    if (arguments.contains(QStringLiteral("--live-recognisers"))) {
        recognisers = std::make_unique<LiveTyper::Sink>(false);
        controller.simulatedRecognisers = recognisers.get();
        prefs.liveTyping = true;
        LiveTyper::verbose = true;
        LiveDictation::prepare(prefs, Supervisor::shared().whisper());
        auto allReady = [&prefs] {
            for (const QString& code : prefs.dictationLanguages())
                if (!LiveDictation::locale(code)) return false;
            return true;
        };
        // Waits up to 60 s for a locale for each dictation language, then goes on even if one is
        // still missing.
        for (int n = 0; n < 120 && !allReady(); ++n) RunLoop::spin(0.5);
        // The streaming decoder is the recogniser's own: loaded now, it hears a take from its start.
        Supervisor::shared().whisper().warm();
    } else if (liveText && !field) {
        liveSink = std::make_unique<LiveTyper::Sink>(false);
    }
    // Null when neither a field nor a pretended live text is in use. It is also null for
    // --live-text with recognisers and no field, so the uses below test for recognisers first.
    LiveTyper::Sink* liveTarget = field ? field.get() : liveSink.get();
    auto outcomeLine = [&h] {
        line(QStringLiteral("outcome: ") + (h.outcome ? rawValue(*h.outcome) : QStringLiteral("none")));
    };
    const auto cancelAt = secondsOf(arguments, QStringLiteral("--cancel-at"));
    const auto keyAfter = keyOf(arguments, QStringLiteral("--key-after-release"));
    const auto keyBetween = keyOf(arguments, QStringLiteral("--key-between"));
    const bool clickAfter = arguments.contains(QStringLiteral("--click-after-release"));

    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files[i];
        const QString name = QFileInfo(path).fileName();
        // The samples are thrown away here. Decoding first makes an unreadable file end the run
        // before a key is pressed.
        if (!WhisperEngine::pcm16k(path)) {
            line("error: cannot read " + path);
            return 1;
        }
        h.clear();
        // Typed after the clear, so what it sets off counts towards the coming take. Three files
        // get the key twice, before the second and the third.
        if (i > 0 && keyBetween) controller.simulateTypedKey(*keyBetween);
        if (liveText && !recognisers) controller.simulatedLive = std::make_pair(liveTarget, *liveText);
        controller.setSimulatedAudio(path);
        controller.simulateKey(VoiceKeyEvent::press);
        if (cancelAt) {
            RunLoop::spin(*cancelAt);
            controller.simulateKey(VoiceKeyEvent::escape);
            controller.simulateKey(VoiceKeyEvent::release);
            // A cancelled take should stay silent, so a good one waits out the full 10 s. A
            // shorter wait could miss a late result.
            h.waitForAnswer(40, 0.25);
            line("take: " + name);
            if (h.result) line("error: cancelled take still produced " + h.result->text);
            else if (h.error) line("error: cancelled take still produced " + *h.error);
            else line(QStringLiteral("cancelled"));
            RunLoop::spin(0.5);
            continue;
        }
        // Up to 60 s for the audio to play in; releasing the key earlier would cut the take short.
        for (int n = 0; n < 1200 && !controller.simulatedAudioDelivered(); ++n) RunLoop::spin(0.05);
        if (!controller.simulatedAudioDelivered()) {
            line("take: " + name);
            line(QStringLiteral("error: audio not fully delivered in 60 s"));
            return 1;
        }
        RunLoop::spin(0.4);
        // The key is held until the live recognisers have typed, as a user
        // watching the words come would hold it: a loaded machine hears late.
        for (int n = 0; recognisers && n < 600 && recognisers->text.isEmpty(); ++n) RunLoop::spin(0.05);
        // Stamped before the release is sent, so that events raised during the release itself
        // already carry a time.
        h.released = QDateTime::currentDateTimeUtc();
        controller.simulateKey(VoiceKeyEvent::release);
        // In toggle mode the first press and release only start the take; a second pair is needed
        // to stop it.
        if (toggle) {
            controller.simulateKey(VoiceKeyEvent::press);
            controller.simulateKey(VoiceKeyEvent::release);
        }
        if (keyAfter) controller.simulateTypedKey(*keyAfter);
        if (clickAfter) controller.simulateClick();
        h.waitForAnswer(240, 0.25);
        report(name, h);
        // Lets events that trail the answer arrive before the events line is printed.
        RunLoop::spin(0.5);
        line("events: " + h.events.join(' '));
        if (recognisers) {
            outcomeLine();
            line(fieldLine(*recognisers));
            // Left in place, this text would end the next take's wait for typed words at once, and
            // its key would be released too early.
            recognisers->text.clear();
        } else if (liveText) {
            outcomeLine();
            line(fieldLine(*liveTarget));
        } else if (field) {
            line(fieldLine(*field));
        }
    }

    const auto redoCode = optionValue(arguments, QStringLiteral("--redo"));
    const auto beforeRedo = optionValue(arguments, QStringLiteral("--field-before-redo"));
    // The field text replaced, and the Delete key typed as the user would.
    auto replaceField = [&](const QString& text) {
        // The text changes before the key is sent, so the controller already finds the new content
        // when it handles the key. Callers check that a field exists.
        setField(*field, text);
        controller.simulateTypedKey(51);
    };
    if (redoCode) {
        // The last take's answer would satisfy the wait below immediately. Events may stay, as the
        // redo prints none.
        h.result.reset();
        h.error.reset();
        if (field && beforeRedo) replaceField(*beforeRedo);
        controller.redo(*redoCode);
        h.waitForAnswer(240, 0.25);
        report("redo as " + *redoCode, h);
        if (field) line(fieldLine(*field));
    }

    // Repeating the option repeats the gesture: given twice, it runs two rounds.
    const int tripleTaps = static_cast<int>(arguments.count(QStringLiteral("--triple-tap")));
    const auto tripleAfter = secondsOf(arguments, QStringLiteral("--triple-tap-after"));
    const auto changesTo = optionValue(arguments, QStringLiteral("--field-changes-to"));
    const bool clickDuringRedo = arguments.contains(QStringLiteral("--click-during-redo"));
    for (int n = 0; n < tripleTaps; ++n) {
        h.clearTripleTap();
        if (n > 0) {
            RunLoop::spin(0.5);
        } else {
            if (tripleAfter) RunLoop::spin(*tripleAfter);
            // This text changes with no key sent, unlike the replacement below. If both apply, the
            // replacement comes last and its text stands.
            if (field && changesTo) setField(*field, *changesTo);
            if (field && beforeRedo && !redoCode) replaceField(*beforeRedo);
        }
        // Presses of 0.08 s with gaps of 0.12 s: the three taps take 0.48 s in all.
        for (int tap = 0; tap < 3; ++tap) {
            if (tap > 0) RunLoop::spin(0.12);
            controller.simulateKey(VoiceKeyEvent::press);
            RunLoop::spin(0.08);
            controller.simulateKey(VoiceKeyEvent::release);
        }
        for (int i = 0; i < 40 && !h.tripleMessage; ++i) RunLoop::spin(0.05);
        // A message without a language means that the gesture was declined, so there is no redo to
        // wait for.
        if (h.tripleLanguage) {
            if (clickDuringRedo) controller.simulateClick();
            h.waitForAnswer(240, 0.25);
        }
        RunLoop::spin(0.3);
        if (h.tripleLanguage) {
            report(QStringLiteral("triple-tap → ") + *h.tripleLanguage, h);
        } else {
            line(QStringLiteral("take: triple-tap"));
            line(QStringLiteral("declined: ") + h.tripleMessage.value_or(QStringLiteral("no triple-tap")));
        }
        line("events: " + h.events.join(' '));
        if (field) line(fieldLine(*field));
        // Sent once the round is printed, so whatever it sets off stays out of the lines above.
        controller.simulateKey(VoiceKeyEvent::escape);
    }
    controller.disarm();
    Supervisor::shared().shutdown();
    return 0;
}
