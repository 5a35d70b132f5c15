#pragma once
// Display text as a plain value: a string with runs of text attributes
// (font, colour role, paragraph style with its text blocks). The reading
// panel turns it into something Qt can draw; checks read it directly.
#include <QString>
#include <optional>
#include <vector>

#include "core/TextRange.h"

enum class FontRole { body, bold, italic, code, codeBlock, heading };

struct TextFont {
    FontRole role = FontRole::body;
    int headingLevel = 0;  // 1 to 6 for headings, else 0
    double size = 0;       // points, already scaled
    int weight = 400;      // 400 regular, 700 bold
    bool italic = false;   // the slant
    bool monospaced = false;
    bool operator==(const TextFont&) const = default;
};

// Colours by role, resolved for the appearance they are drawn in (MDStyle::color).
enum class ColorRole { body, quoteBar, boxTint, tableBorder };

struct Edges {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Edges&) const = default;
};

// The text table a block belongs to. `id` is its identity: two tables made
// separately never share one.
struct TextTable {
    int id = 0;
    int columns = 1;
    bool automaticLayout = true;
    bool collapsesBorders = false;
    bool hidesEmptyCells = false;
    bool operator==(const TextTable&) const = default;
};

// One table block (a box, a bar, a cell). `id` is its identity, so two
// paragraphs share a box only when they carry the same block.
struct TextBlock {
    int id = 0;
    TextTable table;
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    std::optional<double> contentWidthPercent;
    Edges margin, border, padding;
    std::optional<ColorRole> background;
    // One border colour for every edge (AppKit's per-edge colours are all set alike here).
    std::optional<ColorRole> borderColor;
    bool operator==(const TextBlock&) const = default;
};

struct ParagraphStyle {
    int id = 0;  // each style made is a new one
    double paragraphSpacing = 0;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    std::vector<TextBlock> textBlocks;
    bool operator==(const ParagraphStyle&) const = default;
};

struct TextAttributes {
    TextFont font;
    std::optional<ColorRole> foreground;
    std::optional<ParagraphStyle> paragraph;
    int strikethrough = 0;  // 0 none, 1 a single line
    bool operator==(const TextAttributes&) const = default;
};

// What an inline construct changes in the attributes around it; set values
// replace the ones already there.
struct AttributeChanges {
    std::optional<TextFont> font;
    std::optional<int> strikethrough;
    TextAttributes appliedTo(TextAttributes base) const {
        if (font) base.font = *font;
        if (strikethrough) base.strikethrough = *strikethrough;
        return base;
    }
};

struct TextRun {
    TextRange range;
    TextAttributes attributes;
};

class AttributedText {
public:
    AttributedText() = default;
    AttributedText(const QString& text, const TextAttributes& attributes) { append(text, attributes); }

    const QString& string() const { return string_; }
    int length() const { return static_cast<int>(string_.size()); }
    // Runs tile the string; neighbours never carry equal attributes.
    const std::vector<TextRun>& runs() const { return runs_; }

    void append(const QString& text, const TextAttributes& attributes);
    // The attributes at a position; none outside the text.
    const TextAttributes* attributesAt(int position) const;
    // The runs inside a range, each clipped to it, in order.
    std::vector<TextRun> runs(TextRange within) const;

    bool operator==(const AttributedText&) const = default;

private:
    QString string_;
    std::vector<TextRun> runs_;
};

// Fresh identities for styles, blocks and tables (process-wide, thread-safe).
int nextTextObjectId();
