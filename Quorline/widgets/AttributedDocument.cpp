/*
 * Lays attributed text into a QTextDocument and records where each placed character landed. fill
 * clears the document and runs a Filler, which splits the text at line feeds, gathers neighbouring
 * paragraphs of one box or table into a single Qt table and writes the others as plain blocks.
 * Table frames use up document positions, so display offsets and positions drift apart. That is
 * why each run is entered in DisplayPositions just before it is inserted. The lookups search these
 * pieces and need them in increasing order on both sides.
 */
#include "widgets/AttributedDocument.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>

#include "core/MDStyle.h"
#include "widgets/Paper.h"
#include "widgets/UiFonts.h"

DisplayPositions DisplayPositions::identity(int length) {
    DisplayPositions p;
    p.add(0, 0, length);
    return p;
}

// Extends the last piece when the new one continues it on both sides: (0, 0, 5) and (5, 5, 3)
// become (0, 0, 8), while (5, 7, 3) starts a new piece. The order is not checked, so callers must
// add pieces from front to back. Empty stretches are ignored.
void DisplayPositions::add(int display, int document, int length) {
    if (length <= 0) return;
    if (!pieces_.empty()) {
        Piece& last = pieces_.back();
        if (last.display + last.length == display && last.document + last.length == document) {
            last.length += length;
            return;
        }
    }
    pieces_.push_back({display, document, length});
}

// The search finds the first piece that starts after the offset, so the one before it is the only
// candidate. With pieces (0, 1, 5) and (5, 9, 3), offset 6 gives 10, and 8 gives none because it
// lies past the last piece.
std::optional<int> DisplayPositions::document(int display) const {
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), display,
                               [](int d, const Piece& p) { return d < p.display; });
    if (it == pieces_.begin()) return std::nullopt;
    --it;
    if (display >= it->display + it->length) return std::nullopt;
    return it->document + (display - it->display);
}

// Looks up the last character rather than the end offset, which may be unplaced or lie behind a
// table frame. With pieces (0, 1, 5) and (5, 9, 3), the display range {4, 2} gives {5, 5}: from 5
// through 9, frame positions included. An empty range needs its start to be placed.
std::optional<TextRange> DisplayPositions::document(const TextRange& display) const {
    const auto first = document(display.location);
    if (!first) return std::nullopt;
    if (display.length <= 0) return TextRange{*first, 0};
    const auto last = document(display.location + display.length - 1);
    if (!last || *last < *first) return std::nullopt;
    return TextRange{*first, *last + 1 - *first};
}

// The walk in order makes a position between pieces resolve to the start of the next one. With
// pieces (0, 1, 5) and (5, 9, 3), position 7 gives 5 and position 12 gives none.
std::optional<int> DisplayPositions::display(int document) const {
    for (const Piece& p : pieces_) {
        if (document < p.document) return p.display;
        if (document < p.document + p.length) return p.display + (document - p.document);
    }
    return std::nullopt;
}

namespace AttributedDocument {

// A size of zero or less means the scaled default. Weights are reduced to three steps: 500 gives
// normal, 650 demi-bold and 700 bold.
QFont font(const TextFont& f) {
    const double size = f.size > 0 ? f.size : MDStyle::scaled(19);
    QFont font = f.monospaced ? UiFonts::monospaced(size) : UiFonts::system(size);
    font.setWeight(f.weight >= 700 ? QFont::Bold : (f.weight >= 600 ? QFont::DemiBold : QFont::Normal));
    font.setItalic(f.italic);
    return font;
}

namespace {

// The attributes at the paragraph's first character decide its block format and whether it belongs
// to a box or a table. They are borrowed, so the source text must outlive the paragraph.
struct Paragraph {
    int start = 0, end = 0;  // the text, without its line feed
    bool endsInLineFeed = false;
    const TextAttributes* attributes = nullptr;
    const TextBlock* block() const {
        return attributes && attributes->paragraph && !attributes->paragraph->textBlocks.empty()
                   ? &attributes->paragraph->textBlocks.front()
                   : nullptr;
    }
    // A box or bar (one block around several lines) rather than a table cell.
    bool inBox() const { return block() && block()->contentWidthPercent.has_value(); }
    bool inTable() const { return block() && !block()->contentWidthPercent.has_value(); }
};

// "a\n\nb" gives three paragraphs, the middle one empty, while a line feed at the very end adds no
// further one. An empty paragraph takes its attributes from its own line feed.
std::vector<Paragraph> paragraphs(const AttributedText& text) {
    std::vector<Paragraph> out;
    const QString& s = text.string();
    int start = 0;
    while (start < s.size()) {
        const qsizetype feed = s.indexOf(u'\n', start);
        Paragraph p;
        p.start = start;
        p.end = feed < 0 ? int(s.size()) : int(feed);
        p.endsInLineFeed = feed >= 0;
        p.attributes = text.attributesAt(p.start);
        out.push_back(p);
        start = p.end + 1;
    }
    return out;
}

// Good for one run: it keeps a reference to the text and a pointer to the document, and run moves
// the positions out at its end.
class Filler {
public:
    Filler(QTextDocument* document, const AttributedText& text, bool dark)
        : document_(document), text_(text), dark_(dark), cursor_(document) {}

