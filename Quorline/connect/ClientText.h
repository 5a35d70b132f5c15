#pragma once
// Text a client chose (its id, name, capabilities, session ids) on its way
// into log lines and onto the screen. Nothing a client names is trusted: a
// line feed would forge log lines, a bidirectional override would make
// "gpj.exe" read as "exe.jpg".
#include <QString>

namespace ClientText {
// The text without control characters (C0, DEL, C1), line and paragraph
// separators and bidirectional formatting characters (embeddings,
// overrides, isolates, marks); cut to `maxChars` characters with "…" when
// longer (0 keeps every character).
QString filtered(const QString& text, int maxChars = 0);
// The short log form of a client-chosen id: the id itself when it is 1 to 64
// characters of ASCII letters, digits, ".", "_", ":" and "-", else
// "<" + its character count + " chars>".
QString token(const QString& id);
}
