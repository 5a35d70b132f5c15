// Sentences too long to be asked for at once are read in pieces: together
// exactly the sentence, each within the bound, cut after a blank where there
// is one and never inside a character.
#include <gtest/gtest.h>

#include "reading/SentencePieces.h"

namespace {

QString repeated(const QString& unit, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace

TEST(SentencePieces, ALongSentenceBecomesPiecesThatTogetherAreItAndEachWithinTheBound) {
    struct Case {
        const char* name;
        QString text;
        qsizetype longest;
        bool cutAfterBlanks;
    };
    const std::vector<Case> cases = {
        {"words", repeated(QStringLiteral("river stone "), 400).trimmed(), 100, true},
        {"no blank at all", repeated(QStringLiteral("x"), 1000), 96, false},
        // A letter outside the basic plane is two units: never split.
        {"surrogate pairs", repeated(QString::fromUtf8("\U0001F600"), 300), 25, false},
        // A letter and its combining accent stay together.
        {"combining marks", repeated(QString::fromUtf8("e\u0301"), 300), 25, false},
        {"long runs of blanks", repeated(QStringLiteral("word        "), 300), 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = std::make_shared<Sentence>(c.text, 7);
        const auto pieces = SentencePieces::cut({whole}, c.longest);
        ASSERT_GT(pieces.size(), 1u);
        QString joined;
        int offset = 7;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const SentencePtr& p = pieces[i];
            EXPECT_EQ(p->offset, offset);
            EXPECT_LE(p->text.size(), c.longest);
            EXPECT_FALSE(p->text.isEmpty());
            EXPECT_EQ(p->pieceOf, 7);
            EXPECT_EQ(p->continues, i + 1 < pieces.size());
            EXPECT_FALSE(p->text.back().isHighSurrogate());
            EXPECT_NE(p->text.front(), QChar(0x0301));
            if (c.cutAfterBlanks && i + 1 < pieces.size()) {
                EXPECT_TRUE(p->text.back().isSpace()) << p->text.toStdString();
                EXPECT_FALSE(pieces[i + 1]->text.front().isSpace());
            }
            joined += p->text;
            offset += static_cast<int>(p->text.size());
        }
        EXPECT_EQ(joined, c.text);
    }
}

TEST(SentencePieces, SentencesWithinTheBoundStayAsTheyAre) {
    const auto a = std::make_shared<Sentence>(QStringLiteral("A short one. "), 0);
    const auto b = std::make_shared<Sentence>(repeated(QStringLiteral("y"), SentencePieces::kLongest), 13);
    const auto out = SentencePieces::cut({a, b});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);
    EXPECT_FALSE(out[1]->pieceOf);
}

TEST(SentencePieces, ASentenceIsNamedByItsOpeningWords) {
    EXPECT_EQ(SentencePieces::name(QStringLiteral("  Short\n one. ")), "Short one.");
    const QString named = SentencePieces::name(repeated(QStringLiteral("river stone "), 20));
    EXPECT_TRUE(named.startsWith("river stone river")) << named.toStdString();
    EXPECT_TRUE(named.endsWith(QString::fromUtf8("\u2026")));
    EXPECT_LE(named.size(), 41);
}
