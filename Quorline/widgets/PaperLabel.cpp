/*
 * Paints one line of text, elided to the current width. A change of text or font calls
 * updateGeometry, so the layout asks for the size hints again, while a change of colour only
 * repaints.
 */
#include "widgets/PaperLabel.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

#include "widgets/Paper.h"

PaperLabel::PaperLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void PaperLabel::setText(const QString& text) {
    // An equal text costs neither a layout pass nor a repaint.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PaperLabel::setColor(std::optional<DynamicColor> color) {
    color_ = std::move(color);
    update();
}

QColor PaperLabel::resolvedColor() const {
    // Without a colour of its own the label follows its palette, including one inherited from a
    // parent.
    return color_ ? Paper::resolve(*color_, this) : palette().color(QPalette::WindowText);
}

double PaperLabel::oneLineWidth() const { return qCeil(fontMetrics().horizontalAdvance(text_)); }

QSize PaperLabel::sizeHint() const { return QSize(int(oneLineWidth()) + 1, fontMetrics().height()); }

// The zero width lets a layout squeeze the label below its text, which is when paintEvent elides.
QSize PaperLabel::minimumSizeHint() const { return QSize(0, fontMetrics().height()); }

void PaperLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

void PaperLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(resolvedColor());
    p.setFont(font());
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
