// --context-probe: drives a running application (forward, new document,
// focus a control, type, caret to the end), reads the context exactly as
// dictation does, and with an audio file and a language decodes it with and
// without that context.
//
// On this platform the shortcuts are Control ones (Control-N, -A, -W), and
// keys go to the focused window, which the steps before them choose.
#include <chrono>
#include <thread>

#include "core/AXField.h"
#include "core/Constants.h"
#include "core/Prefs.h"
#include "devtools/ContextProbe.h"
#include "devtools/ModeOutput.h"
#include "dictation/ContextLog.h"
#include "dictation/ContextPrompt.h"
#include "dictation/DictationController.h"
#include "dictation/FieldAccess.h"
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/AccessibleTree.h"
#include "platform/text/TextBreaks.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/ClientWindows.h"
#include "platform/x11/KeyEvent.h"
#include "platform/x11/SyntheticKeys.h"
#include "recognition/WhisperEngine.h"
#include "shell/app/DevModes.h"
#include "synthesis/LanguageRouter.h"
#include "synthesis/Supervisor.h"

namespace {

using ModeOutput::line;

// Limits how deep the search for a role goes, so that a very deep or looping accessibility tree
// cannot recurse without end.
constexpr int kFindDepth = 40;
constexpr std::uint16_t kKeyA = 0, kKeyW = 13, kKeyN = 45, kKeyDelete = 51;

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Presses and releases one key with the given modifiers. The short pause spaces out successive
// posts, as it does between the chunks in typeText.
void post(std::uint16_t keyCode, std::uint64_t flags) {
    SyntheticKeys::post(SyntheticKeys::ownKeyPair(keyCode, flags));
    pause(0.003);
}

QString scriptName(LanguageRouter::CharScript script) {
    using S = LanguageRouter::CharScript;
    // There is no default case, so a compiler can point out a script added later. The return after
    // the switch covers a value outside the enumeration.
    switch (script) {
    case S::latin: return QStringLiteral("latin");
    case S::hangul: return QStringLiteral("hangul");
    case S::kana: return QStringLiteral("kana");
    case S::han: return QStringLiteral("han");
    case S::cyrillic: return QStringLiteral("cyrillic");
    case S::arabic: return QStringLiteral("arabic");
    case S::devanagari: return QStringLiteral("devanagari");
    case S::thai: return QStringLiteral("thai");
    case S::greek: return QStringLiteral("greek");
    case S::hebrew: return QStringLiteral("hebrew");
    case S::neutral: return QStringLiteral("neutral");
    }
    return QStringLiteral("neutral");
}

// The first element of that role, the element itself first, children in order.
std::optional<AccessibleElement> find(const AccessibleElement& element, int depth, const QString& role) {
    if (AXField::role(element) == role) return element;
    // An element at the limit is still compared with the role itself, but its children are not
    // visited.
    if (depth >= kFindDepth) return std::nullopt;
    const auto children = AccessibleTree::children(element);
    if (!children) return std::nullopt;
    // Depth first: a match deep inside the first child wins over one directly at the second.
    for (const AccessibleElement& child : *children)
        if (auto hit = find(child, depth + 1, role)) return hit;
    return std::nullopt;
}

// The arguments after the identifier that are neither options nor their values.
QStringList positionals(const QStringList& arguments, int identifierIndex) {
    // Positions of option values, collected first because a value looks just like a positional
    // argument. For `<id> --mixed en,ko take.wav en`, the position of "en,ko" is noted and the
    // result is "take.wav" and "en". Only the first use of each option is considered.
    QList<int> values;
    for (const char* option : {"--mixed", "--type", "--focus-role"}) {
        const int at = static_cast<int>(arguments.indexOf(QString::fromLatin1(option)));
        if (at >= 0 && at + 1 < arguments.size()) values << at + 1;
    }
    QStringList out;
    for (int i = identifierIndex + 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1String("--")) && !values.contains(i)) out << arguments[i];
    return out;
}

// Sends the text in chunks rather than in one burst, with a pause after each so the application
// can keep up.
void typeText(const QString& text) {
    const QStringList chunks = ContextProbe::typingChunks(text);
    for (const QString& chunk : chunks) {
        SyntheticKeys::typeText(chunk);
        pause(0.003);
    }
}

