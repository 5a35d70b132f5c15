#pragma once
// The colour the reading panel paints the spoken word in: one of six presets
// or any "#rrggbb" colour. The settings keep only its id. Pure values and
// functions, usable on any thread.
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/Constants.h"
#include "platform/desktop/Color.h"

struct ReadingHighlight {
    QString id;
    RGBAColor color;

    bool operator==(const ReadingHighlight&) const = default;

    static const std::vector<ReadingHighlight>& presets() {
        static const auto* list = new std::vector<ReadingHighlight>{
            {QStringLiteral("green"), kHighlightBG()},
            {QStringLiteral("yellow"), RGBAColor::bytes(255, 221, 74)},
            {QStringLiteral("orange"), RGBAColor::bytes(255, 171, 92)},
            {QStringLiteral("pink"), RGBAColor::bytes(255, 143, 200)},
            {QStringLiteral("blue"), RGBAColor::bytes(124, 194, 255)},
            {QStringLiteral("violet"), kGlowViolet()},
        };
        return *list;
    }

    static const ReadingHighlight& defaultHighlight() { return presets().front(); }

    // A preset by its exact id, else a custom colour from "#rrggbb" (id in
    // lower case), else the default.
    static ReadingHighlight resolve(const QString& text) {
        for (const ReadingHighlight& p : presets())
            if (p.id == text) return p;
        if (auto c = hex(text)) return {text.toLower(), *c};
        return defaultHighlight();
    }

    // "#" and exactly six hexadecimal digits (either case), fully opaque.
    static std::optional<RGBAColor> hex(const QString& text) {
        if (text.size() != 7 || text[0] != QLatin1Char('#')) return std::nullopt;
        unsigned value = 0;
        for (int i = 1; i < 7; ++i) {
            const char16_t c = text[i].unicode();
            unsigned digit;
            if (c >= u'0' && c <= u'9') digit = c - u'0';
            else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
            else return std::nullopt;
            value = value * 16 + digit;
        }
        return RGBAColor::bytes(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
    }

    static QString hexString(const RGBAColor& c) {
        auto byte = [](double v) {
            if (!std::isfinite(v)) v = 0;
            return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
        };
        return QString::asprintf("#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
    }

    // The settings value of a picked colour: a preset's id when it has the
    // same hex form, else the colour's own hex form.
    static QString stored(const RGBAColor& c) {
        const QString h = hexString(c);
        for (const ReadingHighlight& p : presets())
            if (hexString(p.color) == h) return p.id;
        return h;
    }

    // WCAG 2 relative luminance.
    static double luminance(const RGBAColor& c) {
        auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
    }

    static double contrast(const RGBAColor& a, const RGBAColor& b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // A tie takes black.
    static bool prefersDarkInk(const RGBAColor& c) {
        return contrast(c, RGBAColor{0, 0, 0, 1}) >= contrast(c, RGBAColor{1, 1, 1, 1});
    }

    bool isPreset() const {
        return std::any_of(presets().begin(), presets().end(), [&](const ReadingHighlight& p) { return p.id == id; });
    }
    RGBAColor ink() const { return prefersDarkInk(color) ? RGBAColor{0, 0, 0, 1} : RGBAColor{1, 1, 1, 1}; }
    RGBAColor sentenceWash() const { return color.withAlpha(0.14); }
};
