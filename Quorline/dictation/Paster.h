#pragma once
// Puts a finished take into the focused field of the application in front
// the way a user would paste it: the take goes onto the clipboard and the
// window's paste key is posted (Ctrl+V, Ctrl+Shift+V in a terminal), or,
// in a terminal with no paste key, the take is typed. Whatever the
// clipboard held (every format) comes back once the target has fetched the
// take (at least half a second after the key, at most five seconds when it
// never asks), unless the user keeps transcripts on the clipboard or
// something newer arrived (a clipboard manager that takes the take over,
// offering the same text, brings nothing newer).
#include <QString>
#include <functional>
#include <vector>

#include "dictation/PasteTarget.h"
#include "platform/x11/KeyEvent.h"

class Pasteboard;

namespace Paster {

using PostEvents = std::function<void(const std::vector<KeyEvent>&)>;
using TypeText = std::function<bool(const QString&)>;

// The earliest and the latest restore of the clipboard after a paste key.
constexpr double restoreDelay = 0.5;
constexpr double restoreBound = 5.0;

// Checks: when set, the restore reads its seconds from here instead of the
// steady clock, so its delay and bound do not depend on how busy the
// machine is (main thread).
inline std::function<double()> clockForTests;

// Main thread. `pasteboard` must live until the restore has run;
// `postEvents` receives the paste keys in order (the default posts them
// with XTest), `typeText` the typed take (the default types with XTest).
// True when the take was pasted or typed; false when it was only left on
// the clipboard (not trusted, or no key could be posted).
bool paste(const QString& take, bool trusted, Pasteboard& pasteboard, bool keepOnClipboard,
           const PostEvents& postEvents = {}, PasteTarget::Landing landing = PasteTarget::Landing::controlV,
           const TypeText& typeText = {});

// The paste key pair: key down then key up of key code 9 (V) with exactly
// the control flag, both marked with the own-event marker. Any thread.
std::vector<KeyEvent> commandV();
// The same with control and shift: a terminal's paste key.
std::vector<KeyEvent> controlShiftV();

}  // namespace Paster
