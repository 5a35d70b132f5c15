#pragma once
// The controls pill's colours (all from the Paper palette, so they follow
// light and dark) and sizes.
#include "platform/desktop/Color.h"

namespace ConnectPillLook {
const DynamicColor& fill();
const DynamicColor& edge();
const DynamicColor& glyph();
const DynamicColor& text();
const DynamicColor& stop();
const DynamicColor& separator();
const DynamicColor& playFill();
const DynamicColor& playEdge();
const DynamicColor& playGlyph();
const DynamicColor& progress();
const DynamicColor& hover();
const DynamicColor& pressed();
inline constexpr double edgeWidth = 1.5;
inline constexpr double cornerRadius = 10;
inline constexpr double playRadius = 6;
inline constexpr double progressHeight = 2;
}  // namespace ConnectPillLook
