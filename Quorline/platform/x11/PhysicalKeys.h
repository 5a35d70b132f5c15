#pragma once
// The keyboard's keys by position. The stored key codes name a place on the
// keyboard (12 is the key right of Tab, whatever it types); the X server
// numbers the same keys with keycodes of its own and XKB names them ("AD01").
// The table between the two is one of positions, not of one layout's symbols,
// so a key recorded under a German or Russian layout is matched as the key
// the user pressed, and the ISO key left of Z is a key of its own.
#include <QString>
#include <cstdint>
#include <optional>

namespace PhysicalKeys {

// The XKB name of the key at a stored code's place ("AC01" for 0); empty for
// codes without a key of their own (fn). Any thread.
QString keyName(std::uint16_t storedCode);
// The stored code of an XKB key name; none for keys the table lacks. Any thread.
std::optional<std::uint16_t> storedCode(const QString& keyName);

// Whether layouts change what the key at a stored code's place types (the
// letters, digits and punctuation) or which side it is (the modifiers):
// such keys are matched by their place, the others by their symbol first.
bool layoutMoves(std::uint16_t storedCode);

// Main thread: the stored code of the X keycode a window's key event carries
// (its native scan code), read through the server's current key names; none
// when the keycode names no key of the table or there is no display.
std::optional<std::uint16_t> storedCodeOfX11Key(std::uint32_t x11KeyCode);

// The text a keysym types ("ü" for udiaeresis, "к" for Cyrillic_ka); empty
// for keysyms that type nothing. Any thread.
QString keysymText(std::uint32_t keysym);

}  // namespace PhysicalKeys
