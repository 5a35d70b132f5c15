#pragma once
// Plain speakable text from Markdown, for when rendering is off.
#include <QString>

namespace MarkdownText {
// A fixed sequence of pattern replacements; never fails.
QString clean(const QString& text);
}
