/*
 * Assigns a palette colour to each part of the pill, handing out references so that a button can
 * hold on to its tint.
 */
#include "connect-sessions/pill/ConnectPillLook.h"

#include "widgets/Paper.h"

namespace ConnectPillLook {
const DynamicColor& fill() { return Paper::tile(); }
const DynamicColor& edge() { return Paper::tileEdge(); }
const DynamicColor& glyph() { return Paper::head(); }
const DynamicColor& text() { return Paper::head(); }
const DynamicColor& stop() { return Paper::dim(); }
const DynamicColor& separator() { return Paper::line(); }
const DynamicColor& playFill() { return Paper::acid(); }
const DynamicColor& playEdge() { return Paper::acidEdge(); }
const DynamicColor& playGlyph() { return Paper::ink(); }
const DynamicColor& progress() { return Paper::head(); }
const DynamicColor& hover() { return Paper::line(); }
// Kept in a static because a reference is returned; it is built on first use, at 12 % opacity for
// light and dark alike.
const DynamicColor& pressed() {
    static const DynamicColor c{Paper::head().light.withAlpha(0.12), Paper::head().dark.withAlpha(0.12)};
    return c;
}
}  // namespace ConnectPillLook
