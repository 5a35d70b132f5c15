// Where a reading's first sentence is cut: after an early clause, else after
// its first few words.
#include <gtest/gtest.h>

#include "reading/OpeningClause.h"

TEST(OpeningClause, CutsAfterAnEarlyClauseElseAfterTheFourthWord) {
    struct Case {
        const char* sentence;
        std::optional<const char*> rest;  // where the rest begins; none: not cut
        bool clause = true;               // cut at a clause mark, else between words
    };
    const Case cases[] = {
        {"When the storm came in, the old lighthouse stood alone.", "the old lighthouse"},
        {"The plan was simple; nobody followed it in the end.", "nobody"},
        // A clause of fewer than four words would end before its rest is made.
        {"Hello there, this is the first sentence of the reading.", "the first sentence", false},
        {"Yes, Mr. Dashwood, the house at Norland was left to him.", "house at", false},
        {"One, two, three, four, five and six go on from here.", "five and"},  // four words are enough
        // No clause mark, or none in the first six words: the fifth word begins the rest.
        {"It cost 1,000 pounds and 3:30 hours of the whole day.", "and 3:30", false},  // no clause in numbers
        {"This sentence has no clause mark anywhere in it at all.", "clause mark", false},
        {"The first clause of this one is long enough, but then it goes on.", "this one", false},
        {"  Leading   blanks and   several spaces between the words here.", "spaces between", false},
        {"A short one, yes.", std::nullopt},  // the whole is quick
        // The rest would be too short, after a clause or after the words.
        {"Wonderfully extraordinary magnificent words: ok", std::nullopt},
        {"Extraordinarily magnificent unbelievable words go.", std::nullopt},
        {"きょうはとてもよいてんきですね、わたしはまいあさコーヒーをのみます。", "わたしは"},
        {"きょうはとてもよいてんきですね。わたしはまいあさコーヒーをのみます。", std::nullopt},  // no words to count
    };
    for (const Case& c : cases) {
        const QString sentence = QString::fromUtf8(c.sentence);
        const auto split = OpeningClause::split(sentence);
        if (!c.rest) {
            EXPECT_FALSE(split) << c.sentence;
            continue;
        }
        ASSERT_TRUE(split) << c.sentence;
        EXPECT_TRUE(sentence.mid(split->rest).startsWith(QString::fromUtf8(*c.rest)))
            << c.sentence << " | rest: " << sentence.mid(split->rest).toStdString();
        EXPECT_EQ(split->clause, c.clause) << c.sentence;
    }
}

// The joint's pause is the voice's own: none where its words join, its
// pause at clause marks for a cut at a clause.
TEST(OpeningClause, TheJointIsFittedToThePauseTheVoiceMakesThere) {
    const QString text = QStringLiteral("One two three, four five six seven, eight nine.");
    const int offset = 100;
    auto word = [&](const char* w, double start, double end) {
        const int at = int(text.indexOf(QString::fromUtf8(w)));
        return Word{TextRange{offset + at, int(qstrlen(w))}, start, end};
    };
    // Two pieces, each timed from its own start: gaps of 30-60 ms between
    // words, 300 and 340 ms at the commas.
    const std::vector<Word> head = {word("One", 0.0, 0.2), word("two", 0.25, 0.5), word("three", 0.54, 0.9),
                                    word("four", 1.2, 1.5)};
    const std::vector<Word> rest = {word("five", 0.0, 0.3), word("six", 0.36, 0.6), word("seven", 0.63, 1.0),
                                    word("eight", 1.34, 1.6), word("nine", 1.65, 2.0)};
    EXPECT_NEAR(OpeningClause::voicePause(text, offset, {head, rest}, false), 0.03, 1e-9);
    EXPECT_NEAR(OpeningClause::voicePause(text, offset, {head, rest}, true), 0.34, 1e-9);
    // A voice whose pieces show no comma: the usual pause; none between words.
    const std::vector<Word> plain = {word("five", 0.0, 0.3), word("six", 0.3, 0.6)};
    EXPECT_DOUBLE_EQ(OpeningClause::voicePause(text, offset, {plain}, true), OpeningClause::usualClausePause);
    EXPECT_DOUBLE_EQ(OpeningClause::voicePause(text, offset, {{word("five", 0, 0.3)}}, false), 0.0);
    // With the head's tail the lead makes the whole pause, never less than a few milliseconds.
    EXPECT_NEAR(OpeningClause::restLead(0.34, true) + OpeningClause::headTailAtClause, 0.34, 1e-9);
    EXPECT_NEAR(OpeningClause::restLead(0.05, false) + OpeningClause::headTailBetweenWords, 0.05, 1e-9);
    EXPECT_GT(OpeningClause::restLead(0.0, false), 0.0);
}

