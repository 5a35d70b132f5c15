#include <set>

#include "core/Constants.h"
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

    std::set<int> boxes;
    for (const TextRun& run : parsed.display.runs(TextRange{static_cast<int>(at), static_cast<int>(body.size())})) {
        const auto foreground = colorOf(run.attributes.foreground);
        check("code block text is full label colour", foreground && *foreground == kBodyColor(),
              [&] { return describe(foreground) + " at " + describe(run.range); });
        const auto block = blockAt(parsed.display, run.range.location);
        for (const Appearance& appearance : appearances()) {
            const auto tint = grey(block ? colorOf(block->background) : std::nullopt, appearance);
            const bool leans = tint && (appearance.dark ? tint->white >= 0.5 : tint->white < 0.5);
            check("code block box is tinted for " + appearance.name, tint && tint->alpha > 0 && leans,
                  [&] { return describe(tint) + " at " + describe(run.range); });
        }
        if (block) boxes.insert(block->id);
    }
    check("every code line shares one box", boxes.size() == 1,
          [&] { return QString::number(boxes.size()) + " boxes"; });
    check("code block is still announced, not read",
          parsed.spoken.contains(QStringLiteral("Swift code block.")) && !parsed.spoken.contains(QStringLiteral("let a")),
          [&] { return parsed.spoken; });
    check("text after a code block is not boxed", !blockOf(parsed.display, QStringLiteral("After.")));
}
