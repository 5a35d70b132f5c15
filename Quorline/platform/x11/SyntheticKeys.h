#pragma once
// Posting keys as if the user typed them (XTest on X11). Every key posted
// here with the own-event marker (and all typed text) is written to the
// synthetic-event ledger first, so the listen-only view recognises it as
// ours; an unmarked key reaches the application's own listeners as the
// user's would (the interface driver's keys). Modifier keys the user holds (a
// held voice key) are let go while the keys are posted and pressed again after
// them, so the keys carry exactly the modifiers asked for. Callable from any
// thread; calls are serialised on one private display connection. Posting
// blocks until the server has the events.
#include <QString>
#include <optional>
#include <vector>

#include "platform/x11/KeyEvent.h"

namespace SyntheticKeys {
// A key down and its key up with exactly these flags, both carrying the
// own-event marker: what the application posts for copy and paste.
std::vector<KeyEvent> ownKeyPair(std::uint16_t keyCode, std::uint64_t flags);

// Posts the events in order: a key down presses the modifier keys of its
// flags (shift, control, option, command) that are not down yet and then
// the key; a key up releases the key and then the modifiers its down
// pressed. Returns how many events were posted (an event whose key has no
// X11 key is left out); 0 without a display that offers XTEST.
int post(const std::vector<KeyEvent>& events);

// The same, only while the keyboard focus is in `window` (as typeTextInto
// checks it): 0, with nothing posted, when the focus is elsewhere.
int postInto(const std::vector<KeyEvent>& events, std::optional<unsigned long> window);

// Types text character by character, whatever the keyboard layout: a
// character without a key of its own is typed through a spare key code
// borrowed for it, with a short pause after each new mapping so clients
// read it first; borrowed keys keep their character for later text and are
// given back once unused for ten seconds (at the start of a later call).
// Returns false when nothing could be typed (no display or no XTEST).
bool typeText(const QString& text);

// The same, for one window: each character goes only while the keyboard
// focus is in `window` (checked with the server held, so that a window
// manager cannot move the focus between the check and the key). Returns
// false, with the rest untyped, once the focus is elsewhere.
bool typeTextInto(const QString& text, unsigned long window);

// Gives every key (macOS key code) that has no X11 key a spare key code of
// its own for the rest of the process, so it can be posted and grabbed.
// False when one of them could not be given a key.
bool provideKeys(const std::vector<std::uint16_t>& keyCodes);
}  // namespace SyntheticKeys
