// --shortcut-png <folder> [lang=<code>] [light] [dark]: the shortcut
// recorder's pop-over in its eleven states, each fed the synthetic keys that
// lead there, as "01-waiting.png" … "11-voice-key-letter.png", and the
// Settings row of a saved shortcut (the key K alone, with its warning) as
// "12-settings-row-k.png".
#include <QWidget>

#include "devtools/Capture.h"
#include "devtools/RenderingModes.h"
#include "platform/desktop/Appearance.h"
#include "platform/queues/RunLoop.h"
#include "shell/ReviewAsk.h"
#include "shell/app/DevModes.h"
#include "windows/settings/SettingsWindow.h"
#include "windows/shortcuts/ShortcutPopover.h"

namespace {
using F = std::uint64_t;
// Replays lists of synthetic key events into a fresh recorder pop-over per state and captures
// where each list leads. A state names its image and supplies the mode, the combination to clash
// with and the events, which are handled in order before the pop-over is sized and written. The
// last image comes from a settings window filled with in-memory preferences. A failed image makes
// the final result fail but does not stop the others.
constexpr F shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000, function = 0x800000;

struct State {
    const char* name;
    ShortcutMode mode;
    KeyCombo conflict;
    // Handled in list order; an empty list leaves the pop-over in its opening state.
    std::vector<RecorderEvent> events;
};

std::vector<State> states() {
    // AppKit reports function keys as characters in the private-use range; 0xF710 is F13.
    const QString f13 = QString(QChar(0xF710));
    const KeyCombo voice = KeyCombo::defaultVoice();
    // Serves as the clash in state 09, which gets the same key press as 04; only this value
    // differs between the two.
    const KeyCombo f13Key{105, {}, QStringLiteral("F13")};
    using E = RecorderEvent;
    // An event carries the whole set of modifiers held at that moment, not just the change: in 02,
    // control comes first, then control | option. A key press brings its own set, so 03 needs no
    // separate event for option.
    return {
        {"01-waiting", ShortcutMode::combination, voice, {}},
        {"02-holding-ctrl-opt",
         ShortcutMode::combination,
         voice,
         {E::flagsChanged(59, control), E::flagsChanged(58, control | option)}},
        {"03-saved-ctrl-opt-k",
         ShortcutMode::combination,
         voice,
         {E::flagsChanged(59, control), E::keyDown(40, control | option, "k")}},
        {"04-saved-f13", ShortcutMode::combination, voice, {E::keyDown(105, function, f13)}},
        {"05-letter-alone", ShortcutMode::combination, voice, {E::keyDown(40, 0, "k")}},
        {"06-shift-letter", ShortcutMode::combination, voice, {E::keyDown(40, shift, "K")}},
        {"07-taken-by-macos", ShortcutMode::combination, voice, {E::keyDown(21, shift | command, "4")}},
        {"08-system-key", ShortcutMode::combination, voice, {E::keyDown(176, 0, "")}},
        {"09-voice-key-clash", ShortcutMode::combination, f13Key, {E::keyDown(105, function, f13)}},
        {"10-voice-key-saved", ShortcutMode::singleKey, KeyCombo::defaultRead(), {E::flagsChanged(54, command)}},
        {"11-voice-key-letter", ShortcutMode::singleKey, KeyCombo::defaultRead(), {E::keyDown(40, 0, "k")}},
    };
}
}  // namespace

QL_DEV_MODE(shortcutPng, "--shortcut-png") {
    const QString folder = arguments.value(flagIndex + 1);
    RenderingModes::ensureApplication();
    ReviewAsk::isOn = true;
    RenderingModes::applyLanguageOption(arguments);
    // With both words given, dark is applied last and wins.
    if (RenderingModes::hasWord(arguments, QStringLiteral("light"))) Appearance::setApplicationAppearance(false);
    if (RenderingModes::hasWord(arguments, QStringLiteral("dark"))) Appearance::setApplicationAppearance(true);
    bool written = true;
    for (const State& state : states()) {
        // A new window for each state keeps one recording from leaking into the next. It owns the
        // pop-over and deletes it at the end of the pass.
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        auto* popover = new ShortcutPopover(state.mode, state.conflict, &window);
        // The saved states stay on screen; nothing closes here.
        popover->closeDelay = 3600;
        for (const RecorderEvent& e : state.events) popover->handle(e);
        // Sized only after the events, since they can change what the pop-over shows.
        popover->adjustSize();
        window.resize(popover->sizeHint());
        popover->resize(popover->sizeHint());
        // The capture stands left of && so that it runs even when an earlier image failed.
        written = Capture::write(popover, folder, QString::fromUtf8(state.name), false) && written;
    }
    // The Settings row that shows a saved shortcut.
    SettingsWindow settings;
    // Starts from default preferences rather than the saved ones, so the user's own settings don't
    // appear in the image.
    Prefs prefs;
    prefs.readShortcut = KeyCombo{40, {}, QStringLiteral("K")};
    settings.refresh(prefs);
    settings.select(QStringLiteral("Read Aloud"));
    // Must be set before show(), or the window would appear on the desktop.
    settings.setAttribute(Qt::WA_DontShowOnScreen, true);
    settings.show();
    // Gives the event loop time to deal with pending layout and paint events before the capture.
    RunLoop::spin(0.05);
    written = Capture::write(&settings, folder, QStringLiteral("12-settings-row-k"), true) && written;
    settings.hide();
    return RenderingModes::result(written, folder);
}
