#pragma once
// Markdown turned into the text to speak and the text to show, with a map
// between the two so highlighting lands on the word shown.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/AttributedText.h"
#include "core/TextRange.h"

struct CleanedText {
    // `len` units of `spoken` from `s` are the same characters as `len`
    // units of `display` from `d`. Both offsets increase along the list.
    struct MapRun {
        int s = 0;
        int d = 0;
        int len = 0;
        bool operator==(const MapRun&) const = default;
    };

    QString spoken;
    AttributedText display;
    std::vector<MapRun> map;

    // The display range of a spoken range; it never runs past one map run.
    // None when the spoken position is not mapped (an announcement).
    std::optional<TextRange> displayRange(TextRange spokenRange) const;
    // The display stretch from the first to the last mapped unit of a spoken
    // range, across runs (a sentence over several shown lines); none when no
    // unit of it is mapped.
    std::optional<TextRange> displaySpan(TextRange spokenRange) const;
    // The spoken offset of a display offset, or of the next mapped stretch
    // after it; none past the last one.
    std::optional<int> spokenIndex(int displayOffset) const;
};

namespace Markdown {

// Rendered: styled display, code blocks and tables announced. Plain: the
// result of MarkdownText::clean, shown and spoken, mapped one to one.
// Main thread (reads MDStyle::scale).
CleanedText parse(const QString& text, bool renderMarkdown);

// How a piece of inline code is said: a path by its last part, a call by its
// name, marks alone as "code".
QString spokenCode(const QString& code);

// An inline construct found in a line: styled text (with the attributes it
// merges in) or a code span.
struct InlineKind {
    enum Kind { styled, code } kind = styled;
    AttributeChanges changes;
};

// The cells of one table line, trimmed.
QStringList cells(const QString& line);

}  // namespace Markdown
