/*
 * Parses a two-line quote between paragraphs and checks that it shows a visible bar, keeps the
 * body colour and is still spoken. The walk over the quote's range judges the bar for each run and
 * appearance, and its set of block ids shows whether the lines share one bar. A second, separate
 * parse covers two quotes with a blank line between them.
 */
#include "core/Constants.h"
#include "core/Markdown.h"
#include "platform/desktop/SystemColors.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/MarkdownCheckReadings.h"

using namespace MarkdownCheckReadings;

QL_CHECK_GROUP(markdownQuotes) {
    using UnitTests::check;
    const CleanedText parsed =
        Markdown::parse(QStringLiteral("Intro.\n\n> First quoted line.\n> Second **bold** line.\n\nAfter."), true);
    const QString shown = parsed.display.string();
    // The text as displayed: the > and ** markers are gone, while the line break between the
    // quoted lines stays.
    const QString quote = QStringLiteral("First quoted line.\nSecond bold line.");
    const qsizetype at = shown.indexOf(quote);
    check("quote text is shown", at >= 0, [&] { return shown; });
    if (at < 0) return;

    const TextRange range{static_cast<int>(at), static_cast<int>(quote.size())};
    const std::set<int> bars = walkRuns(parsed.display, range, QStringLiteral("quote text is full label colour"),
                                        [&](const TextRun& run, const std::optional<TextBlock>& bar) {
        // A run without a block gets width 0 and so fails the width test below.
        const double width = bar ? bar->border.left : 0;
        for (const Appearance& appearance : appearances()) {
            const auto barColor = grey(bar ? colorOf(bar->borderColor) : std::nullopt, appearance);
            const auto background = grey(SystemColors::windowBackground(), appearance);
            const double against = background ? background->white : 0.5;
            // Alpha must be exactly 1 because the brightness values are compared unblended. The
            // distance is absolute, so the bar may be lighter or darker than the window: 0.6
            // against 0.9 passes with 0.3, while 0.8 against 0.9 fails with 0.1.
            check("quote bar shows on " + appearance.name,
                  barColor && barColor->alpha == 1 && width > 0 && std::abs(barColor->white - against) > 0.15, [&] {
                      return describe(barColor) + " on " + describe(background) + ", width " + Describe::number(width) +
                             " at " + describe(run.range);
                  });
        }
    });
    check("consecutive quote lines share one bar", bars.size() == 1,
          [&] { return QString::number(bars.size()) + " bars"; });
    check("quote is still read aloud",
          parsed.spoken.contains(QStringLiteral("First quoted line.")) &&
              parsed.spoken.contains(QStringLiteral("Second bold line.")),
          [&] { return parsed.spoken; });
    const qsizetype after = shown.indexOf(QStringLiteral("After."));
    const TextAttributes* afterAttributes = after < 0 ? nullptr : parsed.display.attributesAt(static_cast<int>(after));
    const auto afterColor = afterAttributes ? colorOf(afterAttributes->foreground) : std::nullopt;
    // The position test stands first so that a missing "After." stops the expression before
    // blockAt is called with -1.
    check("text after a quote has no bar and body colour",
          after >= 0 && !blockAt(parsed.display, static_cast<int>(after)) && afterColor && *afterColor == kBodyColor());

    const CleanedText split = Markdown::parse(QStringLiteral("> One.\n\n> Two."), true);
    const auto one = blockOf(split.display, QStringLiteral("One."));
    const auto two = blockOf(split.display, QStringLiteral("Two."));
    // Both blocks must exist before their ids are read; equal ids would mean one bar running
    // across the gap.
    check("quotes split by a blank line get their own bars", one && two && one->id != two->id);
}
