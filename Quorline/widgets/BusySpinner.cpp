/*
 * Steps an angle from a timer and repaints; start() and stop() switch the timer and the widget's
 * visibility together.
 */
#include "widgets/BusySpinner.h"

#include <QPainter>
#include <QTimer>

#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(16, 16);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms make one turn in 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
    // An explicit hide keeps the spinner hidden when its parent is shown.
    QWidget::hide();
}

void BusySpinner::start() {
    animating_ = true;
    timer_->start();
    show();
}

void BusySpinner::stop() {
    animating_ = false;
    timer_->stop();
    hide();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Paper::resolve(SystemColors::secondaryLabel(), this), 2, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, counted anticlockwise, so the minus sign turns the arc
    // clockwise.
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}
