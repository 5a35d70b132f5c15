/*
 * Strokes one fixed path twice, first wide and dark, then narrower in the accent colour.
 */
#include "widgets/PigtailArrow.h"

#include <QPainter>
#include <QPainterPath>

#include "core/Constants.h"
#include "widgets/Paper.h"

PigtailArrow::PigtailArrow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(78, 34);
}

QPainterPath PigtailArrow::path() {
    QPainterPath path(QPointF(3, 20));
    path.cubicTo({12, 29}, {26, 29}, {34, 20});
    path.cubicTo({40, 13}, {37, 5}, {30, 7});
    path.cubicTo({23, 9}, {25, 22}, {36, 22});
    path.cubicTo({48, 22}, {62, 18}, {72, 16});
    // Starts a second subpath, so no line joins the shaft to the head. The tip at x = 73 lies just
    // past the shaft's end at 72.
    path.moveTo(64, 10);
    path.lineTo(73, 16);
    path.lineTo(65, 23);
    return path;
}

void PigtailArrow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = path();
    p.setBrush(Qt::NoBrush);
    // Must be drawn first: 4.2 under 2.4 leaves 0.9 of dark outline on each side.
    p.setPen(QPen(Paper::qcolor(kHighlightInk().withAlpha(0.9)), 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shape);
    p.setPen(QPen(Paper::qcolor(kHighlightBG()), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shape);
}
