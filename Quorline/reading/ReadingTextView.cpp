/*
 * Shows the reading's text without editing and turns presses and keys into callbacks. A left press
 * goes first to characterAt: on a character it is reported by index, and in the outer margin it is
 * offered to the margin handler. Space, Escape and the left and right arrows go to the panel's
 * handler, and other input is left to QTextEdit.
 */
#include "reading/ReadingTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

ReadingTextView::ReadingTextView(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    // Selectable with the mouse (and copied with the keys), never a caret: a
    // caret would be laid out at every paint of a highlight step, which on
    // one long paragraph costs milliseconds.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // The same margin is taken off the viewport in mousePressEvent, so the two must stay equal.
    document()->setDocumentMargin(kMargin);
}

std::optional<int> ReadingTextView::characterAt(const QPoint& viewportPoint) const {
    const QPointF docPoint(viewportPoint.x() + horizontalScrollBar()->value(),
                           viewportPoint.y() + verticalScrollBar()->value());
    const int index = document()->documentLayout()->hitTest(docPoint, Qt::ExactHit);
    // Qt counts the closing paragraph separator as a character: "abc" gives 4, so the valid
    // indices are 0 to 2. An exact hit off the text gives -1.
    const int length = document()->characterCount() - 1;
    if (index < 0 || index >= length) return std::nullopt;
    return index;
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
        // A handler that returns false declines the press, which then goes on to QTextEdit like
        // one on blank space inside the margin.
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
        // These keys are used up even when no handler is set, so QTextEdit does not act on them.
        if (onPanelKey) onPanelKey(event->key());
        event->accept();
        return;
    default: QTextEdit::keyPressEvent(event);
    }
}
