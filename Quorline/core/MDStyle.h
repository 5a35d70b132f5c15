#pragma once
// How rendered Markdown looks: fonts, paragraph styles and colours, all sizes
// following one text scale.
#include "core/AttributedText.h"
#include "platform/desktop/Color.h"

namespace MDStyle {

// The one text-size factor; read when a font is made, so text parsed earlier
// keeps its sizes. Main thread.
extern double scale;

// Base size times the scale, rounded half away from zero.
double scaled(double base);

TextFont body();
TextFont bold();
TextFont italic();
TextFont code();       // inline code
TextFont codeBlock();  // fenced blocks
TextFont heading(int level);

// Every call makes a new style (and new blocks), so two calls give two boxes.
ParagraphStyle paragraph();
ParagraphStyle listParagraph(double indent);
ParagraphStyle codeBlockParagraph();
ParagraphStyle quoteParagraph();
// The shared table of one Markdown table, and the style of one of its cells.
TextTable table(int columns);
ParagraphStyle tableCellParagraph(const TextTable& table, int row, int column);

const DynamicColor& quoteBar();
const DynamicColor& boxTint();
const DynamicColor& tableBorder();
// The colour a role stands for (body is kBodyColor).
const DynamicColor& color(ColorRole role);

}  // namespace MDStyle