// A missing window or role is only reported, and the probe goes on; the text is then typed into
// whatever has the focus. The pause gives the application time to act on the change before the
// next step.
void focusRole(pid_t pid, const QString& role) {
    const auto window = AccessibleTree::focusedWindow(pid);
    const auto hit = window ? find(*window, 0, role) : std::nullopt;
    if (!hit) return line("no " + role + " in the front window");
    const bool ok = AccessibleTree::setFocused(*hit);
    line("focused " + role + ": " + (ok ? "true" : "false"));
    pause(0.3);
}

// Does nothing and prints nothing when no element has the focus or its text cannot be read, since
// the end position comes from that text.
void caretToEnd(pid_t pid) {
    const auto element = AXField::focused(pid);
    if (!element) return;
    const auto read = AXField::read(*element, true);
    if (!read) return;
    const bool ok = AccessibleTree::setCaret(*element, read->value.size());
    line(QStringLiteral("caret moved to end: ") + (ok ? "true" : "false"));
    pause(0.2);
}

// Decodes the same samples twice, first with the captured context and then without, and prints
// both texts and what differs. Returns 1 when the audio cannot be read, the engine fails or the
// first decode reports no context outcome.
int compareDecodes(const QStringList& arguments, const QString& audio, const QString& language,
                   const ContextPrompt::Capture& capture) {
    Prefs prefs;
    if (const auto mixed = ModeOutput::optionValue(arguments, QStringLiteral("--mixed"))) {
        // The option replaces the default languages instead of adding to them. "en, ko" gives "en"
        // and "ko": empty parts are dropped and spaces around a code are trimmed.
        prefs.languages.clear();
        for (const QString& code : mixed->split(u',', Qt::SkipEmptyParts))
            prefs.languages.push_back(LanguagePref{code.trimmed(), Provider::apple, QString()});
    }
    const auto samples = WhisperEngine::pcm16k(audio);
    if (!samples) {
        line("cannot read " + audio);
        return 1;
    }
    try {
        WhisperEngine& whisper = Supervisor::shared().whisper();
        const auto with = DictationController::decodeTake(whisper, *samples, language, prefs, std::nullopt, capture,
                                                          false, std::nullopt);
        const auto without = DictationController::decodeTake(whisper, *samples, language, prefs, std::nullopt,
                                                             std::nullopt, true, std::nullopt);
        // The lines below dereference the outcome, so a decode without one has to stop here.
        if (!with.context) {
            ModeOutput::errorLine(QStringLiteral("error: the decode with context gave no context outcome"));
            return 1;
        }
        line(DictationController::contextLine(*with.context));
        line("with:    " + with.text);
        line("without: " + without.text);
        // Differences are listed only when the context was really used. Otherwise the two texts
        // may still differ, but not because of it.
        const auto changes = with.context->used() ? ContextPrompt::changes(without.text, with.text)
                                                  : std::vector<ContextPrompt::Change>{};
        // The entry is built and encoded only to show what the log line would look like; nothing
        // here adds it to a log.
        const auto entry = ContextLog::entry(*with.context, changes, std::nullopt, QDateTime::currentDateTimeUtc());
        line("log line: " + QString::fromUtf8(ContextLog::encode(entry)));
    } catch (const WhisperEngine::Failure& failure) {
        ModeOutput::errorLine("error: " + failure.errorDescription());
        return 1;
    }
    return 0;
}