    DisplayPositions run() {
        const std::vector<Paragraph> all = paragraphs(text_);
        size_t i = 0;
        while (i < all.size()) {
            const Paragraph& p = all[i];
            size_t j = i + 1;
            if (p.inBox() || p.inTable()) {
                const TextBlock& first = *p.block();
                // Boxes are held together by block id and tables by table id, so two boxes in a
                // row with different ids stay two boxes.
                while (j < all.size() && all[j].block() &&
                       (p.inBox() ? all[j].block()->id == first.id
                                  : all[j].inTable() && all[j].block()->table.id == first.table.id))
                    ++j;
                if (p.inBox()) box(all, i, j);
                else table(all, i, j);
            } else {
                // The document starts with an empty block, and one follows each table too. It is
                // used first, as another block there would show as a blank line.
                if (!fresh_) cursor_.insertBlock();
                cursor_.setBlockFormat(blockFormat(p));
                write(cursor_, p, true);
                fresh_ = false;
            }
            i = j;
        }
        return std::move(positions_);
    }

private:
    QColor colour(ColorRole role) const { return Paper::qcolor(MDStyle::color(role).resolved(dark_)); }

    QTextBlockFormat blockFormat(const Paragraph& p) const {
        QTextBlockFormat f;
        if (!p.attributes || !p.attributes->paragraph) return f;
        const ParagraphStyle& s = *p.attributes->paragraph;
        f.setBottomMargin(s.paragraphSpacing);
        f.setLeftMargin(s.headIndent);
        // The text indent counts from the left margin: a head indent of 24 with a first line at 8
        // gives a margin of 24 and an indent of -16.
        f.setTextIndent(s.firstLineHeadIndent - s.headIndent);
        // A list marker's tab ends where the wrapped lines begin.
        if (s.headIndent > s.firstLineHeadIndent)
            f.setTabPositions({QTextOption::Tab(s.headIndent - s.firstLineHeadIndent, QTextOption::LeftTab)});
        return f;
    }

    QTextCharFormat charFormat(const TextAttributes& a) const {
        QTextCharFormat f;
        f.setFont(font(a.font));
        f.setForeground(colour(a.foreground.value_or(ColorRole::body)));
        if (a.strikethrough) f.setFontStrikeOut(true);
        return f;
    }

    // The paragraph's runs at the cursor, each placed in the positions.
    void write(QTextCursor& cursor, const Paragraph& p, bool placeLineFeed) {
        for (const TextRun& run : text_.runs({p.start, p.end - p.start})) {
            // The position has to be noted before insertText, which moves the cursor on.
            positions_.add(run.range.location, cursor.position(), run.range.length);
            cursor.insertText(text_.string().mid(run.range.location, run.range.length), charFormat(run.attributes));
        }
        // An empty paragraph has no run to carry a font, so the block itself gets the format and
        // the line takes its height from that.
        if (p.end == p.start && p.attributes) cursor.setBlockCharFormat(charFormat(*p.attributes));
        // The line feed is the block's end, where the next block begins.
        if (placeLineFeed && p.endsInLineFeed) positions_.add(p.end, cursor.position(), 1);
    }

    // Leaves the table by moving to the last position of the root frame. The empty block there
    // takes the next paragraph, hence fresh_.
    void afterFrame() {
        cursor_ = document_->rootFrame()->lastCursorPosition();
        fresh_ = true;
    }

