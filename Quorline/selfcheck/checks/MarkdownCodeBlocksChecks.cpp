/*
 * Parses a fenced block set between two paragraphs and checks both its display and its spoken
 * form. The body is first found in the display text; that range is then walked run by run for text
 * colour and box tint, and the walk's set of block ids shows whether the lines share a box. When
 * the body is not found the group stops, as there is no range to walk.
 */
#include "core/Markdown.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/MarkdownCheckReadings.h"

using namespace MarkdownCheckReadings;

QL_CHECK_GROUP(markdownCodeBlocks) {
    using UnitTests::check;
    const CleanedText parsed = Markdown::parse(QStringLiteral("Intro.\n\n```swift\nlet a = 1\nlet b = 2\n```\n\nAfter."), true);
    const QString shown = parsed.display.string();
    const QString body = QStringLiteral("let a = 1\nlet b = 2");
    const qsizetype at = shown.indexOf(body);
    check("code block body is shown", at >= 0, [&] { return shown; });
    if (at < 0) return;

    const TextRange range{static_cast<int>(at), static_cast<int>(body.size())};
    const std::set<int> boxes = walkRuns(parsed.display, range, QStringLiteral("code block text is full label colour"),
                                         [&](const TextRun& run, const std::optional<TextBlock>& block) {
        for (const Appearance& appearance : appearances()) {
            const auto tint = grey(block ? colorOf(block->background) : std::nullopt, appearance);
            // The tint must be dark on the light appearance and light on the dark one: white 0
            // passes for light and fails for dark. A fully clear tint is refused by the alpha test
            // below.
            const bool leans = tint && (appearance.dark ? tint->white >= 0.5 : tint->white < 0.5);
            check("code block box is tinted for " + appearance.name, tint && tint->alpha > 0 && leans,
                  [&] { return describe(tint) + " at " + describe(run.range); });
        }
    });
    // A box made per line would give two ids here.
    check("every code line shares one box", boxes.size() == 1,
          [&] { return QString::number(boxes.size()) + " boxes"; });
    check("code block is still announced, not read",
          parsed.spoken.contains(QStringLiteral("Swift code block.")) && !parsed.spoken.contains(QStringLiteral("let a")),
          [&] { return parsed.spoken; });
    check("text after a code block is not boxed", !blockOf(parsed.display, QStringLiteral("After.")));
}
