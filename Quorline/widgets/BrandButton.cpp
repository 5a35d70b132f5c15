/*
 * Paints a fixed-size rounded button, filled with the highlight colours when prominent and
 * otherwise only outlined in system colours. Radius and border changes just repaint, while a font
 * change asks the layout for a new size.
 */
#include "widgets/BrandButton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "core/Constants.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"
#include "widgets/UiFonts.h"

BrandButton::BrandButton(const QString& title, bool prominent, QWidget* parent)
    : QPushButton(title, parent), prominent_(prominent) {
    setFont(UiFonts::system(13, QFont::DemiBold));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BrandButton::setCornerRadius(double radius) {
    radius_ = radius;
    update();
}

void BrandButton::setBorderWidth(double width) {
    border_ = width;
    update();
}

QSize BrandButton::sizeHint() const {
    // Adds 16 on each side of the title, with a least width of 84: a title of 40 gives 84, one of
    // 60 gives 92.
    const int natural = qCeil(fontMetrics().horizontalAdvance(text()));
    return {std::max(natural + 32, 84), 34};
}

void BrandButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (event->type() == QEvent::FontChange) updateGeometry();
    QPushButton::changeEvent(event);
}

void BrandButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alphaValue());
    const bool dark = Appearance::isDark(this);
    // The pen is centred on the path, so half its width would fall outside the widget. A border of
    // 2 moves the shape in by 1.
    const double inset = border_ / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
    const QColor ink = Paper::qcolor(kHighlightInk());
    if (prominent_) p.fillPath(shape, Paper::qcolor(kHighlightBG()));
    // The press tint goes over the fill but under the edge and title, which keep their colours.
    if (isDown()) p.fillPath(shape, QColor(0, 0, 0, 30));
    QColor edge =
        prominent_ ? Paper::qcolor(kHighlightInk().withAlpha(0.9)) : Paper::resolve(SystemColors::separator(), dark);
    // Keyboard focus shows as a different edge colour on the plain button; the prominent one keeps
    // its edge.
    if (hasFocus() && !prominent_) edge = Paper::resolve(SystemColors::secondaryLabel(), dark);
    p.setPen(QPen(edge, border_));
    p.drawPath(shape);
    p.setPen(prominent_ ? ink : Paper::resolve(SystemColors::label(), dark));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
