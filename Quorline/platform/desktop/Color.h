#pragma once
// Colours as plain values: sRGB components 0...1. A dynamic colour has one
// value for the light appearance and one for the dark.
#include <QString>

struct RGBAColor {
    double r = 0, g = 0, b = 0, a = 1;
    static RGBAColor bytes(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    RGBAColor withAlpha(double alpha) const { return {r, g, b, alpha}; }
    bool operator==(const RGBAColor&) const = default;
};

struct DynamicColor {
    RGBAColor light;
    RGBAColor dark;
    RGBAColor resolved(bool darkAppearance) const { return darkAppearance ? dark : light; }
    bool operator==(const DynamicColor&) const = default;
};
