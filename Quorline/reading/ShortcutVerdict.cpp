/*
 * Judges a pressed key combination by running checks from hardest to mildest and returning at the
 * first that matches. Refusals come first, from the system look-up and the other shortcut, then
 * warnings about keys that will stop typing, and what passes them all is saved. The default
 * shortcut is chosen apart from these checks, by asking only whether another client holds a grab.
 */
#include "reading/ShortcutVerdict.h"

#include "core/L10n.h"
#include "reading/SystemShortcuts.h"

ShortcutVerdict ShortcutVerdict::forRead(const KeyCombo& combo, const std::optional<KeyCombo>& voiceKey) {
    if (auto why = SystemShortcuts::reason(combo)) return refuse(*why);
    // Only the key codes are compared, so the voice key's key is refused under any modifiers.
    if (voiceKey && voiceKey->keyCode == combo.keyCode) return refuse(L(QStringLiteral("That's your voice key.")));
    if (!combo.takesTypingKey()) return save();
    const QString part = combo.keyPart();
    const bool shiftOnly = combo.mods == KeyCombo::Mods::shift();
    // Shift with a key whose part is "R" warns about capital R; Shift with a digit falls through
    // to the general message.
    if (shiftOnly && part.size() == 1 && part[0].isLetter())
        return warn(L(QStringLiteral("Capital %@ won't type anymore."), part));
    if (KeyCombo::isNavigationKey(combo.keyCode))
        return warn(L(QStringLiteral("%@ won't work anymore."), combo.displayLabel()));
    QString name;
    switch (combo.keyCode) {
    case 36: name = L(QStringLiteral("Return")); break;
    case 48: name = L(QStringLiteral("Tab")); break;
    case 76: name = L(QStringLiteral("Enter")); break;
    case 51: name = L(QStringLiteral("Backspace")); break;
    case 49: name = L(QStringLiteral("Space")); break;
    default: name = part;
    }
    // Shift with code 36 is named "Shift+Return"; other modifiers are left out of the name.
    if (shiftOnly) name = L(QStringLiteral("Shift")) + QLatin1Char('+') + name;
    return warn(L(QStringLiteral("%@ won't type anymore."), name));
}

ShortcutVerdict ShortcutVerdict::forVoice(const KeyCombo& combo, const std::optional<KeyCombo>& readShortcut) {
    if (readShortcut && readShortcut->keyCode == combo.keyCode)
        return refuse(L(QStringLiteral("That's your Read Aloud shortcut.")));
    return save();
}

QString ShortcutVerdict::describe() const {
    switch (kind) {
    case Kind::save: return QStringLiteral("save");
    case Kind::warn: return QStringLiteral("warn(\"%1\")").arg(message);
    case Kind::refuse: return QStringLiteral("refuse(\"%1\")").arg(message);
    }
    return QString();
}

namespace ShortcutDefaults {
KeyCombo freeDefaultRead() {
    using M = KeyCombo::Mods;
    const KeyCombo candidates[] = {
        KeyCombo::defaultRead(),
        {15, M::control() | M::option(), QStringLiteral("Ctrl+Alt+R")},
        {1, M::option() | M::shift(), QStringLiteral("Alt+Shift+S")},
    };
    // Order is preference: a later candidate is tried only when those before it are grabbed.
    for (const KeyCombo& c : candidates)
        if (!SystemShortcuts::claims(c)) return c;
    return KeyCombo::defaultRead();
}
}  // namespace ShortcutDefaults
