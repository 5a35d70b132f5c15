/*
 * Parses a small table and compares the border of one body cell with the window background, in
 * brightness, under the light and the dark appearance.
 */
#include "core/Markdown.h"
#include "platform/desktop/SystemColors.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/MarkdownCheckReadings.h"

using namespace MarkdownCheckReadings;

// Table borders here are always the opaque grey (there is no older system
// whose translucent separator colour they would follow).
QL_CHECK_GROUP(markdownTableBorders) {
    using UnitTests::check;
    const CleanedText parsed = Markdown::parse(QStringLiteral("| Name | Size |\n| --- | --- |\n| first | 1 |\n"), true);
    const auto body = blockOf(parsed.display, QStringLiteral("first"));
    check("table body cell is a table block", body.has_value());
    for (const Appearance& panel : appearances()) {
        const auto border = grey(body ? colorOf(body->borderColor) : std::nullopt, panel);
        const auto background = grey(SystemColors::windowBackground(), panel);
        // Both values are dereferenced further down, so an empty one is reported as a failure and
        // the loop moves on to the next appearance.
        if (!border || !background) {
            check("table border resolves (" + panel.name + ")", false);
            continue;
        }
        check("table border is opaque on " + panel.name, border->alpha == 1);
        // The sign depends on the appearance: a border must be darker than a light panel and
        // lighter than a dark one. With a light panel at 0.9, a border at 0.8 gives 0.1 and
        // passes; one at 1.0 gives -0.1 and fails.
        const double standOff = panel.dark ? border->white - background->white : background->white - border->white;
        check("table border stands off a " + panel.name + " panel", standOff > 0.03, [&] {
            return "border " + Describe::number(border->white) + ", panel " + Describe::number(background->white);
        });
    }
}
