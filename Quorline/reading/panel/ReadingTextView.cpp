#include "reading/panel/ReadingTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

ReadingTextView::ReadingTextView(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    // Selectable with the mouse (and copied with the keys), never a caret: a
    // caret would be laid out at every paint of a highlight step, which on
    // one long paragraph costs milliseconds.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(kMargin);
}

std::optional<int> ReadingTextView::characterAt(const QPoint& viewportPoint) const {
    const QPointF docPoint(viewportPoint.x() + horizontalScrollBar()->value(),
                           viewportPoint.y() + verticalScrollBar()->value());
    const int index = document()->documentLayout()->hitTest(docPoint, Qt::ExactHit);
    const int length = document()->characterCount() - 1;
    if (index < 0 || index >= length) return std::nullopt;
    return index;
}

std::optional<std::pair<int, int>> ReadingTextView::lineAt(int viewportY) const {
    const int scrolled = verticalScrollBar()->value();
    const QPointF docPoint(kMargin + 2 + horizontalScrollBar()->value(), viewportY + scrolled);
    const int index = document()->documentLayout()->hitTest(docPoint, Qt::FuzzyHit);
    if (index < 0) return std::nullopt;
    const QTextBlock block = document()->findBlock(index);
    const QTextLayout* layout = block.layout();
    if (!layout) return std::nullopt;
    const QTextLine line = layout->lineForTextPosition(index - block.position());
    if (!line.isValid()) return std::nullopt;
    const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
    const double top = blockRect.top() + line.y() - scrolled;
    return std::make_pair(int(std::floor(top)), int(std::ceil(top + line.height())));
}

QRect ReadingTextView::wholeLines() const {
    const QRect area = viewport()->rect();
    int top = area.top(), bottom = area.bottom() + 1;
    if (const auto first = lineAt(area.top()); first && first->first < area.top() && first->second > area.top())
        top = first->second;
    if (const auto last = lineAt(area.bottom()); last && last->first < bottom && last->second > bottom)
        bottom = last->first;
    // A line taller than the view is drawn as it falls.
    if (bottom <= top) return area;
    return QRect(area.left(), top, area.width(), bottom - top);
}

void ReadingTextView::paintEvent(QPaintEvent* event) {
    // Auto-scroll keeps the first line whole; the view's height is rarely a
    // whole number of lines, so the line the bottom edge cuts (or one the
    // top edge cuts after a scroll of the user's) is not drawn half.
    const QRegion whole = event->region() & wholeLines();
    if (whole.isEmpty()) return;
    QPaintEvent clipped(whole);
    QTextEdit::paintEvent(&clipped);
}

void ReadingTextView::scrollContentsBy(int dx, int dy) {
    QTextEdit::scrollContentsBy(dx, dy);
    // The shifted pixels keep the old edges' blanks: draw the whole view anew.
    viewport()->update();
}

void ReadingTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        if (const auto index = characterAt(at)) {
            if (onClickChar) onClickChar(*index);
            event->accept();
            return;
        }
        const QRect inner = viewport()->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
        if (!inner.contains(at) && onMarginPress && onMarginPress(event)) return;
    }
    QTextEdit::mousePressEvent(event);
}

void ReadingTextView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (onPanelKey) onPanelKey(event->key());
        event->accept();
        return;
    default: QTextEdit::keyPressEvent(event);
    }
}
