/*
 * Shows a short text in a frameless, translucent window that paints its own rounded tile.
 * present() stores the text, sizes and places the window, then starts the timer that hides it; a
 * click hides it sooner. sizeHint() and paintEvent() share the font, the wrap flags and the
 * padding, and must keep doing so or the text no longer fits its tile.
 */
#include "shell/NoticeBubble.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "platform/x11/Compositing.h"
#include "platform/x11/FloatingWindow.h"
#include "widgets/Paper.h"
#include "widgets/UiFonts.h"
#include "widgets/WindowPlacement.h"

namespace {
constexpr int kPadX = 18, kPadY = 11, kMaxTextWidth = 460, kFromBottom = 96;
}

NoticeBubble::NoticeBubble() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("noticeBubble"));
    setWindowTitle(QStringLiteral("Quorline Notice"));
    setAccessibleName(objectName());
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(UiFonts::system(13, QFont::Medium));
    FloatingWindow::apply(this);
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
}

QSize NoticeBubble::sizeHint() const {
    const QRect text =
        QFontMetrics(font()).boundingRect(QRect(0, 0, kMaxTextWidth, 1000), Qt::TextWordWrap | Qt::AlignCenter, text_);
    // Text measuring 200 by 16 gives a bubble of 236 by 38.
    return {text.width() + 2 * kPadX, text.height() + 2 * kPadY};
}

void NoticeBubble::present(const QString& text) {
    text_ = text;
    setAccessibleDescription(text);
    // The size has to be set before the move, which centres by width() and height(). On a 1920 by
    // 1080 area at the origin, a 300 by 40 bubble lands at x 810, y 944.
    resize(sizeHint());
    if (QScreen* screen = WindowPlacement::pointerScreen()) {
        const QRect area = WindowPlacement::visibleArea(screen);
        move(area.x() + (area.width() - width()) / 2, area.y() + area.height() - height() - kFromBottom);
    }
    FloatingWindow::show(this, true);
    raise();
    update();
    // Starting a running timer restarts it, so a text that replaces another gets its full time.
    hideTimer_.start(kShownMs);
}

void NoticeBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double radius = Compositing::cornerRadius(12);
    // Square, the edge lies on whole pixels: a soft one would let black through.
    p.setRenderHint(QPainter::Antialiasing, radius > 0);
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel pen squarely on the outermost pixels; without it
    // half the edge would fall outside the window.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(shape, Paper::resolve(Paper::tile(), this));
    p.setPen(QPen(Paper::resolve(Paper::tileEdge(), this), 1));
    p.drawPath(shape);
    p.setPen(Paper::resolve(Paper::head(), this));
    p.drawText(rect().adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::TextWordWrap | Qt::AlignCenter, text_);
}

// A click puts it away at once.
void NoticeBubble::mousePressEvent(QMouseEvent*) {
    hideTimer_.stop();
    hide();
}