// The rest is made from the head's last word on; text without blanks gives
// no word to start from.
TEST(OpeningClause, TheRestIsMadeFromTheHeadsLastWord) {
    struct Case {
        const char* sentence;
        std::optional<const char*> from;  // where the rest is made from; none: from the cut
    };
    const Case cases[] = {
        {"Hello there, this is the first sentence of the reading.", "is the first"},
        {"When the storm came, nobody in the village could say where it went.", "came, nobody"},
        {"This first sentence of the reading has no early clause mark.", "of the reading"},
        {"\u201cWait,\u201d she said, and the whole room went quiet at once.", "and the whole"},
        {"\u4eca\u65e5\u306f\u3068\u3066\u3082\u826f\u3044\u5929\u6c17\u3067\u3059\u306d\u3001\u307f\u3093\u306a\u3067\u51fa\u304b\u3051\u307e\u3057\u3087\u3046\u304b\u3002\u305d\u3046\u3057\u307e\u3057\u3087\u3046\u3002\u3082\u3046\u5c11\u3057\u3002", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString s = QString::fromUtf8(c.sentence);
        SCOPED_TRACE(c.sentence);
        const auto cut = OpeningClause::split(s);
        ASSERT_TRUE(cut);
        const auto from = OpeningClause::contextStart(s, cut->rest);
        if (!c.from) {
            EXPECT_FALSE(from);
            continue;
        }
        ASSERT_TRUE(from);
        EXPECT_LT(*from, cut->rest);
        EXPECT_TRUE(s.mid(*from).startsWith(QString::fromUtf8(*c.from))) << s.mid(*from).toStdString();
    }
}

// A first piece asked to be longer: its clause counts only after that many
// words, else it is cut after them.
TEST(OpeningClause, AFirstPieceOfMoreWordsCutsAfterThemOrAtALaterClause) {
    struct Case {
        const char* sentence;
        int atLeast;
        std::optional<const char*> rest;
    };
    const Case cases[] = {
        {"This sentence has no clause mark anywhere in it at all.", 6, "anywhere in"},
        {"When the storm came in, the old lighthouse stood alone on the cliff.", 6, "old lighthouse"},
        {"When the storm came in from the sea, the lighthouse stood alone.", 6, "the lighthouse"},
        {"So short, but the words go on and on.", 10, std::nullopt},  // the rest would be too short
    };
    for (const Case& c : cases) {
        const QString s = QString::fromUtf8(c.sentence);
        SCOPED_TRACE(c.sentence);
        const auto cut = OpeningClause::split(s, c.atLeast);
        if (!c.rest) {
            EXPECT_FALSE(cut);
            continue;
        }
        ASSERT_TRUE(cut);
        EXPECT_TRUE(s.mid(cut->rest).startsWith(QString::fromUtf8(*c.rest))) << s.mid(cut->rest).toStdString();
    }
    EXPECT_EQ(OpeningClause::wordCount(QStringLiteral("  One, two \u2014 three 4.  ")), 4);
}
