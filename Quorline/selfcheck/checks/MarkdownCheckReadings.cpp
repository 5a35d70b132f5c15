/*
 * Turns positions in a display text into values a check can compare: the block around a character,
 * the colour behind a role, and that colour as one brightness for light or dark. The readings take
 * and give optionals, so a missing attribute, block or colour travels down the chain as empty and
 * shows up as a failed check. walkRuns applies them across a range, and the describe overloads
 * print the same values for failure details.
 */
#include "selfcheck/checks/MarkdownCheckReadings.h"

#include "core/Constants.h"
#include "core/MDStyle.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/Describe.h"

namespace MarkdownCheckReadings {

const std::vector<Appearance>& appearances() {
    static const std::vector<Appearance> v = {{QStringLiteral("NSAppearanceNameAqua"), false},
                                              {QStringLiteral("NSAppearanceNameDarkAqua"), true}};
    return v;
}

std::optional<Grey> grey(const std::optional<DynamicColor>& color, const Appearance& appearance) {
    if (!color) return std::nullopt;
    const RGBAColor c = color->resolved(appearance.dark);
    // The weights are the Rec. 709 ones and add up to 1, so r = g = b = 0.4 gives 0.4. Alpha is
    // carried beside the brightness and not blended in, which is why callers test it separately.
    return Grey{0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b, c.a};
}

std::optional<DynamicColor> colorOf(const std::optional<ColorRole>& role) {
    if (!role) return std::nullopt;
    return MDStyle::color(*role);
}

std::optional<TextBlock> blockAt(const AttributedText& text, int position) {
    const TextAttributes* a = text.attributesAt(position);
    // The empty test must come before front(), which is undefined on an empty vector.
    if (!a || !a->paragraph || a->paragraph->textBlocks.empty()) return std::nullopt;
    return a->paragraph->textBlocks.front();
}

std::optional<TextBlock> blockOf(const AttributedText& text, const QString& needle) {
    const qsizetype at = text.string().indexOf(needle);
    if (at < 0) return std::nullopt;
    return blockAt(text, static_cast<int>(at));
}

std::set<int> walkRuns(const AttributedText& text, TextRange range, const QString& colourCheck,
                       const std::function<void(const TextRun&, const std::optional<TextBlock>&)>& perRun) {
    std::set<int> blocks;
    for (const TextRun& run : text.runs(range)) {
        const auto foreground = colorOf(run.attributes.foreground);
        // A run with no foreground role fails here too; it is not taken to mean the body colour.
        UnitTests::check(colourCheck, foreground && *foreground == kBodyColor(),
                         [&] { return describe(foreground) + " at " + describe(run.range); });
        const auto block = blockAt(text, run.range.location);
        perRun(run, block);
        // Keyed by id, so three runs in one block count once. Runs without a block add nothing to
        // the set; perRun is handed the empty block and has to judge that case itself.
        if (block) blocks.insert(block->id);
    }
    return blocks;
}

static QString rgba(const RGBAColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(Describe::number(c.r), Describe::number(c.g), Describe::number(c.b), Describe::number(c.a));
}

QString describe(const std::optional<DynamicColor>& color) {
    if (!color) return QStringLiteral("nil");
    return QStringLiteral("dynamic light %1 dark %2").arg(rgba(color->light), rgba(color->dark));
}

QString describe(const std::optional<Grey>& g) {
    if (!g) return QStringLiteral("nil");
    return QStringLiteral("grey %1 alpha %2").arg(Describe::number(g->white), Describe::number(g->alpha));
}

QString describe(const TextRange& range) { return Describe::range(range.location, range.length); }

}  // namespace MarkdownCheckReadings
