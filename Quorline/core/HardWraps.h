#pragma once
// Text wrapped at a fixed width (a mail, a terminal, a manual page) shows as
// the paragraphs it was: a line break that only wrapped a line becomes a
// blank. Breaks that mean something stay: between paragraphs, before a list
// item, a heading, a quote or a table row, in short lines such as a poem's or
// an address's, inside a fenced code block, and between lines of Chinese,
// Japanese or Korean text, which take no blank. The length never changes, so
// every position keeps its place.
#include <QString>

namespace HardWraps {

QString flowed(const QString& text);

}  // namespace HardWraps
