/*
 * Lets the user reorder rows by dragging while leaving the move itself to the owner. A drag
 * carries the row index as text under a private type, other types are turned away on entry and on
 * every move, and the drop passes the text and a target row to onDrop.
 */
#include "windows/languages/LanguageTable.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

const QString& LanguageTable::rowType() {
    static const QString type = QStringLiteral("com.quorline.language-row");
    return type;
}

LanguageTable::LanguageTable(QWidget* parent) : QTableWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QStringList LanguageTable::mimeTypes() const { return {rowType()}; }

// Only the first item's row is read, which is enough with single selection. Returning null for no
// items keeps Qt from starting a drag.
QMimeData* LanguageTable::mimeData(const QList<QTableWidgetItem*>& items) const {
    if (items.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setData(rowType(), QString::number(items.first()->row()).toUtf8());
    return data;
}

void LanguageTable::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(rowType())) QTableWidget::dragEnterEvent(event);
    else event->ignore();
}

void LanguageTable::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(rowType())) {
        event->ignore();
        return;
    }
    // The base class runs first for its scrolling and drop indicator; accepting afterwards
    // overrides any refusal it made for the position.
    QTableWidget::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// A drop onto a row goes above that row; below the last row, to the end.
int LanguageTable::dropRow(const QPoint& pos) const {
    const int row = rowAt(pos.y());
    if (row < 0) return rowCount();
    const QRect r = visualRect(model()->index(row, 0));
    // Only about the lowest quarter of a row counts as below it. In a 24-pixel row starting at 0
    // the centre is 11, so y 17 gives the row itself and y 18 the next one.
    return pos.y() > r.center().y() + r.height() / 4 ? row + 1 : row;
}

void LanguageTable::dropEvent(QDropEvent* event) {
    const QString payload = QString::fromUtf8(event->mimeData()->data(rowType()));
    const bool taken =
        event->mimeData()->hasFormat(rowType()) && onDrop && onDrop(payload, dropRow(event->position().toPoint()));
    // The editor has moved the row itself; the view must not move items too.
    event->setDropAction(Qt::IgnoreAction);
    if (taken) event->accept();
    else event->ignore();
    // The base dropEvent is not called, so the dragging state and the indicator must be cleared
    // here.
    setState(QAbstractItemView::NoState);
    viewport()->update();
}
