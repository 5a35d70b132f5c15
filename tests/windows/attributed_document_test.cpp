// Display text laid into a Qt document: every character of the display text
// that the document shows sits at the position the fill reports, across
// headings, emphasis, code, a code box, a quote bar, a list and a table, so
// a highlight given in display offsets lands on the character shown.
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

#include "core/MDStyle.h"
#include "core/Markdown.h"
#include "widgets/AttributedDocument.h"

namespace {

const QString kMarkdown = QStringLiteral(
    "# Title here\n\nSome **bold** and `code` words.\n\n```py\nx = 1\ny = 2\n```\n\n> quoted *line*\n\n"
    "- item one\n1. numbered\n\n| A | B |\n|---|---|\n| c | d |\n| e |\n\nEnd \u65e5\u672c\u8a9e \U0001F600 here.\n");

TEST(AttributedDocument, EveryShownCharacterSitsWhereTheFillSays) {
    MDStyle::scale = 1.0;
    const CleanedText cleaned = Markdown::parse(kMarkdown, true);
    QTextDocument doc;
    const DisplayPositions positions = AttributedDocument::fill(&doc, cleaned.display, false);
    const QString& shown = cleaned.display.string();
    int placed = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const auto at = positions.document(i);
        if (!at) {
            EXPECT_EQ(shown[i], u'\n') << "display offset " << i << " not placed";
            continue;
        }
        ++placed;
        if (shown[i] == u'\n') continue;  // a block's end
        EXPECT_EQ(doc.characterAt(*at), shown[i]) << "display offset " << i;
        EXPECT_EQ(positions.display(*at), i);
    }
    EXPECT_GT(placed, shown.size() - 20);
    // Every spoken word the reader can report maps onto the same letters shown.
    for (const auto& run : cleaned.map) {
        const auto range = positions.document(TextRange{run.d, run.len});
        ASSERT_TRUE(range.has_value()) << run.d;
        QString inDoc;
        for (int k = range->location; k < range->location + range->length; ++k) inDoc += doc.characterAt(k);
        // A line's end is a block separator, or the mark of the frame that follows it.
        for (QChar end : {QChar(QChar::ParagraphSeparator), QChar(0xFDD0), QChar(0xFDD1)}) inDoc.replace(end, u'\n');
        EXPECT_EQ(inDoc, cleaned.spoken.mid(run.s, run.len)) << run.s;
    }
}

TEST(AttributedDocument, BoxesBarsAndTablesAreFramesOfTheirOwn) {
    const CleanedText cleaned = Markdown::parse(kMarkdown, true);
    QTextDocument doc;
    AttributedDocument::fill(&doc, cleaned.display, false);
    int tables = 0;
    QTextTable* markdownTable = nullptr;
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(frame)) {
            ++tables;
            if (t->columns() == 2) markdownTable = t;
        }
    EXPECT_EQ(tables, 3) << "the code box, the quote bar and the table";
    ASSERT_NE(markdownTable, nullptr);
    EXPECT_EQ(markdownTable->rows(), 3);
    // The header is tinted and bold, the body not tinted.
    const QTextTableCell header = markdownTable->cellAt(0, 0), body = markdownTable->cellAt(1, 0);
    EXPECT_NE(header.format().background().style(), Qt::NoBrush);
    EXPECT_EQ(body.format().background().style(), Qt::NoBrush);
    EXPECT_TRUE(header.firstCursorPosition().block().begin().fragment().charFormat().font().bold());
    // A missing cell is shown empty.
    EXPECT_EQ(markdownTable->cellAt(2, 1).firstPosition(), markdownTable->cellAt(2, 1).lastPosition());
}

TEST(DisplayPositions, ClicksOnUnplacedStretchesLandOnTheNextPlacedOne) {
    DisplayPositions p;
    p.add(0, 0, 5);
    p.add(5, 7, 3);  // two positions of a frame between
    p.add(10, 12, 2);
    EXPECT_EQ(p.document(6), 8);
    EXPECT_EQ(p.document(8), std::nullopt);
    EXPECT_EQ(p.document(TextRange{3, 4}), (TextRange{3, 6}));
    EXPECT_EQ(p.document(TextRange{7, 2}), std::nullopt);
    EXPECT_EQ(p.display(6), 5);
    EXPECT_EQ(p.display(13), 11);
    EXPECT_EQ(p.display(14), std::nullopt);
}

}  // namespace
