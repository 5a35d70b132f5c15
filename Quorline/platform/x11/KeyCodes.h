#pragma once
// The table between the macOS virtual key codes the settings keep and X11
// keysyms, and the modifier mapping: command ↔ Super, option ↔ Alt,
// control ↔ Control, shift ↔ Shift.
#include <cstdint>
#include <optional>

namespace KeyCodes {

using KeySym = std::uint32_t;

// The keysym to grab or post for a stored key code (the unshifted symbol of
// a US layout); none for keys X11 has no symbol for (fn).
std::optional<KeySym> keysym(std::uint16_t macKeyCode);
// The stored key code of an X11 key, from any symbol the key may report
// (shifted symbols, keypad symbols without Num Lock, AltGr on the right Alt).
std::optional<std::uint16_t> macKeyCode(KeySym keysym);

// X11 modifier masks. Alt and Super are Mod1 and Mod4 on the usual server
// maps; the event tap may fill them from the display's modifier map.
struct X11Masks {
    unsigned shift = 1u << 0;
    unsigned lock = 1u << 1;
    unsigned control = 1u << 2;
    unsigned alt = 1u << 3;
    unsigned numLock = 1u << 4;
    unsigned super = 1u << 6;
};

// Quartz event flags of an X11 key event state.
std::uint64_t flagsFromState(unsigned state, const X11Masks& masks = {});
// The X11 state of Quartz flags (shift, control, option, command only).
unsigned stateFromFlags(std::uint64_t flags, const X11Masks& masks = {});
// The Quartz flag that a modifier key (key codes 54 to 63) holds down: none
// for Caps Lock and for every other key.
std::uint64_t modifierFlag(std::uint16_t macKeyCode);
// X11 reports the state before the event: the flags once a modifier key has
// gone down (`pressed`) or up.
std::uint64_t flagsAfterModifierKey(unsigned state, std::uint16_t macKeyCode, bool pressed,
                                    const X11Masks& masks = {});

// The keys the application posts to copy and paste: Ctrl+C and Ctrl+V.
struct SyntheticKey {
    KeySym keysym;
    unsigned state;
};
SyntheticKey syntheticCopy(const X11Masks& masks = {});
SyntheticKey syntheticPaste(const X11Masks& masks = {});

}  // namespace KeyCodes
