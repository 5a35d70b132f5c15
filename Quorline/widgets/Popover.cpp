/*
 * Hosts one content widget in a popup window, places it against an anchor and reports its closing
 * through onClose. However it is closed, the window gets a hide event, so hideEvent is where the
 * callback is made.
 */
#include "widgets/Popover.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"

Popover::Popover(QWidget* content, QWidget* parent) : QFrame(parent, Qt::Popup), content_(content) {
    setObjectName(QStringLiteral("popover"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    auto* layout = new QVBoxLayout(this);
    // The margin keeps the content off the one-point frame that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(content_);
}

void Popover::showRelativeTo(QWidget* anchor) {
    // Comes first because the placement below relies on the final width and height.
    adjustSize();
    QPoint at(0, 0);
    if (anchor) {
        const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height() + 2));
        const QPoint above = anchor->mapToGlobal(QPoint(0, -height() - 2));
        at = below;
        const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Moves above only if it overflows below and fits above; with room on neither side it
            // stays below.
            if (below.y() + height() > area.bottom() && above.y() >= area.top()) at = above;
            // The inner max covers a pop-over wider than the screen: std::clamp needs its upper
            // bound no lower than its lower one.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        }
        // A pop-over takes the appearance of the window it opens from.
        Appearance::setWindowAppearance(this, Appearance::windowAppearance(anchor->window()));
    }
    move(at);
    show();
}

void Popover::discard(Popover* popover) {
    if (!popover) return;
    popover->onClose = nullptr;
    delete popover;
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (onClose) {
        // Calls a copy, so the callback may replace or clear onClose while it runs.
        auto call = onClose;
        call();
    }
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = Appearance::isDark(this);
    p.fillRect(rect(), Paper::qcolor(SystemColors::windowBackground().resolved(dark)));
    p.setPen(dark ? QColor(255, 255, 255, 50) : QColor(0, 0, 0, 50));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
