#pragma once
// The desktop's own colours in the two appearances, where the application
// draws on them (panel and window backgrounds).
#include "platform/Color.h"

namespace SystemColors {
// The background of windows and panels: a light grey, or a dark grey.
inline const DynamicColor& windowBackground() {
    static const DynamicColor v{RGBAColor::bytes(245, 245, 245), RGBAColor::bytes(50, 50, 50)};
    return v;
}
// Text on those backgrounds, and quieter secondary text.
inline const DynamicColor& label() {
    static const DynamicColor v{RGBAColor{0, 0, 0, 0.85}, RGBAColor{1, 1, 1, 0.85}};
    return v;
}
inline const DynamicColor& secondaryLabel() {
    static const DynamicColor v{RGBAColor{0, 0, 0, 0.5}, RGBAColor{1, 1, 1, 0.55}};
    return v;
}
}  // namespace SystemColors
