// Where a reading's first sentence is cut after its first clause.
#include <gtest/gtest.h>

#include "reading/OpeningClause.h"

TEST(OpeningClause, CutsAfterTheFirstClauseLongEnoughOnBothSides) {
    struct Case {
        const char* sentence;
        std::optional<const char*> rest;  // where the rest begins; none: not cut
    };
    const Case cases[] = {
        {"Hello there, this is the first sentence of the reading.", "this is the first"},
        {"Yes, Mr. Dashwood, the house at Norland was left to him.", "the house"},  // "Yes," is too short
        {"The plan was simple; nobody followed it in the end.", "nobody"},
        {"It cost 1,000 pounds and 3:30 hours of the whole day.", std::nullopt},    // no clause in numbers
        {"A short one, yes.", std::nullopt},                                       // the whole is quick
        {"This sentence has no clause mark anywhere in it at all.", std::nullopt},
        {"The first clause is long enough here, but then: no.", std::nullopt},     // the rest is too short
        {"きょうはとてもよいてんきですね、わたしはまいあさコーヒーをのみます。", "わたしは"},
    };
    for (const Case& c : cases) {
        const QString sentence = QString::fromUtf8(c.sentence);
        const auto split = OpeningClause::split(sentence);
        if (!c.rest) {
            EXPECT_FALSE(split) << c.sentence;
            continue;
        }
        ASSERT_TRUE(split) << c.sentence;
        EXPECT_TRUE(sentence.mid(*split).startsWith(QString::fromUtf8(*c.rest))) << c.sentence;
    }
}
