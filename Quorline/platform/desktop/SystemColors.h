#pragma once
// The desktop's own colours in the two appearances, where the application
// draws on them (panel and window backgrounds).
#include "platform/desktop/Color.h"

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

// The desktop's remaining standard colours used by the application's windows.
namespace SystemColors {
inline const DynamicColor& tertiaryLabel() {
    static const DynamicColor v{RGBAColor{0, 0, 0, 0.26}, RGBAColor{1, 1, 1, 0.25}};
    return v;
}
inline const DynamicColor& separator() {
    static const DynamicColor v{RGBAColor{0, 0, 0, 0.1}, RGBAColor{1, 1, 1, 0.1}};
    return v;
}
// The faint fill of cards that sit on a window background.
inline const DynamicColor& quaternaryFill() {
    static const DynamicColor v{RGBAColor{0, 0, 0, 0.05}, RGBAColor{1, 1, 1, 0.1}};
    return v;
}
// Behind editable and selectable text.
inline const DynamicColor& textBackground() {
    static const DynamicColor v{RGBAColor{1, 1, 1, 1}, RGBAColor::bytes(30, 30, 30)};
    return v;
}
inline const DynamicColor& controlBackground() {
    static const DynamicColor v{RGBAColor{1, 1, 1, 1}, RGBAColor::bytes(30, 30, 30)};
    return v;
}
inline const DynamicColor& green() {
    static const DynamicColor v{RGBAColor::bytes(40, 205, 65), RGBAColor::bytes(50, 215, 75)};
    return v;
}
inline const DynamicColor& orange() {
    static const DynamicColor v{RGBAColor::bytes(255, 149, 0), RGBAColor::bytes(255, 159, 10)};
    return v;
}
inline const DynamicColor& link() {
    static const DynamicColor v{RGBAColor::bytes(0, 104, 218), RGBAColor::bytes(65, 156, 255)};
    return v;
}
}  // namespace SystemColors
