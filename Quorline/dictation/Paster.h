#pragma once
// Puts a finished take into the focused field of the application in front
// the way a user would paste it: the take goes onto the clipboard and a
// synthetic paste key (Ctrl+V on this platform) is posted. Whatever the
// clipboard held (every format) comes back half a second later, unless the
// user keeps transcripts on the clipboard or something newer arrived.
#include <QString>
#include <functional>
#include <vector>

#include "platform/KeyEvent.h"

class Pasteboard;

namespace Paster {

using PostEvents = std::function<void(const std::vector<KeyEvent>&)>;

// Main thread. `pasteboard` must live until the restore has run (0.5 s);
// `postEvents` receives the paste keys in order (the default posts them
// with XTest). True when the paste key was sent; false when the take was
// only left on the clipboard (not trusted).
bool paste(const QString& take, bool trusted, Pasteboard& pasteboard, bool keepOnClipboard,
           const PostEvents& postEvents = {});

// The paste key pair: key down then key up of key code 9 (V) with exactly
// the control flag, both marked with the own-event marker. Any thread.
std::vector<KeyEvent> commandV();

}  // namespace Paster
