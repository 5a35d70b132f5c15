// Text wrapped at a width flows as its paragraphs; breaks that mean
// something stay, and no position moves.
#include <gtest/gtest.h>

#include "core/HardWraps.h"

TEST(HardWraps, WrappedLinesFlowAndMeaningfulBreaksStay) {
    struct Case {
        const char* name;
        const char* text;
        // Where a break has to stay, this repeats the input exactly; where it flows, the newline
        // becomes one blank and nothing else differs.
        const char* shown;
    };
    // Two of the cases join lines and the rest must come back unchanged: verse, a list after a
    // long line, a greeting's short lines, fenced code, and Japanese, where a blank at the break
    // would show up inside running text.
    const Case cases[] = {
        {"a mail wrapped at 60",
         "The committee met on Tuesday to discuss the new proposal\nfor the library extension, and agreed to ask the "
         "council\nfor funding.",
         "The committee met on Tuesday to discuss the new proposal for the library extension, and agreed to ask the "
         "council for funding."},
        {"two wrapped paragraphs keep their blank line",
         "The first paragraph runs on for a while and is wrapped at\nthe usual width of a mail.\n\nThe second one does "
         "much the same thing as the one above\nit, and ends.",
         "The first paragraph runs on for a while and is wrapped at the usual width of a mail.\n\nThe second one does "
         "much the same thing as the one above it, and ends."},
        {"a poem's short lines", "Shall I compare thee to a summer's day?\nThou art more lovely and more temperate.",
         "Shall I compare thee to a summer's day?\nThou art more lovely and more temperate."},
        {"a list under a wrapped line",
         "These are the things that still have to be done before Friday\n- buy the paint\n- call the landlord about "
         "the boiler",
         "These are the things that still have to be done before Friday\n- buy the paint\n- call the landlord about "
         "the boiler"},
        {"a short line ends its paragraph's thought",
         "Thank you for the long and very detailed report you sent us.\nBest wishes,\nAnna",
         "Thank you for the long and very detailed report you sent us.\nBest wishes,\nAnna"},
        {"fenced code",
         "```\nconst std::vector<int> values = computeTheValuesFromTheInput(input);\nreturn values;\n```",
         "```\nconst std::vector<int> values = computeTheValuesFromTheInput(input);\nreturn values;\n```"},
        {"Japanese takes no blank",
         "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣"
         "\nいていた事だけは記憶している。",
         "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣"
         "\nいていた事だけは記憶している。"},
    };
    for (const Case& c : cases) {
        // The trace puts the case name on a failure of either expectation below.
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        const QString shown = HardWraps::flowed(text);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        // Length is compared as well, so the table itself cannot drift: "proposal\nfor" and
        // "proposal for" are both 12 units long. If a break vanished or grew, each position after
        // it would point at the wrong character.
        EXPECT_EQ(shown.size(), text.size());
    }
}
