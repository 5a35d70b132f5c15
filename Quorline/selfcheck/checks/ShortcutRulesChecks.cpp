// The verdicts on recorded keys (which are saved, warned about or refused),
// and that recording pauses the voice key until the pop-over goes.
#include <QCoreApplication>

#include "core/ShortcutCapture.h"
#include "dictation/HotkeyMonitor.h"
#include "reading/ShortcutVerdict.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "windows/shortcuts/ShortcutPopover.h"

namespace {
using F = std::uint64_t;
constexpr F shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000, numericPad = 0x200000,
            function = 0x800000;
// AppKit reports these keys as private-use characters, with the function keys in sequence: F5 is
// 0xF708, so F13, eight further on, is 0xF710.
const QString f5 = QString(QChar(0xF708)), f13 = QString(QChar(0xF710)), f23 = QString(QChar(0xF71A)),
              leftArrow = QString(QChar(0xF702));

// Reuses the recorder's event builder and keeps only its key part, which is what
// KeyCombo::fromEvent takes.
KeyEvent keyDown(std::uint16_t code, F flags, const QString& chars) {
    return RecorderEvent::keyDown(code, flags, chars).key;
}
}  // namespace

QL_CHECK_GROUP(shortcutRules) {
    using UnitTests::check;
    using V = ShortcutVerdict;
    // One recorded key with the label and the verdict it must produce; both have to match for the
    // row to pass.
    struct Row {
        const char* name;
        KeyEvent event;
        QString label;
        V verdict;
    };
    // The rows run from saved through warned to refused. F5 and ← carry the function flag (← also
    // numericPad), as flags that come with the key itself; neither may show up in the label.
    const Row rows[] = {
        {"⌃⌥K saves", keyDown(40, control | option, "k"), "Ctrl+Alt+K", V::save()},
        {"⌘K saves", keyDown(40, command, "k"), "Super+K", V::save()},
        {"F13 alone saves", keyDown(105, 0, f13), "F13", V::save()},
        {"F5 alone saves", keyDown(96, function, f5), "F5", V::save()},
        {"a Copilot key (⇧⌘F23) saves", keyDown(255, shift | command, f23), "Shift+Super+F23", V::save()},
        {"K alone warns", keyDown(40, 0, "k"), "K", V::warn("K won't type anymore.")},
        {"⇧K warns about the capital", keyDown(40, shift, "K"), "Shift+K", V::warn("Capital K won't type anymore.")},
        {"5 alone warns", keyDown(23, 0, "5"), "5", V::warn("5 won't type anymore.")},
        {"Space alone warns", keyDown(49, 0, " "), "Space", V::warn("Space won't type anymore.")},
        {"Return alone warns", keyDown(36, 0, "\r"), "Enter", V::warn("Return won't type anymore.")},
        {"← alone warns it won't work", keyDown(123, function | numericPad, leftArrow), "←",
         V::warn("← won't work anymore.")},
        {"⇧⌘4 is refused", keyDown(21, shift | command, "4"), "Shift+Super+4", V::refuse("Used by your desktop for screenshots.")},
        {"⌘Space is refused", keyDown(49, command, " "), "Super+Space", V::refuse("Used by your desktop for search.")},
        {"⌘Tab is refused", keyDown(48, command, "\t"), "Super+Tab", V::refuse("Used by your desktop to switch apps.")},
    };
    for (const Row& row : rows) {
        // An event may yield no combo at all; the row then fails and reports "no combo".
        const auto combo = KeyCombo::fromEvent(row.event);
        // The default voice key is passed as the other shortcut, so a row that clashed with it
        // would get a different verdict.
        const auto got = combo ? std::optional<V>(V::forRead(*combo, KeyCombo::defaultVoice())) : std::nullopt;
        // combo is tested first, so *got is only read when there is a verdict behind it.
        check(QStringLiteral("shortcut rules: ") + QString::fromUtf8(row.name),
              combo && combo->label == row.label && *got == row.verdict,
              [&] { return combo ? combo->label + " " + got->describe() : QStringLiteral("no combo"); });
    }

    const KeyCombo f13Alone{105, {}, "F13"};
    const KeyCombo cmdF13{105, KeyCombo::Mods::command(), "⌘F13"};
    // Same key code as f13Alone but with ⌘ added. It is still refused below, so the clash is
    // decided by the key and not by equal modifiers.
    const auto readOnVoiceKey = KeyCombo::fromEvent(keyDown(105, command, f13));
    check("shortcut rules: the voice key's F13 is refused for reading",
          readOnVoiceKey && V::forRead(*readOnVoiceKey, f13Alone) == V::refuse("That's your voice key."));
    // The same rule the other way round: plain F13 against a read shortcut of ⌘F13, with its own
    // message.
    check("shortcut rules: the read shortcut's F13 is refused as the voice key",
          V::forVoice(f13Alone, cmdF13) == V::refuse("That's your Read Aloud shortcut."));
    // This key brings no text, so the key code alone has to identify it.
    check("shortcut rules: the dictation mic key is macOS's", KeyCombo::isSystemKey(176, QString()));
    check("shortcut rules: F13 is not macOS's", !KeyCombo::isSystemKey(105, f13));
    // The label given here is "⇧K" but the warning must say "Shift+K", so the warning cannot
    // simply repeat the stored label.
    const KeyCombo shiftK{40, KeyCombo::Mods::shift(), "⇧K"};
    check("shortcut rules: the Settings line for ⇧K", shiftK.typingWarning() == QStringLiteral("Shift+K won't type"));
    // typingWarning() returns an empty optional when there is nothing to warn about, which is what
    // the negation tests.
    for (const KeyCombo& c : {KeyCombo::defaultRead(), KeyCombo::defaultVoice(), f13Alone})
        check(QStringLiteral("shortcut rules: no typing warning for ") + c.label, !c.typingWarning());
    // Caps are split by key, not by letter: "Space" stays one entry after "Ctrl".
    const KeyCombo ctrlSpace{49, KeyCombo::Mods::control(), "⌃Space"};
    check("shortcut rules: Space shows as one key", ctrlSpace.caps() == QStringList{"Ctrl", "Space"});
}

