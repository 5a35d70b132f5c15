#include "windows/shortcuts/RecorderEvent.h"

#include <QKeyEvent>

#include "core/KeyCombo.h"
#include "platform/x11/KeyCodes.h"
#include "platform/x11/PhysicalKeys.h"

namespace {
// A key the table has no code for: above the keyboard's own codes.
constexpr std::uint16_t kUnknownKey = 0xFFFF;

RecorderEvent make(RecorderEvent::Kind kind, KeyEvent::Type type, std::uint16_t keyCode, std::uint64_t flags,
                   const QString& characters) {
    RecorderEvent e;
    e.kind = kind;
    e.key.type = type;
    e.key.keyCode = keyCode;
    e.key.flags = flags;
    e.key.characters = characters;
    e.key.charactersIgnoringModifiers = characters;
    return e;
}

// The characters a key types without control, option or command, as the
// function-key and arrow keys report them on the original platform.
QString charactersOf(std::uint16_t mac, KeyCodes::KeySym sym, const QString& text) {
    for (const auto& [k, number] : KeyCombo::functionKeyCodes())
        if (k == mac) return QString(QChar(static_cast<char16_t>(0xF703 + number)));
    switch (mac) {
    case 126: return QString(QChar(0xF700));
    case 125: return QString(QChar(0xF701));
    case 123: return QString(QChar(0xF702));
    case 124: return QString(QChar(0xF703));
    default: break;
    }
    // The symbol the active layout gives the key ("ü", "к"), not the text,
    // which control turns into a control character.
    if (const QString typed = PhysicalKeys::keysymText(sym); !typed.isEmpty()) return typed;
    return text;
}
}  // namespace

RecorderEvent RecorderEvent::keyDown(std::uint16_t keyCode, std::uint64_t flags, const QString& characters) {
    return make(Kind::keyDown, KeyEvent::Type::keyDown, keyCode, flags, characters);
}

RecorderEvent RecorderEvent::keyUp(std::uint16_t keyCode, std::uint64_t flags, const QString& characters) {
    return make(Kind::keyUp, KeyEvent::Type::keyUp, keyCode, flags, characters);
}

RecorderEvent RecorderEvent::flagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
    return make(Kind::flagsChanged, KeyEvent::Type::flagsChanged, keyCode, flags, QString());
}

RecorderEvent RecorderEvent::systemDefined(int subtype, std::int64_t data1) {
    RecorderEvent e;
    e.kind = Kind::systemDefined;
    e.subtype = subtype;
    e.data1 = data1;
    return e;
}

RecorderEvent RecorderEvent::fromKeyEvent(const KeyEvent& event) {
    RecorderEvent e;
    e.key = event;
    switch (event.type) {
    case KeyEvent::Type::keyDown: e.kind = Kind::keyDown; break;
    case KeyEvent::Type::keyUp: e.kind = Kind::keyUp; break;
    case KeyEvent::Type::flagsChanged: e.kind = Kind::flagsChanged; break;
    }
    return e;
}

std::optional<RecorderEvent> RecorderEvent::fromQt(const QKeyEvent& event) {
    const bool down = event.type() == QEvent::KeyPress;
    if (!down && event.type() != QEvent::KeyRelease) return std::nullopt;
    const auto sym = static_cast<KeyCodes::KeySym>(event.nativeVirtualKey());
    // The key by its place on the keyboard (the X keycode), so any layout
    // records the key pressed; by its symbol when the event has no keycode.
    std::optional<std::uint16_t> placed;
    if (event.nativeScanCode() != 0) placed = PhysicalKeys::storedCodeOfX11Key(event.nativeScanCode());
    const std::uint16_t mac = placed ? *placed : KeyCodes::macKeyCode(sym).value_or(kUnknownKey);
    const auto state = static_cast<unsigned>(event.nativeModifiers());
    if (mac >= 54 && mac <= 63) {
        // Caps Lock changes no flag the recorder looks at.
        return flagsChanged(mac, KeyCodes::flagsAfterModifierKey(state, mac, down));
    }
    const QString chars = charactersOf(mac, sym, event.text());
    RecorderEvent e = down ? keyDown(mac, KeyCodes::flagsFromState(state), chars)
                           : keyUp(mac, KeyCodes::flagsFromState(state), chars);
    e.isRepeat = event.isAutoRepeat();
    return e;
}
