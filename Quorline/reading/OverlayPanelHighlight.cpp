// The word and sentence highlight, painted as overlay selections of the text
// view: a step replaces two selections and repaints, and never re-lays out the
// document, so it stays cheap on a long text.
#include <QAbstractTextDocumentLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "core/L10n.h"
#include "reading/BarButton.h"
#include "reading/OverlayPanel.h"
#include "reading/ReadingTextView.h"
#include "windows/Paper.h"
#include "windows/Symbols.h"

namespace {
// The range must already lie inside the document, which repaintHighlights() checks first. Without
// an ink the format has no foreground brush at all, so the text keeps its own colour, and
// highlightPaint() relies on that gap.
QTextEdit::ExtraSelection selectionOver(QTextDocument* doc, const TextRange& range, const RGBAColor& ground,
                                        const std::optional<RGBAColor>& ink) {
    QTextEdit::ExtraSelection s;
    s.cursor = QTextCursor(doc);
    s.cursor.setPosition(range.location);
    s.cursor.setPosition(range.location + range.length, QTextCursor::KeepAnchor);
    s.format.setBackground(Paper::qcolor(ground));
    if (ink) s.format.setForeground(Paper::qcolor(*ink));
    return s;
}
}  // namespace

// Both ranges are offsets into the old text, so they go before the new text arrives. Clearing them
// also matters for the equality checks in highlight() and highlightSentence(): a first word at the
// same offsets as the last one would otherwise be skipped and stay unpainted.
void OverlayPanel::setContent(const QString& text) {
    highlighted_.reset();
    washed_.reset();
    follow_.contentReplaced();
    textView_->setExtraSelections({});
    textView_->setPlainText(text);
    textView_->setTextColor(Paper::resolve(Paper::body(), this));
    // setTextColor() above sets the format for text inserted later; the text already in place gets
    // its ink by a merge over the whole document.
    QTextCursor all(textView_->document());
    all.select(QTextCursor::Document);
    QTextCharFormat ink;
    ink.setForeground(Paper::resolve(Paper::body(), this));
    all.mergeCharFormat(ink);
    textView_->verticalScrollBar()->setValue(0);
}

bool OverlayPanel::withinText(const TextRange& range) const {
    // characterCount() includes the closing paragraph separator. For "abc" it is 4, so length is
    // 3: location 1 with length 2 passes, location 2 with length 2 does not, and an empty range at
    // 3 does.
    const int length = textView_->document()->characterCount() - 1;
    return range.location >= 0 && range.length >= 0 && range.location + range.length <= length;
}

// Rebuilds the whole list, as setExtraSelections() replaces what was there; an empty list clears
// the paint. The sentence goes in before the word, since later selections paint on top. A range
// that no longer fits the text is left out, not shortened.
void OverlayPanel::repaintHighlights() {
    QList<QTextEdit::ExtraSelection> list;
    QTextDocument* doc = textView_->document();
    if (washed_ && withinText(*washed_))
        list << selectionOver(doc, *washed_, readingHighlight_.sentenceWash(), std::nullopt);
    if (highlighted_ && withinText(*highlighted_))
        list << selectionOver(doc, *highlighted_, readingHighlight_.color, readingHighlight_.ink());
    textView_->setExtraSelections(list);
}

// Clearing the word only repaints and leaves the scroll position alone. For a new word, follow_
// gets the visibility test as a callback and its answer decides whether the view scrolls; the
// button's face is refreshed last, so it sees the position after that scroll.
void OverlayPanel::highlight(const std::optional<TextRange>& word) {
    if (word == highlighted_) return;
    highlighted_ = word;
    repaintHighlights();
    if (!word) return;
    if (follow_.wordMoved([&] { return isVisible(*word); })) scrollToRange(*word);
    refreshFollowFace();
}

void OverlayPanel::highlightSentence(const std::optional<TextRange>& sentence) {
    if (sentence == washed_) return;
    washed_ = sentence;
    repaintHighlights();
}

