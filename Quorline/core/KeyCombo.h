#pragma once
// A keyboard shortcut as the settings keep it: a key with modifiers (the read
// shortcut) or a single held key (the voice key), with the label fixed when
// it was made. Immutable value; every function is pure and thread-safe.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11/KeyEvent.h"

struct KeyCombo {
    struct Mods {
        int rawValue = 0;
        static constexpr int commandBit = 1, optionBit = 2, shiftBit = 4, controlBit = 8;
        static Mods command() { return {commandBit}; }
        static Mods option() { return {optionBit}; }
        static Mods shift() { return {shiftBit}; }
        static Mods control() { return {controlBit}; }
        bool contains(Mods m) const { return (rawValue & m.rawValue) == m.rawValue; }
        bool isEmpty() const { return rawValue == 0; }
        Mods operator|(Mods m) const { return {rawValue | m.rawValue}; }
        bool operator==(const Mods&) const = default;
    };

    std::uint16_t keyCode = 0;
    Mods mods;
    QString label;

    bool operator==(const KeyCombo&) const = default;

    static const KeyCombo& defaultRead();
    static const KeyCombo& defaultVoice();
    // The 18 keys that may serve as the voice key, in their fixed order (the
    // Menu key last).
    static const std::vector<std::pair<std::uint16_t, QString>>& holdableKeys();
    static std::optional<QString> holdableLabel(std::uint16_t keyCode);

    // From a key-down event as the shortcut recorder captures it; none when
    // the key has no display name.
    static std::optional<KeyCombo> fromEvent(const KeyEvent& event);
    // A held-key combination from a key-down or modifier-change event.
    static std::optional<KeyCombo> fromHeldKeyEvent(const KeyEvent& event);
    // The voice key of the older settings format's hotkey name.
    static KeyCombo fromLegacyName(const QString& name);

    bool isModifier() const { return keyCode >= 54 && keyCode <= 63; }
    std::uint64_t heldFlag() const;
    bool matches(std::int64_t eventKeyCode, std::uint64_t flags) const;

    // {"keyCode", "mods", "label"} in that order; decoding needs all three
    // with their types and a key code from 0 to 65535.
    nlohmann::ordered_json toJson() const;
    static std::optional<KeyCombo> fromJson(const nlohmann::json& value);

    // Display helpers shared with the shortcut recorder.
    static Mods modsFromFlags(std::uint64_t flags);
    // The event flags of the modifiers (the inverse of modsFromFlags).
    static std::uint64_t flagsFromMods(Mods mods);
    // "Ctrl", "Alt", "Shift", "Super", in that order.
    static QStringList modifierSymbols(Mods mods);
    static std::optional<QString> keyName(std::uint16_t keyCode, const std::optional<QString>& characters);
    static std::optional<int> functionKeyNumber(std::uint16_t keyCode, const std::optional<QString>& characters);
    static const std::vector<std::pair<std::uint16_t, int>>& functionKeyCodes();
    static const std::vector<std::pair<std::uint16_t, QString>>& namedKeys();
    // Escape, Forward Delete, Help, Home, End, Page Up, Page Down and the arrows.
    static bool isNavigationKey(std::uint16_t keyCode);
    // A keyboard's own key (a dictation key): codes from 128 up that are not
    // function keys. Nothing can record it.
    static bool isSystemKey(std::uint16_t keyCode, const std::optional<QString>& characters);
    bool isHoldable() const { return holdableLabel(keyCode).has_value(); }

    // What the interface shows, in the interface language: "Right Alt",
    // "Ctrl+Space", "Alt+Shift+R", with the side, Shift and Space translated.
    // Labels saved with macOS glyphs ("⌥⇧R", "Right ⌘") read the same way.
    QString displayLabel() const;
    // The label without its leading modifiers ("R" of "Alt+Shift+R" and "⌥⇧R").
    QString keyPart() const;
    bool isFunctionKey() const;
    // Typing the key would reach the shortcut instead: no command, option or
    // control, and not a function, modifier or holdable key.
    bool takesTypingKey() const;
    // The Settings line under a read shortcut that takes a typing key
    // ("K won't type"); none otherwise.
    std::optional<QString> typingWarning() const;
    // The keycaps that show it: a held key alone as one cap, else one cap per
    // modifier then the key.
    QStringList caps() const;
};
