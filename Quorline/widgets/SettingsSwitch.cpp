/*
 * Draws a checkable button as a rounded track with a white knob that sits right when on and left
 * when off; the checked state itself is kept by QAbstractButton.
 */
#include "widgets/SettingsSwitch.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/desktop/Appearance.h"
#include "widgets/Paper.h"

SettingsSwitch::SettingsSwitch(const QString& title, QWidget* parent) : QAbstractButton(parent), title_(title) {
    setCheckable(true);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool dark = Appearance::isDark(this);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double r = track.height() / 2;
    QColor trackColor = isChecked() ? palette().color(QPalette::Highlight)
                                    : (dark ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 40));
    // Halves whatever opacity the track already has, so on and off stay distinguishable while
    // disabled.
    if (!isEnabled()) trackColor.setAlphaF(trackColor.alphaF() * 0.5);
    QPainterPath path;
    path.addRoundedRect(track, r, r);
    p.fillPath(path, trackColor);
    const double knob = track.height() - 2;
    // At the hinted 30 by 17 the track spans x 1 to 29 and the knob is 13 wide, so it starts at 15
    // when on and at 2 when off, one pixel from the track's end.
    const double x = isChecked() ? track.right() - 1 - knob : track.left() + 1;
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(x, track.top() + 1, knob, knob));
}
