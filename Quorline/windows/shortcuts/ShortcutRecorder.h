#pragma once
// The button that shows a shortcut and records a new one: a click opens a
// transient pop-over (ShortcutPopover) under it; a second click closes it.
// A saved key becomes the button's title and goes to `onCapture`.
//
// For the Settings and onboarding windows:
//   auto* read = new ShortcutRecorder(ShortcutMode::combination, prefs.readShortcut);
//   read->conflict = [&] { return std::optional<KeyCombo>(currentVoiceKey); };
//   read->onCapture = [&](const KeyCombo& k) { /* fold into Prefs */ };
//   read->set(prefs.readShortcut);   // shows stored settings, no onCapture
//
// Main thread only.
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>

#include "core/KeyCombo.h"
#include "windows/shortcuts/ShortcutPopover.h"

#include "widgets/Popover.h"

class ShortcutRecorder : public QPushButton {
    Q_OBJECT
public:
    using Mode = ShortcutMode;
    explicit ShortcutRecorder(Mode mode, const KeyCombo& initial = KeyCombo::defaultRead(), QWidget* parent = nullptr);
    // Stops an open recording.
    ~ShortcutRecorder() override;

    // Called after a save with the saved key.
    std::function<void(const KeyCombo&)> onCapture;
    // The other shortcut when recording starts (the voice key for the read
    // shortcut's recorder, the read shortcut for the voice key's).
    std::function<std::optional<KeyCombo>()> conflict;

    const Mode mode;
    const KeyCombo& combo() const { return combo_; }
    // Shows a stored shortcut; does not call onCapture.
    void set(const KeyCombo& combo);
    // The pop-over is open.
    bool isRecording() const;
    // The open pop-over's controller, if any.
    ShortcutPopover* recorder() const { return recorder_; }
    Popover* popover() const { return popover_; }

    // The button's action: opens the pop-over and starts recording, or
    // closes an open one.
    void beginRecording();

private:
    void popoverDidClose();

    KeyCombo combo_;
    QPointer<Popover> popover_;
    QPointer<ShortcutPopover> recorder_;
};
