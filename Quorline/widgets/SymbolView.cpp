/*
 * Shows one named glyph, centred in the widget; the setters store name, size, weight and colour,
 * and painting looks them up afresh.
 */
#include "widgets/SymbolView.h"

#include <QPainter>
#include <QtMath>

#include "widgets/Paper.h"

SymbolView::SymbolView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& name, double pointSize, Symbols::Weight weight) {
    name_ = name;
    pointSize_ = pointSize;
    weight_ = weight;
    // The size policy is fixed, so the layout must ask for the new sizeHint() when the point size
    // changes.
    updateGeometry();
    update();
}

void SymbolView::setColor(std::optional<DynamicColor> color) {
    color_ = std::move(color);
    update();
}

QColor SymbolView::resolvedColor() const {
    return color_ ? Paper::resolve(*color_, this) : palette().color(QPalette::WindowText);
}

QSize SymbolView::sizeHint() const {
    const int side = qCeil(pointSize_);
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    if (!hasImage()) return;
    QPainter p(this);
    // The glyph shrinks to fit a small widget but never grows past its point size: 11 points in a
    // 20 by 16 widget gives an 11-wide square at (4.5, 2.5).
    const double side = std::min({double(width()), double(height()), pointSize_});
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    Symbols::draw(p, name_, square, weight_, resolvedColor());
}
