#pragma once
// What the Markdown rendering checks read off a display text: blocks of
// paragraphs, colours resolved for an appearance and taken in grey, and the
// printed forms of their failure details.
#include <QString>
#include <functional>
#include <set>
#include <optional>
#include <vector>

#include "core/AttributedText.h"
#include "platform/desktop/Color.h"

namespace MarkdownCheckReadings {

struct Appearance {
    QString name;
    bool dark;
};
// Light first, then dark, as the platform names them.
const std::vector<Appearance>& appearances();

struct Grey {
    double white = 0;
    double alpha = 0;
};
std::optional<Grey> grey(const std::optional<DynamicColor>& color, const Appearance& appearance);
std::optional<DynamicColor> colorOf(const std::optional<ColorRole>& role);

// The first text block of the paragraph style at a position.
std::optional<TextBlock> blockAt(const AttributedText& text, int position);
// The same at the first occurrence of a text; none when it does not occur.
std::optional<TextBlock> blockOf(const AttributedText& text, const QString& needle);

// The run walker: every attribute run inside the range, in order, with its
// block; gives the set of blocks met (by identity). The first per-run check
// is always that the run keeps the body colour, under the given name.
std::set<int> walkRuns(const AttributedText& text, TextRange range, const QString& colourCheck,
                       const std::function<void(const TextRun&, const std::optional<TextBlock>&)>& perRun);

QString describe(const std::optional<DynamicColor>& color);
QString describe(const std::optional<Grey>& grey);
QString describe(const TextRange& range);

}  // namespace MarkdownCheckReadings
