// Sentences too long to be asked for at once are read in pieces: together
// exactly the sentence, short first and growing to the bound, cut after a
// clause mark or a blank where there is one and never inside a character.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "reading/SentencePieces.h"
#include "support/PythonModule.h"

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

// The reader's pieces take the engine's own bound, and a piece at it is made
// whole: the engine's cut (speaking.piece_spans, run by Python from the folder
// the application starts the engine from) finds one piece in each, all of it.
TEST(SentencePieces, APieceAtTheBoundIsNeverCutAgainByTheEngine) {
    const QString words = repeated(QStringLiteral("river stone. "), 200);
    const std::vector<QString> sentences = {
        words,
        repeated(QStringLiteral("x"), 2000),
        repeated(QString::fromUtf8("今日はとても良い天気ですね。"), 60),
        repeated(QString::fromUtf8("\U0001F600 e\u0301"), 300),
        repeated(QStringLiteral("a b c d e f g h i;   "), 100),
    };
    QJsonArray asked;
    // At the bound exactly, however it is cut, and one character over it.
    asked.append(words.left(SentencePieces::kLongest));
    for (const QString& text : sentences) {
        // Every piece at the longest bound (first piece as long as it).
        for (const auto& p : SentencePieces::cut({std::make_shared<Sentence>(text, 0)}, SentencePieces::kLongest,
                                                 SentencePieces::kLongest))
            asked.append(p->text);
    }
    const QString over = words.left(SentencePieces::kLongest + 1);
    asked.append(over);

    const QString folder = QFileInfo(bundledResource(QStringLiteral("speaking.py"))).path();
    ASSERT_TRUE(QFileInfo(folder + "/speaking.py").isFile()) << folder.toStdString();
    const auto python =
        pythonmodule::run(folder,
                          "import speaking\n"
                          "print(speaking.PIECE_CHARS)\n"
                          "json.dump([speaking.piece_spans(t) for t in json.load(sys.stdin)], sys.stdout)\n",
                          QJsonDocument(asked).toJson());
    ASSERT_TRUE(python.ok) << python.error.toStdString();
    const QList<QByteArray> lines = python.output.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toLongLong(), SentencePieces::kLongest) << "the reader's bound is not the engine's";
    const QJsonArray spans = QJsonDocument::fromJson(lines[1]).array();
    ASSERT_EQ(spans.size(), asked.size());
    for (qsizetype i = 0; i + 1 < asked.size(); ++i) {
        const QString piece = asked.at(i).toString();
        SCOPED_TRACE(piece.toStdString());
        EXPECT_LE(piece.toStdU32String().size(), size_t(SentencePieces::kLongest));
        ASSERT_EQ(spans.at(i).toArray().size(), 1) << "the engine cut the reader's piece again";
        const QJsonArray span = spans.at(i).toArray().at(0).toArray();
        EXPECT_EQ(span.at(0).toInt(), 0);
        EXPECT_EQ(span.at(1).toInt(), qsizetype(piece.toStdU32String().size()));
    }
    // The check can fail: one character over the bound is cut.
    EXPECT_EQ(spans.last().toArray().size(), 2) << over.toStdString();
}
