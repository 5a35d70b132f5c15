#pragma once
// The Markdown patterns that rendered and plain mode share, compiled once.
#include "platform/text/IcuRegex.h"

namespace MarkdownPatterns {
const IcuRegex& image();      // ![alt](url) → alt in group 1
const IcuRegex& link();       // [text](url) → text in group 1
const IcuRegex& bareURL();    // http:// or https:// up to a blank
const IcuRegex& autolink();   // <https://...> → the address in group 1
const IcuRegex& codeSpan();   // `code` → code in group 1
// " Code block. ", or " Yaml code block. " for a fence tagged yaml.
QString codeBlockAnnouncement(const QString& language);
}