void OverlayPanel::setReadingHighlight(const ReadingHighlight& highlight) {
    if (highlight == readingHighlight_) return;
    readingHighlight_ = highlight;
    repaintHighlights();
}

// Reads the colours back from the view's selections instead of trusting the stored ranges, so a
// range that repaintHighlights() left out reports no colour.
OverlayPanel::Paint OverlayPanel::highlightPaint(std::optional<int> washAt) const {
    const int length = textView_->document()->characterCount() - 1;
    // What the overlay selections paint at one character, the later on top.
    auto at = [&](int index, bool wantInk) -> std::optional<RGBAColor> {
        if (index < 0 || index >= length) return std::nullopt;
        std::optional<RGBAColor> found;
        for (const auto& s : textView_->extraSelections()) {
            // The end is exclusive: a selection from 5 to 8 covers characters 5, 6 and 7.
            if (index < s.cursor.selectionStart() || index >= s.cursor.selectionEnd()) continue;
            const QBrush& brush = wantInk ? s.format.foreground() : s.format.background();
            // The sentence selection has no foreground, so it must not replace an ink already
            // found.
            if (brush.style() == Qt::NoBrush) continue;
            const QColor c = brush.color().toRgb();
            found = RGBAColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
        }
        return found;
    };
    auto exact = [](std::optional<RGBAColor> painted, const RGBAColor& meant) -> std::optional<RGBAColor> {
        // QColor keeps 16 bits a channel: hand back the value that was painted
        // when it is the one meant, so callers can compare exactly.
        if (!painted) return painted;
        const auto near = [](double a, double b) { return std::abs(a - b) < 1.0 / 65535 * 2; };
        if (near(painted->r, meant.r) && near(painted->g, meant.g) && near(painted->b, meant.b) &&
            near(painted->a, meant.a))
            return meant;
        return painted;
    };
    Paint paint;
    if (highlighted_) {
        paint.background = exact(at(highlighted_->location, false), readingHighlight_.color);
        paint.ink = exact(at(highlighted_->location, true), readingHighlight_.ink());
    }
    std::optional<int> washIndex = washAt;
    // The word hides the wash beneath it, so the sample moves past the word. With a sentence at 10
    // and a word at 10 of length 4, character 14 is read; a word at 20 leaves the sample at 10. A
    // word as long as its sentence pushes the sample past the end, where no wash is found.
    if (!washIndex && washed_) {
        washIndex = washed_->location;
        if (highlighted_ && highlighted_->location <= *washIndex)
            washIndex = std::max(*washIndex, highlighted_->location + highlighted_->length);
    }
    if (washIndex) paint.wash = exact(at(*washIndex, false), readingHighlight_.sentenceWash());
    return paint;
}

// A range outside the text counts as visible, so it never causes a scroll. Otherwise the caret
// rectangles at both ends must lie fully inside the viewport.
bool OverlayPanel::isVisible(const TextRange& range) const {
    if (!withinText(range)) return true;
    QTextCursor c(textView_->document());
    c.setPosition(range.location);
    const QRect first = textView_->cursorRect(c);
    c.setPosition(range.location + range.length);
    const QRect last = textView_->cursorRect(c);
    const QRect area = textView_->viewport()->rect();
    return area.contains(first) && area.contains(last);
}

void OverlayPanel::scrollToRange(const TextRange& range) {
    if (!withinText(range)) return;
    QTextCursor c(textView_->document());
    c.setPosition(range.location + range.length);
    const QRect end = textView_->cursorRect(c);
    c.setPosition(range.location);
    const QRect start = textView_->cursorRect(c);
    QScrollBar* bar = textView_->verticalScrollBar();
    const int h = textView_->viewport()->height();
    // cursorRect() is relative to the viewport, so a negative top is the distance scrolled off
    // above. With the bar at 200 and a top of -30 it goes to 162, leaving 8 pixels of margin. The
    // start is tested first and wins when both ends are out of view.
    if (start.top() < 0) bar->setValue(bar->value() + start.top() - 8);
    else if (end.bottom() > h) bar->setValue(bar->value() + end.bottom() - h + 8);
}

