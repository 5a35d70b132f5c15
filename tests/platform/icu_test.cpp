/*
 * Feeds fixed strings to the regex wrapper, the text breaker and the script lookup and compares
 * the results with literal expected values. Offsets and lengths are in UTF-16 units, as QString
 * counts them, so a character outside the basic plane takes up two. No case shares state with
 * another.
 */
#include <gtest/gtest.h>

#include "platform/text/IcuRegex.h"
#include "platform/text/TextBreaks.h"

TEST(IcuRegex, KeepsIcuSemanticsAndUtf16Positions) {
    struct Case {
        const char* pattern;
        QString text;
        int start, length;
    };
    // In the second case the dollar sign at 5 is only looked at, not taken, so the match starts at
    // 6.
    const Case cases[] = {
        {"\\bcat\\b", "concat cat", 7, 3},
        {"(?<=\\$)\\d+", "cost $42", 6, 2},
        {"\\p{L}+", "123 日本語", 4, 3},
        {"(?i)hello", "say HeLLo", 4, 5},
        {"b", QString::fromUtf8("😀b"), 2, 1},  // the emoji is two UTF-16 units
    };
    for (const Case& c : cases) {
        IcuRegex re(QString::fromUtf8(c.pattern));
        ASSERT_TRUE(re.isValid()) << c.pattern;
        auto m = re.firstMatch(c.text);
        ASSERT_TRUE(m) << c.pattern;
        EXPECT_EQ(m->start, c.start) << c.pattern;
        EXPECT_EQ(m->length, c.length) << c.pattern;
    }
}

TEST(IcuRegex, GroupsReplacementsAndErrors) {
    IcuRegex re("(\\w+)@(\\w+)?");
    auto all = re.allMatches("a@b c@");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].captured("a@b c@", 2), "b");
    // The optional group took no part in matching "c@", which shows as a start of -1, not as an
    // empty range.
    EXPECT_EQ(all[1].groups[2].first, -1);
    EXPECT_EQ(IcuRegex("(\\d)").replaceAll("a1b2", "<$1>"), "a<1>b<2>");
    EXPECT_EQ(IcuRegex("\\d").replaceAll("a1b2", [](const RegexMatch& m) { return QString::number(m.start); }), "a1b3");
    IcuRegex bad("(unclosed");
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.errorText().isEmpty());
    EXPECT_FALSE(bad.contains("unclosed"));
}

TEST(IcuRegex, EscapedLiteralsMatchThemselvesEvenWithBackslashE) {
    // The \E in the third literal would end a \Q...\E quotation early, so merely wrapping a
    // literal in one is not enough.
    for (QString literal : {QString("a.b*c"), QString("C++"), QString("x\\Ey"), QString("[tag](1)"), QString("$5^")}) {
        IcuRegex re(IcuRegex::escape(literal));
        ASSERT_TRUE(re.isValid()) << literal.toStdString();
        EXPECT_TRUE(re.matchesEntirely(literal)) << literal.toStdString();
    }
    EXPECT_FALSE(IcuRegex(IcuRegex::escape("a.b")).contains("axb"));
}

TEST(TextBreaks, GraphemesWordsAndScripts) {
    const QString family = QString::fromUtf8("👨‍👩‍👧a");
    EXPECT_EQ(TextBreaks::graphemeCount(family), 2);
    EXPECT_EQ(TextBreaks::graphemeBoundaries("ab"), (std::vector<int>{0, 1, 2}));
    auto words = TextBreaks::words(QString::fromUtf8("Hello, 세계 world!"));
    ASSERT_EQ(words.size(), 3u);
    // Hello takes 0 to 4, the comma 5 and the blank 6, so the second word starts at 7.
    EXPECT_EQ(words[1], std::make_pair(7, 2));
    EXPECT_EQ(UnicodeFacts::scriptCode(U'한'), "Hang");
    EXPECT_EQ(UnicodeFacts::scriptCode(U'a'), "Latn");
    EXPECT_EQ(UnicodeFacts::scriptCode(U'漢'), "Hani");
    EXPECT_EQ(TextBreaks::sentenceBoundaries("One. Two.").size(), 3u);
}
