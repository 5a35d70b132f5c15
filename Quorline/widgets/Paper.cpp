/*
 * Builds the palette as pairs of a light and a dark value and turns them into Qt colours when
 * asked. Several entries are derived from acid() and ink(), so a change to either spreads to
 * edges, separators, headings and key caps. The accessors return references to statics, so a
 * caller may keep a pointer to an entry while the program runs.
 */
#include "widgets/Paper.h"

#include "core/Constants.h"
#include "platform/desktop/Appearance.h"

namespace Paper {

// Bits above the low 24 are ignored, so opacity comes from `alpha` alone. 0xFF5348 splits into
// 255, 83 and 72.
RGBAColor rgb(uint32_t hex, double alpha) {
    return RGBAColor::bytes(static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF),
                            static_cast<int>(hex & 0xFF), alpha);
}

DynamicColor pick(const RGBAColor& light, const RGBAColor& dark) { return DynamicColor{light, dark}; }
DynamicColor fixed(const RGBAColor& both) { return DynamicColor{both, both}; }

// Function-local statics: made once, on first use, safely under concurrent
// first use.
const DynamicColor& acid() {
    static const DynamicColor c = fixed(kHighlightBG());
    return c;
}
const DynamicColor& ink() {
    static const DynamicColor c = fixed(kHighlightInk());
    return c;
}
const DynamicColor& red() {
    static const DynamicColor c = fixed(rgb(0xFF5348));
    return c;
}
const DynamicColor& background() {
    static const DynamicColor c = pick(rgb(0xF7F8F2), rgb(0x101210));
    return c;
}
const DynamicColor& tile() {
    static const DynamicColor c = pick(rgb(0xFFFFFF), rgb(0x191C18));
    return c;
}
const DynamicColor& tileEdge() {
    // Calling ink() and acid() here builds them first if need be, so the accessors can be used in
    // any order as long as they never refer to each other in a circle.
    static const DynamicColor c = pick(ink().light, acid().light.withAlpha(0.35));
    return c;
}
const DynamicColor& line() {
    static const DynamicColor c = pick(rgb(0xE3E6D6), acid().light.withAlpha(0.16));
    return c;
}
const DynamicColor& head() {
    static const DynamicColor c = pick(ink().light, rgb(0xF0F3E6));
    return c;
}
const DynamicColor& body() {
    static const DynamicColor c = pick(rgb(0x4A5222), rgb(0xC9CEBE));
    return c;
}
const DynamicColor& dim() {
    static const DynamicColor c = fixed(rgb(0x8A9080));
    return c;
}
const DynamicColor& keyFill() {
    static const DynamicColor c = pick(ink().light, acid().light);
    return c;
}
const DynamicColor& keyInk() {
    // The reverse of keyFill; change the two together, or text and cap may lose their contrast.
    static const DynamicColor c = pick(acid().light, ink().light);
    return c;
}
const DynamicColor& acidEdge() {
    // Fully transparent in the dark appearance, so no outline is seen there.
    static const DynamicColor c = pick(ink().light, RGBAColor{0, 0, 0, 0});
    return c;
}

QColor qcolor(const RGBAColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

QColor resolve(const DynamicColor& color, bool dark) { return qcolor(color.resolved(dark)); }

QColor resolve(const DynamicColor& color, const QWidget* widget) { return resolve(color, Appearance::isDark(widget)); }

}  // namespace Paper
