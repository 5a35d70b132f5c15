#include "core/Markdown.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/MarkdownCheckReadings.h"

using namespace MarkdownCheckReadings;

// The display text carries colour roles that resolve when drawn, so a parse
// under one system appearance must still tint for the panel's own.
QL_CHECK_GROUP(markdownTableHeaderTint) {
    using UnitTests::check;
    const QString table = QStringLiteral("| Name | Size |\n| --- | --- |\n| first | 1 |\n");
    for (const Appearance& system : appearances()) {
        const CleanedText parsed = Markdown::parse(table, true);
        const auto header = blockOf(parsed.display, QStringLiteral("Name"));
        check("table header cell is a table block (system " + system.name + ")", header.has_value());
        for (const Appearance& panel : appearances()) {
            const auto tint = grey(header ? colorOf(header->background) : std::nullopt, panel);
            const bool leans = tint && (panel.dark ? tint->white >= 0.5 : tint->white < 0.5);
            check("table header tinted for " + panel.name + " panel on " + system.name + " system",
                  tint && tint->alpha > 0 && leans, [&] { return describe(tint); });
        }
        const auto body = blockOf(parsed.display, QStringLiteral("first"));
        check("table body row is not tinted", !body || !body->background);
    }
}