void OverlayPanel::setFollowing(bool on) {
    follow_.set(on);
    refreshFollowFace();
    if (!on) return;
    // The word comes second so that its position wins when the two cannot both be shown.
    if (washed_) scrollToRange(*washed_);
    if (highlighted_) scrollToRange(*highlighted_);
}

// A paused button is unchecked while following is still enabled, so a click checks it and takes
// the scrolling path of setFollowing(). Only this route reports through onFollowToggle; calling
// setFollowing() directly does not.
void OverlayPanel::followToggled() {
    const bool on = followButton_->isChecked();
    setFollowing(on);
    if (onFollowToggle) onFollowToggle(on);
}

void OverlayPanel::userScrolled() {
    follow_.userScrolled();
    refreshFollowFace();
}

void OverlayPanel::refreshFollowFace() {
    bool wordVisible = true;
    // The layout is queried only when the answer can matter; otherwise the word is taken as
    // visible.
    if (follow_.scrolledAway && highlighted_) wordVisible = isVisible(*highlighted_);
    const bool on = follow_.showsFollowing(wordVisible);
    // The enabled flag is part of the key because paused and off share an icon but differ in
    // tooltip.
    const std::pair<bool, bool> face{on, follow_.enabled};
    if (shownFollowing_ == face) return;
    shownFollowing_ = face;
    followButton_->setChecked(on);
    QIcon icon(QPixmap::fromImage(followGlyph(on, 36)));
    icon.setIsMask(true);
    followButton_->setIcon(icon);
    followButton_->setIconSize(QSize(18, 18));
    followButton_->setText(QString());
    followButton_->setToolTip(on ? L("Auto-scroll is on: the text follows the voice")
                              : follow_.enabled
                                  ? L("Auto-scroll is paused while you look elsewhere: click to return to the voice")
                                  : L("Auto-scroll is off: the text stays where you leave it"));
}

QImage OverlayPanel::followGlyph(bool on, double side) {
    const int px = std::max(1, int(std::ceil(side)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 34.0, side / 34.0);
    // The glyph space has y upwards: flip once so the numbers read as given.
    p.translate(0, 34);
    p.scale(1, -1);
    QPainterPath square;
    square.addRoundedRect(QRectF(1, 12, 20, 20), 4, 4);
    p.fillPath(square, Qt::black);
    // From here drawing erases by its alpha, so the letter becomes a hole in the square.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    {
        p.save();
        QFont font;
        font.setBold(true);
        font.setPixelSize(15);
        p.translate(5.6, 12.7);
        // Undoes the flip locally, or the letter would stand upside down.
        p.scale(1, -1);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(0, 0), QStringLiteral("A"));
        p.restore();
    }
    const QString symbol = on ? QStringLiteral("location.fill") : QStringLiteral("location");
    const QString drawn = Symbols::has(symbol) ? symbol : QStringLiteral("location.fill");
    if (Symbols::has(QStringLiteral("location.fill"))) {
        // Erasing 25 copies shifted by up to 2.5 units cuts a clear margin around the arrow where
        // it overlaps the square.
        for (double dx : {-2.5, -1.25, 0.0, 1.25, 2.5})
            for (double dy : {-2.5, -1.25, 0.0, 1.25, 2.5})
                Symbols::draw(p, QStringLiteral("location.fill"), QRectF(17 + dx, dy, 15, 15),
                              Symbols::Weight::bold, Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (drawn == symbol) {
            Symbols::draw(p, drawn, QRectF(17, 0, 15, 15), Symbols::Weight::bold, Qt::black);
        } else {
            // No outline glyph in the set: the off face is the arrow's outline.
            Symbols::draw(p, drawn, QRectF(17, 0, 15, 15), Symbols::Weight::bold, Qt::black);
            // Erasing a 10 unit copy centred in the 15 unit arrow (17 + 2.5 = 19.5) leaves just
            // its rim.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            Symbols::draw(p, drawn, QRectF(19.5, 2.5, 10, 10), Symbols::Weight::bold, Qt::black);
        }
    }
    p.end();
    return image;
}
