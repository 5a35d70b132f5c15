// Sentences too long to be asked for at once are read in pieces: together
// exactly the sentence, short first and growing to the bound, cut after a
// clause mark or a blank where there is one and never inside a character.
#include <gtest/gtest.h>

#include "reading/SentencePieces.h"

namespace {

QString repeated(const QString& unit, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace

TEST(SentencePieces, ALongSentenceBecomesGrowingPiecesThatTogetherAreItCutAfterAClauseOrABlank) {
    enum class Cut { clause, blank, anywhere };
    struct Case {
        const char* name;
        QString text;
        qsizetype first, longest;
        Cut cut;
    };
    const QString clause = QStringLiteral("one two three four five six seven, ");
    const std::vector<Case> cases = {
        {"words", repeated(QStringLiteral("river stone "), 400).trimmed(), 20, 100, Cut::blank},
        // A clause mark in a piece's second half is where it ends.
        {"clauses", repeated(clause, 100).trimmed(), 80, 200, Cut::clause},
        {"clauses with a few blanks", repeated(QStringLiteral("a b c d e f g h i;   "), 100), 50, 120, Cut::clause},
        // Japanese and Chinese need no blank after their clause marks.
        {"Japanese clauses", repeated(QString::fromUtf8("今日はとても良い天気ですね、"), 60), 90, 240, Cut::clause},
        {"Chinese clauses", repeated(QString::fromUtf8("我们今天去公园散步，"), 60), 60, 120, Cut::clause},
        {"kana without a mark", repeated(QString::fromUtf8("あいうえおかきくけこ"), 40), 30, 90, Cut::anywhere},
        {"no blank at all", repeated(QStringLiteral("x"), 1000), 30, 96, Cut::anywhere},
        // A letter outside the basic plane is two units: never split.
        {"surrogate pairs", repeated(QString::fromUtf8("\U0001F600"), 300), 9, 25, Cut::anywhere},
        // A letter and its combining accent stay together.
        {"combining marks", repeated(QString::fromUtf8("e\u0301"), 300), 9, 25, Cut::anywhere},
        {"long runs of blanks", repeated(QStringLiteral("word        "), 300), 30, 50, Cut::blank},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = std::make_shared<Sentence>(c.text, 7);
        const auto pieces = SentencePieces::cut({whole}, c.longest, c.first);
        ASSERT_GT(pieces.size(), 3u);
        QString joined;
        int offset = 7;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const SentencePtr& p = pieces[i];
            SCOPED_TRACE(p->text.toStdString());
            const qsizetype bound = SentencePieces::bound(int(i), c.first, c.longest);
            EXPECT_EQ(p->offset, offset);
            EXPECT_FALSE(p->text.isEmpty());
            EXPECT_LE(SentencePieces::soundLength(p->text), bound);
            EXPECT_EQ(p->pieceOf, 7);
            EXPECT_EQ(p->continues, i + 1 < pieces.size());
            EXPECT_FALSE(p->text.back().isHighSurrogate());
            EXPECT_NE(p->text.front(), QChar(0x0301));
            if (i + 1 < pieces.size()) {
                // Not cut sooner than it has to be: the pieces grow as the bound does.
                EXPECT_GT(SentencePieces::soundLength(p->text), bound / 2);
                EXPECT_FALSE(pieces[i + 1]->text.front().isSpace());
                const QString end = p->text.trimmed();
                if (c.cut == Cut::clause) {
                    EXPECT_TRUE(QString::fromUtf8(",;、，").contains(end.back()));
                }
                if (c.cut == Cut::blank) {
                    EXPECT_TRUE(p->text.back().isSpace());
                }
            }
            joined += p->text;
            offset += static_cast<int>(p->text.size());
        }
        EXPECT_EQ(joined, c.text);
        EXPECT_LE(SentencePieces::soundLength(pieces.front()->text), c.first);
    }
}

TEST(SentencePieces, EachPieceIsBoundedAfterGrowingByABoundedStep) {
    EXPECT_EQ(SentencePieces::bound(0), SentencePieces::kFirst);
    qsizetype before = SentencePieces::bound(0);
    for (int i = 1; i < 12; ++i) {
        const qsizetype b = SentencePieces::bound(i);
        EXPECT_GE(b, before);
        EXPECT_LE(double(b), double(before) * SentencePieces::kGrowth + 1);
        before = b;
    }
    EXPECT_EQ(before, SentencePieces::kLongest);
}

TEST(SentencePieces, SentencesWithinTheBoundStayAsTheyAre) {
    const auto a = std::make_shared<Sentence>(QStringLiteral("A short one. "), 0);
    const auto b = std::make_shared<Sentence>(repeated(QStringLiteral("y"), SentencePieces::kLongest), 13);
    // As many characters of Chinese sound three times as long.
    const auto c = std::make_shared<Sentence>(repeated(QString::fromUtf8("字"), SentencePieces::kLongest / 2), 300);
    const auto out = SentencePieces::cut({a, b, c});
    ASSERT_GT(out.size(), 3u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);
    EXPECT_FALSE(out[1]->pieceOf);
    EXPECT_EQ(out[2]->pieceOf, 300);
}

TEST(SentencePieces, ASentenceIsNamedByItsOpeningWords) {
    EXPECT_EQ(SentencePieces::name(QStringLiteral("  Short\n one. ")), "Short one.");
    const QString named = SentencePieces::name(repeated(QStringLiteral("river stone "), 20));
    EXPECT_TRUE(named.startsWith("river stone river")) << named.toStdString();
    EXPECT_TRUE(named.endsWith(QString::fromUtf8("\u2026")));
    EXPECT_LE(named.size(), 41);
}
