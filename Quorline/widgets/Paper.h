#pragma once
// The palette of the application's own surfaces (Home, the controls pill,
// the voice picker, the language list's marks). Fixed colours are the same
// in both appearances; the others resolve to their light or dark value each
// time a widget paints.
#include <QColor>
#include <cstdint>

#include "platform/desktop/Color.h"

class QWidget;

namespace Paper {

// An sRGB colour from 0xRRGGBB and an alpha.
RGBAColor rgb(uint32_t hex, double alpha = 1.0);
// A colour with a light and a dark value.
DynamicColor pick(const RGBAColor& light, const RGBAColor& dark);
// A fixed colour: the same value in both appearances.
DynamicColor fixed(const RGBAColor& both);

const DynamicColor& acid();        // accent fill
const DynamicColor& ink();         // text and glyphs on acid
const DynamicColor& red();         // the attention dot
const DynamicColor& background();  // window background
const DynamicColor& tile();        // tile and card fill
const DynamicColor& tileEdge();    // tile outline
const DynamicColor& line();        // separators
const DynamicColor& head();        // titles, headings, icons
const DynamicColor& body();        // body text, notes
const DynamicColor& dim();         // secondary text, quiet icons
const DynamicColor& keyFill();     // key-cap fill
const DynamicColor& keyInk();      // key-cap text
const DynamicColor& acidEdge();    // outline of acid-filled things

QColor qcolor(const RGBAColor& c);
// The colour's value in the appearance the widget draws in.
QColor resolve(const DynamicColor& color, const QWidget* widget);
QColor resolve(const DynamicColor& color, bool dark);

}  // namespace Paper
