#pragma once
// The text the user selected in the application in front, for the read
// shortcut.
#include <QString>
#include <optional>

class Pasteboard;

namespace Selection {

// First the highlighted text (PRIMARY) when it belongs to the application
// in front; otherwise a synthetic copy (Ctrl+C) and a watch of the clipboard
// every 15 ms for at most 0.4 s. What the copy replaced on the clipboard
// (every format it held) is put back unless something newer arrived. The
// result is trimmed of blanks and line breaks (possibly empty), or none when
// nothing was highlighted and no text was copied in time.
//
// Main thread; blocks for up to about 0.6 s, handling only clipboard and
// other non-input events meanwhile (the clipboard's change notices arrive
// through the event loop).
std::optional<QString> capture();
// The same with the clipboard given (checks pass a private one) and the
// highlight reader and copy poster replaceable.
struct Sources {
    std::optional<QString> (*highlighted)();
    void (*postCopy)();
};
std::optional<QString> capture(Pasteboard& pasteboard, const Sources& sources);
Sources systemSources();

}  // namespace Selection