// Runs the steps in a fixed order, whatever the order of the options: activate, new document,
// focus, type, caret, capture, clear, close, then the report and the optional decodes. Each step
// acts on the focus the earlier ones left behind, and the pauses let the application catch up in
// between.
int runContextProbe(const QStringList& arguments, int flagIndex) {
    const QString identifier = arguments[flagIndex + 1];
    const auto has = [&](const char* option) { return arguments.contains(QString::fromLatin1(option)); };
    const auto value = [&](const char* option) {
        return ModeOutput::optionValue(arguments, QString::fromLatin1(option));
    };

    std::optional<AccessibleTree::Application> target;
    for (const auto& app : AccessibleTree::applications())
        if (app.identifier == identifier) {
            target = app;
            break;
        }
    if (!target) {
        line("not running: " + identifier);
        return 1;
    }
    const pid_t pid = target->pid;
    // Noted before anything is activated, since afterwards the probed application may be in front
    // and there would be nothing to go back to.
    const auto frontPid = ActiveWindow::pid();
    const auto frontWindow = ActiveWindow::window();

    if (has("--activate")) {
        // An application without a window is left as it is, and the probe continues with the
        // current focus.
        if (const auto window = ClientWindows::windowOf(pid)) ClientWindows::activate(*window);
        pause(0.8);
    }
    if (has("--new")) {
        post(kKeyN, EventFlags::control);
        pause(1.0);
    }
    if (const auto role = value("--focus-role")) focusRole(pid, *role);
    if (const auto text = value("--type")) {
        typeText(*text);
        pause(0.6);
    }
    if (has("--caret-at-end")) caretToEnd(pid);
    // Has to come after the typing and the caret move, which set up the text to be read, and
    // before clearing and closing, which take it away.
    const ContextPrompt::Capture capture = ContextPrompt::capture(pid, identifier, FieldAccess::accessibility());
    if (has("--clear")) {
        // Control-A selects everything and the delete key removes the selection. This empties the
        // whole focused field, including text that was there before the probe typed.
        post(kKeyA, EventFlags::control);
        post(kKeyDelete, 0);
        pause(0.3);
    }
    if (has("--close")) {
        post(kKeyW, EventFlags::control);
        pause(0.3);
    }
    // The application that was in front gets the focus back.
    if (has("--activate") && frontPid && *frontPid != pid && frontWindow) ClientWindows::activate(*frontWindow);

    line(QStringLiteral("app: %1 (pid %2), trusted: %3")
             .arg(capture.app)
             .arg(pid)
             .arg(Accessibility::isProcessTrusted() ? "true" : "false"));
    // Asked again at this point, after the clean-up steps, so it describes the focus as it is now
    // and not as it was at the capture.
    if (const auto focused = AXField::focused(pid))
        line("focused: " + AXField::role(*focused).value_or(QStringLiteral("?")) + " / " +
             AXField::subrole(*focused).value_or(QStringLiteral("-")));
    // The read time is in seconds: 0.0042 prints as "4.2 ms".
    line(QString::asprintf("read in %.1f ms", capture.readTime * 1000.0));
    // The report counts characters as a reader sees them, so an emoji made of several code units
    // is one. The text itself is printed only with --show.
    if (capture.text) {
        const auto script = ContextPrompt::dominantScript(*capture.text);
        line(QStringLiteral("context: %1 chars, script %2")
                 .arg(TextBreaks::graphemeCount(*capture.text))
                 .arg(script ? scriptName(*script) : QStringLiteral("none")));
        if (has("--show")) {
            line(QStringLiteral("---"));
            line(*capture.text);
            line(QStringLiteral("---"));
        }
    } else {
        line("skipped: " + (capture.skip ? ContextPrompt::rawValue(*capture.skip) : QStringLiteral("?")));
    }
    // The index passed is that of the identifier, so the search starts with the argument after it.
    const QStringList rest = positionals(arguments, flagIndex + 1);
    // A decode needs both the audio file and the language. With fewer than two positionals the
    // probe ends here successfully, and a single one is ignored.
    if (rest.size() < 2) return 0;
    return compareDecodes(arguments, rest[0], rest[1], capture);
}

}  // namespace

QStringList ContextProbe::typingChunks(const QString& text) {
    // Forty plain letters give chunks of 16, 16 and 8; an empty text gives none.
    QStringList chunks;
    QString chunk;
    for (const QChar c : text) {
        chunk += c;
        // The chunk stays open while its last unit is the first half of a surrogate pair. Fifteen
        // letters and an emoji reach 16 units in the middle of the pair, so the second half is
        // added and the chunk has 17.
        if (chunk.size() >= chunkUnits && !c.isHighSurrogate()) {
            chunks << chunk;
            chunk.clear();
        }
    }
    if (!chunk.isEmpty()) chunks << chunk;
    return chunks;
}

QL_DEV_MODE(contextProbe, "--context-probe") { return runContextProbe(arguments, flagIndex); }
