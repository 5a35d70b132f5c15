/*
 * Opens and leaves the reader in many orders and checks that the home card and the reader each
 * come back to their own frame. One panel serves both modes, and a map stands in for the saved
 * frames: the panel asks it for a mode's frame and reports changes back into it. Frames use a
 * bottom-left origin, with y growing upwards. The panel and the map are shared by all the scenes,
 * so each one first sets the mode, position and visibility it depends on.
 */
#include <QGuiApplication>
#include <QScreen>
#include <map>

#include "platform/x11/FloatingWindow.h"
#include "reading/panel/OverlayPanel.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace {
QString rectText(const QRectF& r) { return Describe::rect(r.x(), r.y(), r.width(), r.height()); }
QString pointText(const QPointF& p) { return "(" + Describe::number(p.x()) + ", " + Describe::number(p.y()) + ")"; }
}  // namespace

QL_CHECK_GROUP(readerReturnsHome) {
    using UnitTests::check;
    using Mode = OverlayPanel::Mode;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRectF v = FloatingWindow::toBottomLeft(QRectF(screen->availableGeometry()));
    const double minX = v.x(), minY = v.y(), maxX = v.x() + v.width(), maxY = v.y() + v.height();
    // With y growing upwards, a bottom edge at maxY - 420 and a height of 300 put the card's top
    // 120 below the top of the usable area.
    const QRectF h(minX + 120, maxY - 420, 360, 300);
    std::map<Mode, QRectF> store{{Mode::home, h}, {Mode::reading, QRectF(minX + 40, minY + 40, 760, 300)}};

    OverlayPanel panel;
    // Fully transparent, so the panel counts as visible to the checks without being seen on the
    // desktop.
    panel.setWindowOpacity(0);
    // A mode missing from the map gives no frame, which is how the never-moved reader is set up
    // further down.
    panel.savedFrame = [&](Mode m) -> std::optional<QRectF> {
        auto it = store.find(m);
        return it == store.end() ? std::nullopt : std::optional<QRectF>(it->second);
    };
    panel.onModeFrameChange = [&](Mode m, const QRectF& f) { store[m] = f; };
    // Files the frame under whichever mode is current at that moment, so a frame reported under
    // the wrong mode would overwrite the other one's and show up in the checks.
    panel.onFrameChange = [&](const QRectF& f) { store[panel.mode()] = f; };
    panel.onClose = [&] { panel.setMode(Mode::home, false); };
    const QPointF m(minX + 10, minY + 10);
    // Stands for a drag: the size stays, and the new frame is stored here directly, whether or not
    // setFrame reports it.
    auto moveTo = [&](const QPointF& p) {
        panel.setFrame({p, panel.frame().size()});
        store[panel.mode()] = panel.frame();
    };
    auto remembered = [&] { return store.count(Mode::home) ? rectText(store[Mode::home]) : QString("nil"); };
    // The mode is switched before the frame is set; the other way round, the card's frame would be
    // given to the reader.
    auto openCard = [&](const QPointF& p) {
        panel.setMode(Mode::home, false);
        panel.setFrame({p, QSizeF(360, 300)});
        store[Mode::home] = panel.frame();
    };

    // Qt's topLeft() is simply the point (x, y), which in these coordinates is the card's lower
    // left corner.
    openCard(h.topLeft());
    panel.show();
    panel.setMode(Mode::reading, false);
    moveTo(m);
    panel.dismiss();
    check("Esc on a reader opened over the home card leaves the card up",
          panel.isVisible() && panel.mode() == Mode::home);
    check("…at the frame the card had before the read", panel.frame() == h && store[Mode::home] == h,
          [&] { return rectText(panel.frame()) + ", saved " + remembered(); });

    openCard(h.topLeft());
    panel.show();
    panel.setMode(Mode::reading, false);
    moveTo(m);
    panel.close();
    check("the reader's close button hands back the card too",
          panel.isVisible() && panel.mode() == Mode::home && panel.frame() == h,
          [&] { return rectText(panel.frame()); });

    // Hidden before the mode changes, so the reader opens with no card underneath and leaving it
    // has nothing to hand back.
    panel.hide();
    panel.setMode(Mode::reading, false);
    panel.show();
    moveTo(m);
    panel.dismiss();
    check("Esc on a reader opened from nothing hides the window", !panel.isVisible() && panel.mode() == Mode::home);
    check("…without moving the card's remembered frame", store[Mode::home] == h && panel.frame() == h,
          [&] { return rectText(panel.frame()) + ", saved " + remembered(); });

    const std::vector<QPointF> corners{{minX, maxY - 300}, {maxX - 360, maxY - 300}, {minX, minY}, {maxX - 360, minY}};
    // Half the reader's 760 by 300 is taken off the middle. A usable area of 1920 by 1080 at the
    // origin gives (580, 390).
    const QPointF c(v.x() + v.width() / 2 - 380, v.y() + v.height() / 2 - 150);
    for (const QPointF& p : corners) {
        // Erased in each round, since a frame stored in an earlier one would be restored in place
        // of centring.
        store.erase(Mode::reading);
        openCard(p);
        panel.show();
        panel.setMode(Mode::reading, false);
        const QRectF f = panel.frame();
        check("never-moved reader opens centred, card at " + pointText(p),
              f.size() == QSizeF(760, 300) && std::abs(f.x() - c.x()) <= 1 && std::abs(f.y() - c.y()) <= 1,
              [&] { return rectText(f); });
        panel.dismiss();
        check("…and the card is back at its corner", panel.mode() == Mode::home && panel.frame().topLeft() == p,
              [&] { return rectText(panel.frame()); });
    }
    const QPointF d(minX + 30, minY + 50);
    // The reader is dragged once, from a card in the upper right corner. The loop then reopens it
    // over all four corners without moving it, so its place must not follow the card's.
    openCard(corners[1]);
    panel.show();
    panel.setMode(Mode::reading, false);
    moveTo(d);
    panel.dismiss();
    for (const QPointF& p : corners) {
        openCard(p);
        panel.show();
        panel.setMode(Mode::reading, false);
        const QRectF f = panel.frame();
        check("dragged reader reopens where it was left, card at " + pointText(p),
              f.topLeft() == d && f.size() == QSizeF(760, 300), [&] { return rectText(f); });
        panel.dismiss();
        check("…card still at its own corner", panel.frame().topLeft() == p, [&] { return rectText(panel.frame()); });
    }
    panel.hide();
    panel.setMode(Mode::reading, false);
    check("reader opened from nothing keeps its own frame too", panel.frame().topLeft() == d,
          [&] { return rectText(panel.frame()); });
    panel.dismiss();
    // Dropped before the final hide, so the handler that switches the mode can't run from here on.
    panel.onClose = nullptr;
    panel.hide();
}
