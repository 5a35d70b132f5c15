/*
 * Timed words in JSON are matched to the stretches of a written sentence they belong to.
 * Splitter::locate goes through the words in order with a cursor that moves forward through the
 * text, so a repeated word finds its next occurrence. A word that cannot be placed is left out,
 * which makes the result shorter than the input. Ranges count UTF-16 units and are relative to the
 * whole text, not the sentence.
 */
#include <gtest/gtest.h>

#include "core/Splitter.h"
#include "support/TextRangePrinting.h"

using nlohmann::json;

namespace {

// Gives the words back-to-back times of a quarter second each: the third runs from 0.5 to 0.75.
// The range cases never look at the times; they are there because an entry without them is
// ignored.
json entries(std::initializer_list<const char*> words) {
    json out = json::array();
    double t = 0;
    for (const char* w : words) {
        out.push_back({{"t", w}, {"s", t}, {"e", t + 0.25}});
        t += 0.25;
    }
    return out;
}

std::vector<TextRange> ranges(const std::vector<Word>& words) {
    std::vector<TextRange> out;
    for (const Word& w : words) out.push_back(w.range);
    return out;
}

}  // namespace

TEST(Locate, PlacesEngineWordsOnTheWrittenText) {
    struct Case {
        const char* name;
        const char* sentence;
        // Where the sentence starts in the whole text. With 22, "brighter" at 16 in the sentence
        // is expected at 38.
        int offset;
        json words;
        std::vector<TextRange> expected;
    };
    // A number widens to the token around it: "5" takes all of "$5B", and "billion" and "dollars"
    // repeat that range. The widening stops at the cursor, so after "Version" the 2 gets "-2". It
    // does not happen in the long address or the Chinese and Japanese sentences, where the digits
    // stand alone. The search reaches 40 units past the cursor: "far" at 45 is found from 5, but
    // not behind the longer run.
    const Case cases[] = {
        {"repeated token",
         "Revenue reached $5B.\n\n",
         0,
         entries({"Revenue", "reached", "$5B", "$5B", "$5B"}),
         {{0, 7}, {8, 7}, {16, 3}, {16, 3}, {16, 3}}},
        {"spoken-out number",
         "Revenue reached $5B.\n\n",
         0,
         entries({"Revenue", "reached", "5", "billion", "dollars", "."}),
         {{0, 7}, {8, 7}, {16, 3}, {16, 3}, {16, 3}, {19, 1}}},
        {"number with a unit",
         "Rent is $1,444/mo now.",
         0,
         entries({"Rent", "is", "1,444", "dollars", "per", "month", "now"}),
         {{0, 4}, {5, 2}, {8, 9}, {8, 9}, {8, 9}, {8, 9}, {18, 3}}},
        {"whole-text ranges",
         "Next year looks brighter.",
         22,
         entries({"Next", "year", "looks", "brighter"}),
         {{22, 4}, {27, 4}, {32, 5}, {38, 8}}},
        {"case-insensitive from the cursor",
         "The the end.",
         0,
         entries({"The", "the", "end"}),
         {{0, 3}, {4, 3}, {8, 3}}},
        {"token stops at the cursor",
         "Version-2 ships.",
         0,
         entries({"Version", "2", "ships"}),
         {{0, 7}, {7, 2}, {10, 5}}},
        {"Chinese number keeps its range",
         "我有3个苹果。",
         0,
         entries({"我", "有", "3", "个", "苹果", "。"}),
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 1}}},
        {"Japanese number keeps its range",
         "価格は5000円です。",
         0,
         entries({"価格", "は", "5000", "円", "です", "。"}),
         {{0, 2}, {2, 1}, {3, 4}, {7, 1}, {8, 2}, {10, 1}}},
        {"Korean words", "오늘 날씨가 좋아요.", 0, entries({"오늘", "날씨가", "좋아요"}), {{0, 2}, {3, 3}, {7, 3}}},
        {"too far ahead is not found",
         "Start aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa far",
         0,
         entries({"Start", "far"}),
         {{0, 5}}},
        {"40 units ahead is still found",
         "Start aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa far",
         0,
         entries({"Start", "far"}),
         {{0, 5}, {45, 3}}},
        {"unfound word clears the carry",
         "Costs 5 now and later.",
         0,
         entries({"Costs", "5", "zebra", "yak", "now"}),
         {{0, 5}, {6, 1}, {8, 3}}},
        {"long token not used",
         "See http://example.com/page2/about/more ok",
         0,
         entries({"See", "2", "ok"}),
         {{0, 3}, {27, 1}, {40, 2}}},
        {"cursor at the end drops the rest", "Hi.", 0, entries({"Hi", ".", "extra"}), {{0, 2}, {2, 1}}},
    };
    for (const Case& c : cases) {
        Sentence s(QString::fromUtf8(c.sentence), c.offset);
        EXPECT_EQ(ranges(Splitter::locate(c.words, s)), c.expected) << c.name;
    }
}

TEST(Locate, IgnoresUnusableEntriesAndKeepsTimes) {
    Sentence s("Hello brave world.", 0);
    // Entries with a time that is not a number, no start, empty or non-text words, or no object at
    // all are skipped without disturbing their neighbours. Integer times and extra fields are
    // accepted.
    json words = json::array({
        {{"t", "Hello"}, {"s", 0.1}, {"e", 0.4}},
        {{"t", "brave"}, {"s", "x"}, {"e", 0.6}},
        {{"t", ""}, {"s", 0.4}, {"e", 0.6}},
        {{"t", "brave"}, {"e", 0.6}},
        {{"t", 7}, {"s", 0.4}, {"e", 0.6}},
        "not an object",
        {{"t", "world"}, {"s", 1}, {"e", 1.5}, {"extra", true}},
    });
    const auto got = Splitter::locate(words, s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Word{{0, 5}, 0.1, 0.4}));
    EXPECT_EQ(got[1], (Word{{12, 5}, 1.0, 1.5}));
    EXPECT_TRUE(Splitter::locate(json::array(), s).empty());
    // An object in place of an array gives no words instead of an error.
    EXPECT_TRUE(Splitter::locate(json::object(), s).empty());
}

TEST(Locate, NeverSplitsASurrogatePairOrACluster) {
    const QString text = QString::fromUtf8("Next year 👍🏽 looks brighter. e\u0301te");
    Sentence s(text, 0);
    // The engine names the emoji without its skin tone, and a letter without its mark.
    json words = json::array({{{"t", "Next"}, {"s", 0}, {"e", 1}},
                              {{"t", "year"}, {"s", 1}, {"e", 2}},
                              {{"t", "👍"}, {"s", 2}, {"e", 3}},
                              {{"t", "looks"}, {"s", 3}, {"e", 4}},
                              {{"t", "brighter"}, {"s", 4}, {"e", 5}},
                              {{"t", "e"}, {"s", 5}, {"e", 6}}});
    const auto got = Splitter::locate(words, s);
    // Has to stop the test on a wrong count, since the lines below index up to 5.
    ASSERT_EQ(got.size(), 6u);
    // The thumb and its skin tone are two surrogate pairs, so the range grows from the 2 units
    // named to 4. In the same way "e" takes in its combining accent and becomes 2 units.
    EXPECT_EQ(got[2].range, (TextRange{10, 4}));
    EXPECT_EQ(got[5].range, (TextRange{31, 2}));
    for (const Word& w : got) {
        // Checks both edges of each range: it must not begin with the second half of a pair or end
        // with the first.
        EXPECT_FALSE(text.at(w.range.location).isLowSurrogate());
        EXPECT_FALSE(text.at(w.range.end() - 1).isHighSurrogate());
    }
}
