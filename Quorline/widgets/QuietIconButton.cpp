/*
 * Draws a bare symbol whose tint follows the pointer: entering and leaving swap the palette entry
 * that paintEvent resolves.
 */
#include "widgets/QuietIconButton.h"

#include <QPainter>
#include <QtMath>

#include "widgets/Paper.h"

// tint_ points at a palette entry instead of holding a colour; the entries are statics, so the
// pointer stays valid and each paint resolves it afresh.
QuietIconButton::QuietIconButton(const QString& symbol, const QString& toolTip, std::function<void()> action,
                                 QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), tint_(&Paper::dim()) {
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action connects nothing. The lambda holds a copy, so whatever the action refers to
    // must live as long as the button can be clicked.
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void QuietIconButton::setSymbolSize(double pointSize, Symbols::Weight weight) {
    pointSize_ = pointSize;
    weight_ = weight;
    updateGeometry();
    update();
}

QSize QuietIconButton::sizeHint() const {
    // Leaves 3 points around the symbol: a size of 13 gives a side of 19.
    const int side = qCeil(pointSize_) + 6;
    return QSize(side, side);
}

void QuietIconButton::paintEvent(QPaintEvent*) {
    if (!hasImage()) return;
    QPainter p(this);
    const QRectF square((width() - pointSize_) / 2, (height() - pointSize_) / 2, pointSize_, pointSize_);
    Symbols::draw(p, symbol_, square, weight_, Paper::resolve(*tint_, this));
}

void QuietIconButton::enterEvent(QEnterEvent* event) {
    tint_ = &Paper::head();
    update();
    QAbstractButton::enterEvent(event);
}

void QuietIconButton::leaveEvent(QEvent* event) {
    tint_ = &Paper::dim();
    update();
    QAbstractButton::leaveEvent(event);
}
