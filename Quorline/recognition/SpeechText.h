#pragma once
// The one clean-up every recognised text passes before it is typed, pasted or
// kept: line breaks folded, a lone sound annotation dropped, fillers removed
// (when the user wants it), Korean dates and times in digits, known names
// spelt canonically, then the user's own replacement pairs. Pure apart from
// one optional log line; any thread.
#include <QString>

#include "core/Prefs.h"

namespace SpeechText {
QString clean(const QString& text, const Prefs& prefs, const QString& language = QStringLiteral("en"),
              bool quiet = false);
// The text in double quotes with backslash escapes, as the log quotes it.
QString quoted(const QString& text);
}
