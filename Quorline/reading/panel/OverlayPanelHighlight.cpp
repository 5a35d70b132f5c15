// The word and sentence highlight, painted as overlay selections of the text
// view: a step replaces two selections and repaints, and never re-lays out the
// document, so it stays cheap on a long text.
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/MDStyle.h"
#include "platform/desktop/Appearance.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/ReadingTextView.h"
#include "widgets/BarButton.h"
#include "widgets/Paper.h"
#include "widgets/PaperPalette.h"

namespace {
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

void OverlayPanel::setContent(const AttributedText& text) {
    highlighted_.reset();
    washed_.reset();
    follow_.contentReplaced();
    textView_->setExtraSelections({});
    content_ = text;
    fillContent();
    textView_->verticalScrollBar()->setValue(0);
}

void OverlayPanel::setContent(const QString& text) {
    TextAttributes body;
    body.font = MDStyle::body();
    body.foreground = ColorRole::body;
    setContent(AttributedText(text, body));
}

void OverlayPanel::restyleContent(const AttributedText& text) {
    // The word in view (the highlighted one, else the first one shown) keeps
    // its place on screen as the lines grow or shrink; -1 for none.
    int anchor = highlighted_ ? highlighted_->location : -1;
    QScrollBar* bar = textView_->verticalScrollBar();
    if (anchor < 0)
        if (const auto at = textView_->characterAt(QPoint(12, 12))) anchor = positions_.display(*at).value_or(-1);
    const auto topOf = [&](int display) -> std::optional<int> {
        const auto doc = display >= 0 ? positions_.document(display) : std::nullopt;
        if (!doc) return std::nullopt;
        QTextCursor c(textView_->document());
        c.setPosition(*doc);
        return textView_->cursorRect(c).top();
    };
    const std::optional<int> before = bar->value() > 0 ? topOf(anchor) : std::nullopt;
    content_ = text;
    fillContent();
    const std::optional<int> after = before ? topOf(anchor) : std::nullopt;
    bar->setValue(after ? bar->value() + *after - *before : 0);
    repaintHighlights();
    if (highlighted_ && follow_.enabled && !follow_.scrolledAway && !isVisible(*highlighted_))
        scrollToRange(*highlighted_);
}

void OverlayPanel::fillContent() {
    const bool dark = Appearance::isDark(this);
    shownDark_ = dark;
    positions_ = AttributedDocument::fill(textView_->document(), content_, dark);
    // The view's own cursor goes back to the start: left at the end of the
    // new text it would scroll the view there when shown.
    textView_->setTextCursor(QTextCursor(textView_->document()));
    textView_->setTextColor(Paper::qcolor(kBodyColor().resolved(dark)));
}

void OverlayPanel::appearanceChanged() {
    // The bar's pop-ups and standard controls take the panel's palette.
    PaperPalette::apply(this);
    const bool dark = Appearance::isDark(this);
    if (shownDark_ == dark) return;
    restyleContent(content_);
}

std::optional<TextRange> OverlayPanel::documentRange(const TextRange& display) const {
    if (display.location < 0 || display.length < 0) return std::nullopt;
    const auto doc = positions_.document(display);
    if (!doc) return std::nullopt;
    const int length = textView_->document()->characterCount() - 1;
    if (doc->location + doc->length > length) return std::nullopt;
    return doc;
}

bool OverlayPanel::withinText(const TextRange& range) const { return documentRange(range).has_value(); }

void OverlayPanel::repaintHighlights() {
    QList<QTextEdit::ExtraSelection> list;
    QTextDocument* doc = textView_->document();
    if (const auto wash = washed_ ? documentRange(*washed_) : std::nullopt)
        list << selectionOver(doc, *wash, readingHighlight_.sentenceWash(), std::nullopt);
    if (const auto word = highlighted_ ? documentRange(*highlighted_) : std::nullopt)
        list << selectionOver(doc, *word, readingHighlight_.color, readingHighlight_.ink());
    textView_->setExtraSelections(list);
}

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

OverlayPanel::Paint OverlayPanel::highlightPaint(std::optional<int> washAt) const {
    // What the overlay selections paint at one character of the display
    // text, the later on top.
    auto at = [&](int displayIndex, bool wantInk) -> std::optional<RGBAColor> {
        const auto placed = documentRange({displayIndex, 1});
        if (!placed) return std::nullopt;
        const int index = placed->location;
        std::optional<RGBAColor> found;
        for (const auto& s : textView_->extraSelections()) {
            if (index < s.cursor.selectionStart() || index >= s.cursor.selectionEnd()) continue;
            const QBrush& brush = wantInk ? s.format.foreground() : s.format.background();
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
    if (!washIndex && washed_) {
        washIndex = washed_->location;
        if (highlighted_ && highlighted_->location <= *washIndex)
            washIndex = std::max(*washIndex, highlighted_->location + highlighted_->length);
    }
    if (washIndex) paint.wash = exact(at(*washIndex, false), readingHighlight_.sentenceWash());
    return paint;
}

bool OverlayPanel::isVisible(const TextRange& range) const {
    const auto doc = documentRange(range);
    if (!doc) return true;
    QTextCursor c(textView_->document());
    c.setPosition(doc->location);
    const QRect first = textView_->cursorRect(c);
    c.setPosition(doc->location + doc->length);
    const QRect last = textView_->cursorRect(c);
    const QRect area = textView_->viewport()->rect();
    return area.contains(first) && area.contains(last);
}

void OverlayPanel::scrollToRange(const TextRange& range) {
    const auto doc = documentRange(range);
    if (!doc) return;
    QTextCursor c(textView_->document());
    c.setPosition(doc->location + doc->length);
    const QRect end = textView_->cursorRect(c);
    c.setPosition(doc->location);
    const QRect start = textView_->cursorRect(c);
    QScrollBar* bar = textView_->verticalScrollBar();
    const int h = textView_->viewport()->height();
    const int lineHeight = std::max(1, end.height());
    // Scroll once the word is on the last whole line in view (or out of
    // view), by whole lines: the line above the word's line becomes the
    // first line shown, so no line is cut at the top.
    if (start.top() >= 0 && end.bottom() + lineHeight <= h) return;
    const QRect above = lineAbove(start);
    const int target = bar->value() + above.top() - 1;
    // The first line keeps the text's top margin above it.
    bar->setValue(target <= ReadingTextView::kMargin ? 0 : std::min(target, bar->maximum()));
}

QRect OverlayPanel::lineAbove(const QRect& wordStart) const {
    // The line just above the word's, found where the layout puts it.
    const QPoint probe(wordStart.left(), wordStart.top() - 2);
    const QPointF docPoint(probe.x(), probe.y() + textView_->verticalScrollBar()->value());
    const int at = textView_->document()->documentLayout()->hitTest(docPoint, Qt::FuzzyHit);
    if (at < 0 || wordStart.top() - 2 + textView_->verticalScrollBar()->value() < 0) return wordStart;
    QTextCursor c(textView_->document());
    c.setPosition(at);
    const QRect r = textView_->cursorRect(c);
    return r.top() < wordStart.top() ? r : wordStart;
}

void OverlayPanel::setFollowing(bool on) {
    follow_.set(on);
    refreshFollowFace();
    if (!on) return;
    if (washed_) scrollToRange(*washed_);
    if (highlighted_) scrollToRange(*highlighted_);
}

void OverlayPanel::followToggled() {
    const bool on = bar_->followButton()->isChecked();
    setFollowing(on);
    if (onFollowToggle) onFollowToggle(on);
}

void OverlayPanel::userScrolled() {
    follow_.userScrolled();
    refreshFollowFace();
}

void OverlayPanel::refreshFollowFace() {
    bool wordVisible = true;
    if (follow_.scrolledAway && highlighted_) wordVisible = isVisible(*highlighted_);
    const bool on = follow_.showsFollowing(wordVisible);
    const std::pair<bool, bool> face{on, follow_.enabled};
    if (shownFollowing_ == face) return;
    shownFollowing_ = face;
    bar_->setFollowFace(on, follow_.enabled);
}

QImage OverlayPanel::followGlyph(bool on, double side) { return PanelBar::followGlyph(on, side); }
