/*
 * Supplies the fonts, paragraph styles and colours that rendered text carries. Fonts pass through
 * one helper that applies the shared scale, while indents, spacing and padding are fixed numbers
 * that ignore it. Paragraph styles take a fresh id on each call, so a caller that wants several
 * lines in one box, or several cells in one table, must make the style or table once and reuse it.
 * Blocks name their colours by role, and `color` turns a role into its light and dark values.
 */
#include "core/MDStyle.h"

#include <cmath>

#include "core/Constants.h"

namespace MDStyle {

double scale = 1.0;

double scaled(double base) { return std::round(base * scale); }

static TextFont font(FontRole role, double base, int weight, bool italic = false, bool mono = false, int level = 0) {
    return TextFont{role, level, scaled(base), weight, italic, mono};
}

TextFont body() { return font(FontRole::body, 19, 400); }
TextFont bold() { return font(FontRole::bold, 19, 700); }
TextFont italic() { return font(FontRole::italic, 19, 400, true); }
// At scale 1 the 16.5 rounds up to 17, so inline code comes out 2 below the body's 19.
TextFont code() { return font(FontRole::code, 16.5, 400, false, true); }
TextFont codeBlock() { return font(FontRole::codeBlock, 15, 400, false, true); }

TextFont heading(int level) {
    static const double sizes[] = {26, 23, 21, 20, 19, 19};
    // A level below 1 counts as 1; one above 6 keeps its number but takes the smallest size. At
    // scale 1, heading(0) is size 26 at level 1 and heading(9) is size 19 at level 9.
    const int l = std::max(1, level);
    return font(FontRole::heading, l <= 6 ? sizes[l - 1] : 19, 700, false, false, l);
}

static ParagraphStyle newStyle() {
    ParagraphStyle s;
    s.id = nextTextObjectId();
    return s;
}

ParagraphStyle paragraph() {
    ParagraphStyle s = newStyle();
    s.paragraphSpacing = 8;
    return s;
}

ParagraphStyle listParagraph(double indent) {
    ParagraphStyle s = newStyle();
    // Wrapped lines start 18 further in than the first, which leaves room for the marker: an
    // indent of 16 gives 16 and 34.
    s.headIndent = indent + 18;
    s.firstLineHeadIndent = indent;
    s.paragraphSpacing = 2;
    return s;
}

// The box of a code block or the bar of a quote: one table block in a
// one-column table, full width, set in from the left.
static TextBlock boxBlock() {
    TextBlock b;
    b.id = nextTextObjectId();
    b.table = TextTable{nextTextObjectId(), 1, true, false, false};
    b.contentWidthPercent = 100;
    b.margin = Edges{16, 0, 0, 4};
    return b;
}

ParagraphStyle codeBlockParagraph() {
    ParagraphStyle s = newStyle();
    TextBlock b = boxBlock();
    b.background = ColorRole::boxTint;
    b.padding = Edges{10, 10, 10, 10};
    s.textBlocks.push_back(b);
    return s;
}

ParagraphStyle quoteParagraph() {
    ParagraphStyle s = newStyle();
    TextBlock b = boxBlock();
    b.border = Edges{3, 0, 0, 0};
    b.borderColor = ColorRole::quoteBar;
    b.padding = Edges{12, 2, 0, 2};
    s.textBlocks.push_back(b);
    s.paragraphSpacing = 2;
    return s;
}

TextTable table(int columns) { return TextTable{nextTextObjectId(), std::max(1, columns), true, true, false}; }

ParagraphStyle tableCellParagraph(const TextTable& table, int row, int column) {
    ParagraphStyle s = newStyle();
    TextBlock b;
    b.id = nextTextObjectId();
    // The caller's table comes along with its id, which ties the cells together; a table made here
    // would give each cell its own.
    b.table = table;
    b.row = row;
    b.column = column;
    b.border = Edges{1, 1, 1, 1};
    b.borderColor = ColorRole::tableBorder;
    b.padding = Edges{7, 7, 7, 7};
    if (row == 0) b.background = ColorRole::boxTint;
    s.textBlocks.push_back(b);
    return s;
}

static DynamicColor grey(double light, double lightAlpha, double dark, double darkAlpha) {
    return DynamicColor{RGBAColor{light, light, light, lightAlpha}, RGBAColor{dark, dark, dark, darkAlpha}};
}

const DynamicColor& quoteBar() {
    static const DynamicColor v = grey(0.68, 1, 0.45, 1);
    return v;
}

const DynamicColor& boxTint() {
    static const DynamicColor v = grey(0.0, 0.06, 1.0, 0.08);
    return v;
}

// The opaque grey of current systems, which stands off the panel in both
// appearances (the translucent separator colour of older ones did not).
const DynamicColor& tableBorder() {
    static const DynamicColor v = grey(0.902, 1, 0.26, 1);
    return v;
}

const DynamicColor& color(ColorRole role) {
    // There is no default case, so body and any role without a case of its own end at kBodyColor.
    switch (role) {
    case ColorRole::quoteBar: return quoteBar();
    case ColorRole::boxTint: return boxTint();
    case ColorRole::tableBorder: return tableBorder();
    case ColorRole::body: break;
    }
    return kBodyColor();
}

}  // namespace MDStyle
