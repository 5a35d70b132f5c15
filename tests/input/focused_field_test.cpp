// What a field's reported text and range come to, and code-point offsets
// turned into UTF-16 ones.
#include <gtest/gtest.h>

#include "core/AXField.h"

using AXField::Read;
using AXField::ReportedRange;

// A location counts only from 0 up to the text's length, both ends included: 10 in a text of ten
// holds, while 12 and -1 become no location with length 0. A negative length voids the location as
// well. The length has no upper bound, so {8, 5} stays as reported although its end, 13, lies past
// the text.
TEST(FocusedField, ReportedRangesBecomeCaretAndSelection) {
    const QString ten = QStringLiteral("0123456789");
    struct Case {
        const char* name;
        std::optional<QString> value;
        std::optional<ReportedRange> range;
        // Decides between nullopt and a Read for an empty field; a missing value gives nullopt
        // even when this is set.
        bool includingEmpty;
        std::optional<Read> expected;
    } cases[] = {
        {"no text at all", std::nullopt, ReportedRange{0, 0}, true, std::nullopt},
        {"empty field", QString(), ReportedRange{0, 0}, false, std::nullopt},
        {"empty field, empty wanted", QString(), ReportedRange{0, 0}, true, Read{QString(), 0, 0}},
        {"caret at the very end", ten, ReportedRange{10, 0}, false, Read{ten, 10, 0}},
        {"location past the end", ten, ReportedRange{12, 0}, false, Read{ten, std::nullopt, 0}},
        {"no range reported", ten, std::nullopt, false, Read{ten, std::nullopt, 0}},
        {"three selected from 4", ten, ReportedRange{4, 3}, false, Read{ten, 4, 3}},
        {"negative location", ten, ReportedRange{-1, 0}, false, Read{ten, std::nullopt, 0}},
        {"negative length", ten, ReportedRange{2, -1}, false, Read{ten, std::nullopt, 0}},
        {"length not clipped", ten, ReportedRange{8, 5}, false, Read{ten, 8, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(AXField::readFrom(c.value, c.range, c.includingEmpty), c.expected) << c.name;
}

TEST(FocusedField, CodePointOffsetsCountSurrogatePairsAsTwoUnits) {
    const QString text = QStringLiteral("a😀b😀");  // 4 code points, 6 UTF-16 units
    struct Case {
        // Past the end each extra code point counts as one unit, so 6 gives 6 + (6 - 4) = 8; -1
        // comes back unchanged.
        long long codePoints, units;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {6, 8}, {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(AccessibleText::utf16Offset(text, c.codePoints), c.units) << c.codePoints;
}