    static void setPadding(QTextTableCellFormat& f, const Edges& e) {
        f.setLeftPadding(e.left);
        f.setTopPadding(e.top);
        f.setRightPadding(e.right);
        f.setBottomPadding(e.bottom);
    }

    // The shaded box of a code block or the bar of a quote: one cell around its lines.
    void box(const std::vector<Paragraph>& all, size_t from, size_t to) {
        const TextBlock& b = *all[from].block();
        QTextTableFormat tf;
        tf.setWidth(QTextLength(QTextLength::PercentageLength, b.contentWidthPercent.value_or(100)));
        tf.setLeftMargin(b.margin.left);
        tf.setTopMargin(b.margin.top);
        tf.setRightMargin(b.margin.right);
        tf.setBottomMargin(b.margin.bottom);
        tf.setBorder(0);
        tf.setBorderCollapse(true);
        tf.setCellSpacing(0);
        tf.setCellPadding(0);
        QTextTable* t = cursor_.insertTable(1, 1, tf);
        QTextTableCellFormat cf;
        setPadding(cf, b.padding);
        if (b.background) cf.setBackground(colour(*b.background));
        const QBrush edge = b.borderColor ? QBrush(colour(*b.borderColor)) : QBrush(Qt::NoBrush);
        cf.setLeftBorder(b.border.left);
        cf.setTopBorder(b.border.top);
        cf.setRightBorder(b.border.right);
        cf.setBottomBorder(b.border.bottom);
        cf.setBorderBrush(edge);
        cf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        t->cellAt(0, 0).setFormat(cf);
        QTextCursor c = t->cellAt(0, 0).firstCursorPosition();
        for (size_t k = from; k < to; ++k) {
            // The new cell already has a block for the first line; only the later lines need one.
            if (k > from) c.insertBlock();
            c.setBlockFormat(blockFormat(all[k]));
            // The last line's feed is the box's end, where a quote's spoken line ends too.
            write(c, all[k], true);
        }
        afterFrame();
    }

    // A Markdown table: one Qt table of all its cells, the header row tinted.
    void table(const std::vector<Paragraph>& all, size_t from, size_t to) {
        const TextTable& shared = all[from].block()->table;
        int rows = 1;
        // The row count is not read from the table but taken from the highest row index among its
        // cells.
        for (size_t k = from; k < to; ++k) rows = std::max(rows, all[k].block()->row + 1);
        const int columns = std::max(1, shared.columns);
        QTextTableFormat tf;
        tf.setBorderCollapse(shared.collapsesBorders);
        tf.setBorder(1);
        tf.setBorderBrush(colour(ColorRole::tableBorder));
        tf.setCellSpacing(0);
        tf.setCellPadding(7);
        tf.setBottomMargin(8);
        QTextTable* t = cursor_.insertTable(rows, columns, tf);
        for (size_t k = from; k < to; ++k) {
            const TextBlock& b = *all[k].block();
            // A cell outside the grid is left out and its text gets no position, so lookups for it
            // give none.
            if (b.row >= rows || b.column >= columns) continue;
            QTextTableCell cell = t->cellAt(b.row, b.column);
            QTextTableCellFormat cf = cell.format().toTableCellFormat();
            setPadding(cf, b.padding);
            // The left border width serves all four sides of the cell.
            cf.setBorder(b.border.left);
            if (b.borderColor) cf.setBorderBrush(colour(*b.borderColor));
            if (b.background) cf.setBackground(colour(*b.background));
            cell.setFormat(cf);
            QTextCursor c = cell.firstCursorPosition();
            // A cell's line feed is not placed, so looking up its offset gives none.
            write(c, all[k], false);
        }
        afterFrame();
    }

    QTextDocument* document_;
    const AttributedText& text_;
    bool dark_;
    QTextCursor cursor_;
    bool fresh_ = true;
    DisplayPositions positions_;
};

}  // namespace

// Clearing first brings the document back to one empty block, which Filler counts on. The
// positions returned hold only until the document's content changes.
DisplayPositions fill(QTextDocument* document, const AttributedText& text, bool dark) {
    document->clear();
    return Filler(document, text, dark).run();
}

}  // namespace AttributedDocument