// Runs a hotkey monitor beside a pop-over. The two are never connected here; what they share is
// the recording state behind ShortcutCapture::isRecording().
QL_CHECK_GROUP(shortcutPause) {
    using UnitTests::check;
    HotkeyMonitor monitor;
    int presses = 0;
    monitor.onPress = [&] { ++presses; };
    monitor.onRelease = [] {};
    monitor.key = [] { return KeyCombo::defaultVoice(); };
    // A modifier key sends flagsChanged both ways, and the flags tell them apart: option set is
    // the press, 0 is the release. Sending both leaves no key held for the next call.
    const auto pressAndRelease = [&] {
        monitor.simulate(TapEvent::Type::flagsChanged, 61, option);
        monitor.simulate(TapEvent::Type::flagsChanged, 61, 0);
    };

    auto voice = std::make_unique<ShortcutPopover>(ShortcutMode::singleKey, std::nullopt);
    voice->start();
    check("recording pauses Quorline's shortcuts", ShortcutCapture::isRecording());
    // Sent while recording, so presses has to stay at 0.
    pressAndRelease();
    check("the voice key does not start dictating while recording", presses == 0);
    voice->stop();
    check("closing the pop-over resumes them", !ShortcutCapture::isRecording());
    // The same two events now count. A total of exactly 1 also shows that the press made during
    // recording was dropped and not kept for later.
    pressAndRelease();
    check("the voice key works again afterwards", presses == 1);

    auto read = std::make_unique<ShortcutPopover>(ShortcutMode::combination, std::nullopt);
    read->start();
    // stop() is left out on purpose of the check: destroying a recording pop-over has to end the
    // recording by itself, or the shortcuts would stay paused.
    read.reset();
    check("a pop-over that goes away resumes them too", !ShortcutCapture::isRecording());
}
