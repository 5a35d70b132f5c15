#pragma once
// Whether a key the user just pressed may become the read shortcut or the
// voice key, and why not. Main thread (the system-shortcut look-up asks the
// X server).
#include <QString>
#include <optional>

#include "core/KeyCombo.h"

struct ShortcutVerdict {
    enum class Kind { warn, refuse, save };
    Kind kind = Kind::save;
    QString message;  // what a warning costs, or why it is refused

    static ShortcutVerdict warn(const QString& m) { return {Kind::warn, m}; }
    static ShortcutVerdict refuse(const QString& m) { return {Kind::refuse, m}; }
    static ShortcutVerdict save() { return {Kind::save, QString()}; }
    bool operator==(const ShortcutVerdict&) const = default;

    // The ordered rules for a read shortcut: the system's, then the voice
    // key's key, then typing keys (a warning naming what is lost).
    static ShortcutVerdict forRead(const KeyCombo& combo, const std::optional<KeyCombo>& voiceKey);
    // A voice key on the read shortcut's key is refused; anything else saves.
    static ShortcutVerdict forVoice(const KeyCombo& combo, const std::optional<KeyCombo>& readShortcut);

    // "save", "warn(\"…\")", "refuse(\"…\")": for failure details.
    QString describe() const;
};

namespace ShortcutDefaults {
// The first of ⌥⇧R, ⌃⌥R, ⌥⇧S that no other client claims (⌥⇧R when all are).
KeyCombo freeDefaultRead();
}  // namespace ShortcutDefaults
