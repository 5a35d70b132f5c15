/*
 * Works out where the reading panel goes and moves it there. The static rules are plain arithmetic
 * on rectangles; the members feed them the window's screen and current frame. Changes of frame
 * made here end in applyFrame(), which notes each geometry so isOwnChange() can tell a late echo
 * from a user's move. At most one animation is current, and a new frame change first ends it at
 * its end frame and runs its callback.
 */
#include "reading/panel/PanelGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "core/L10n.h"
#include "platform/process/ProcessEnd.h"
#include "platform/x11/FloatingWindow.h"

namespace {
// How far in from the window's edge a press resizes it.
constexpr int kResizeMargin = 6;
double maxX(const QRectF& r) { return r.x() + r.width(); }
double maxY(const QRectF& r) { return r.y() + r.height(); }
double overlapArea(const QRectF& a, const QRectF& b) {
    const double w = std::min(maxX(a), maxX(b)) - std::max(a.x(), b.x());
    const double h = std::min(maxY(a), maxY(b)) - std::max(a.y(), b.y());
    // Both sides are tested because two negative ones, from rectangles apart in both directions,
    // would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}
}  // namespace

// The size is cut first, so the far-edge limit can't fall below the frame's origin. With a frame
// from 0 to 1000, a rectangle at x 900 and 300 wide moves to x 700; one 1200 wide becomes 1000
// wide at x 0.
QRectF PanelGeometry::fitted(const QRectF& rect, const QRectF& frame) {
    const double w = std::min(rect.width(), frame.width());
    const double h = std::min(rect.height(), frame.height());
    double x = std::max(rect.x(), frame.x());
    x = std::min(x, maxX(frame) - w);
    double y = std::max(rect.y(), frame.y());
    y = std::min(y, maxY(frame) - h);
    return {x, y, w, h};
}

QRectF PanelGeometry::clamped(const QRectF& rect, const QRectF& frame) {
    // The inner max keeps the upper limit from dropping below the frame's origin. A width of 1200
    // in a frame from 0 to 1000 gives a limit of max(0, -200) = 0, so the rectangle starts at 0
    // and runs over on the right.
    const double x = std::min(std::max(frame.x(), maxX(frame) - rect.width()), std::max(rect.x(), frame.x()));
    const double y = std::min(std::max(frame.y(), maxY(frame) - rect.height()), std::max(rect.y(), frame.y()));
    return {x, y, rect.width(), rect.height()};
}

QRectF PanelGeometry::readerFrame(const std::optional<QRectF>& saved, const QSizeF& size,
                                  const std::vector<QRectF>& screens, const std::optional<QRectF>& working) {
    if (saved && !screens.empty()) {
        const QRectF* best = &screens.front();
        double bestArea = overlapArea(*saved, *best);
        for (const QRectF& s : screens) {
            const double a = overlapArea(*saved, s);
            // Strictly greater, so on a tie the earlier screen in the list wins.
            if (a > bestArea) best = &s, bestArea = a;
        }
        // A saved frame that overlaps no screen, say after a monitor was unplugged, falls through
        // and the reader is centred at its default size.
        if (bestArea > 0) return fitted(*saved, *best);
    }
    std::optional<QRectF> frame = working;
    if (!frame) {
        if (screens.empty()) return {0, 0, size.width(), size.height()};
        frame = screens.front();
    }
    const QPointF centre(frame->x() + frame->width() / 2, frame->y() + frame->height() / 2);
    return fitted({centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()}, *frame);
}

// Both sides must reach 0.9 of the enlarged size: on a visible area of 1000 by 1000 that is 648
// wide and 738 high. The slack lets a slightly resized panel still count as enlarged.
bool PanelGeometry::isEnlarged(const QSizeF& panel, const QSizeF& visible) {
    return panel.height() >= kEnlargedHeight * kEnlargedShare * visible.height() &&
           panel.width() >= kEnlargedWidth * kEnlargedShare * visible.width();
}

std::pair<QString, QString> PanelGeometry::sizeButtonFace(bool enlarged) {
    if (enlarged) return {QStringLiteral("arrow.down.right.and.arrow.up.left"), L("Shrink")};
    return {QStringLiteral("arrow.up.left.and.arrow.down.right"), L("Enlarge")};
}

// Frame handling: set at once, or moved in an animation (a mode change eases
// out in 0.2 s, the size button's resize takes the window animation), never
// animated while hidden or when the desktop asks for less motion.

PanelGeometry::PanelGeometry(QWidget* window) : window_(window) {}

QRectF PanelGeometry::frame() const { return FloatingWindow::toBottomLeft(QRectF(window_->geometry())); }

void PanelGeometry::applyFrame(const QRectF& frame) {
    settingFrame_ = true;
    const QRect geometry = FloatingWindow::fromBottomLeft(frame).toRect();
    // Recorded in the window's own whole-pixel form, and before setGeometry(), so move and resize
    // events can be compared with it exactly. settingFrame_ covers the events that arrive during
    // the call, the list those that come later.
    ownGeometries_.push_back(geometry);
    window_->setGeometry(geometry);
    settingFrame_ = false;
}

bool PanelGeometry::isOwnChange(bool move) const {
    if (settingFrame_ || animation_) return true;
    // An echo may bring the position and the size of different steps.
    const QRect now = window_->geometry();
    return std::any_of(ownGeometries_.begin(), ownGeometries_.end(), [&](const QRect& own) {
        return move ? own.topLeft() == now.topLeft() : own.size() == now.size();
    });
}

void PanelGeometry::setFrame(const QRectF& frame) {
    // Must come first: it applies the old move's end frame, which would otherwise land on top of
    // the new one.
    finishAnimation();
    ownGeometries_.clear();
    applyFrame(frame);
}

void PanelGeometry::finishAnimation() {
    if (!animation_) return;
    QVariantAnimation* running = animation_;
    // Cleared before stop(), so the signal handlers' identity check fails for this animation and
    // they can't re-enter here.
    animation_ = nullptr;
    const QRectF end = running->endValue().toRectF();
    running->stop();
    // Deleted later, not at once, because this may be running inside the animation's own finished
    // signal.
    running->deleteLater();
    applyFrame(end);
    // Moved to a local before the call, so a callback that starts another move can store its own
    // without destroying the one running.
    if (auto done = std::move(animationDone_)) done();
}

QRectF PanelGeometry::settledFrame() const { return animation_ ? animation_->endValue().toRectF() : frame(); }

void PanelGeometry::retarget(const QRectF& frame) {
    // Only the end changes; the duration and the waiting callback stay with the running animation.
    if (animation_) animation_->setEndValue(frame);
    else setFrame(frame);
}

void PanelGeometry::animateFrame(const QRectF& target, double seconds, QEasingCurve::Type curve, bool still,
                                 std::function<void()> done) {
    // Nothing is moved once the display is lost, and `done` is not called.
    if (ProcessEnd::isDisplayLost()) return;
    finishAnimation();
    // A move's steps are kept until the next change begins (a few dozen at most).
    ownGeometries_.clear();
    // Read after the previous move was ended, so the new one starts from that move's end frame and
    // not from halfway.
    const QRectF from = frame();
    if (!window_->isVisible() || still || seconds <= 0 || from == target) {
        applyFrame(target);
        if (done) done();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(target);
    animation->setDuration(int(seconds * 1000));
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, animation](const QVariant& value) {
        // A value from an animation that is no longer the current one is dropped, so it can't pull
        // the window back.
        if (animation_ == animation) applyFrame(value.toRectF());
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        if (animation_ == animation) finishAnimation();
    });
    // Set before start(), or the check above would drop a value sent while starting.
    animation_ = animation;
    animationDone_ = std::move(done);
    animation->start();
}

// Takes window coordinates, where y grows downwards. In a window 760 wide, x from 0 to 5 is the
// left edge and 754 to 759 the right; a point near a corner gets two edges.
Qt::Edges PanelGeometry::edgesAt(const QPoint& at) const {
    Qt::Edges edges;
    if (at.x() < kResizeMargin) edges |= Qt::LeftEdge;
    if (at.x() >= window_->width() - kResizeMargin) edges |= Qt::RightEdge;
    if (at.y() < kResizeMargin) edges |= Qt::TopEdge;
    if (at.y() >= window_->height() - kResizeMargin) edges |= Qt::BottomEdge;
    return edges;
}

std::optional<Qt::CursorShape> PanelGeometry::edgeCursor(Qt::Edges edges) {
    const bool diagonalA = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
    const bool diagonalB = edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge);
    // Corners are tested first, since they also contain a left or right edge and would get the
    // horizontal cursor below.
    if (diagonalA) return Qt::SizeFDiagCursor;
    if (diagonalB) return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    if (edges) return Qt::SizeVerCursor;
    return std::nullopt;
}

bool PanelGeometry::startMoveOrResize(const QPoint& at, bool resizable) {
    QWindow* handle = window_->windowHandle();
    if (!handle) return false;
    // The window manager takes over the frame from here, so an animation must not go on setting
    // it.
    finishAnimation();
    const Qt::Edges edges = resizable ? edgesAt(at) : Qt::Edges();
    return edges ? handle->startSystemResize(edges) : handle->startSystemMove();
}

std::optional<QRectF> PanelGeometry::visibleFrame() const {
    QScreen* s = window_->isVisible() && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!s) return std::nullopt;
    return FloatingWindow::toBottomLeft(QRectF(s->availableGeometry()));
}

QRectF PanelGeometry::clampedToScreen(const QRectF& rect) const {
    const auto v = visibleFrame();
    return v ? clamped(rect, *v) : rect;
}

QRectF PanelGeometry::readerFrame(const std::optional<QRectF>& saved) const {
    std::vector<QRectF> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens.push_back(FloatingWindow::toBottomLeft(QRectF(s->availableGeometry())));
    return readerFrame(saved, {kReaderWidth, kReaderHeight}, screens, visibleFrame());
}

QRectF PanelGeometry::homeFrame(const std::optional<QRectF>& saved, bool readOverHome) const {
    const QSizeF size(kHomeWidth, 300);
    const bool visible = window_->isVisible();
    if (saved) return visible || readOverHome ? clampedToScreen(*saved) : *saved;
    const QRectF now = frame();
    // Keeps the top edge where it is: a reader at y 100 and 500 high has its top at 600, so the
    // card, 300 high, goes to y 300.
    if (visible) return clampedToScreen({now.x(), now.y() + now.height() - 300, size.width(), size.height()});
    const auto v = visibleFrame();
    if (!v) return {0, 0, size.width(), size.height()};
    // 180 is half the card's width, which centres it. With a visible area 1000 high from y 0, y
    // becomes 1000 - 300 - 180 = 520, leaving 180 free above.
    return clampedToScreen(
        {v->x() + v->width() / 2 - 180, v->y() + v->height() - 300 - 0.18 * v->height(), size.width(), size.height()});
}

QRectF PanelGeometry::grownTo(const QRectF& frame, const QSizeF& least) const {
    if (frame.width() >= least.width() && frame.height() >= least.height()) return frame;
    // Grown about its top-left corner (the stored frame's y counts from the bottom).
    const double w = std::max(frame.width(), least.width()), h = std::max(frame.height(), least.height());
    // Lowering y by the added height holds the top still: y 100 and height 240 grown to 300 gives
    // y 40, the top staying at 340.
    return clampedToScreen({frame.x(), frame.y() + frame.height() - h, w, h});
}

bool PanelGeometry::isEnlarged() const {
    const auto v = visibleFrame();
    const QSizeF visible = v ? v->size() : frame().size();
    return isEnlarged(frame().size(), visible);
}

// Only returns the frame; moving the window there is left to the caller. What it does change is
// the running animation, which it ends so the size is judged at rest, and the remembered compact
// frame.
QRectF PanelGeometry::toggledSize(double compactWidth) {
    finishAnimation();
    const QRectF now = frame();
    // Without a screen the window is measured against itself, counts as enlarged and takes the way
    // back.
    const QRectF v = visibleFrame().value_or(now);
    if (!isEnlarged(now.size(), v.size())) {
        compactFrame_ = now;
        const QSizeF big(kEnlargedWidth * v.width(), kEnlargedHeight * v.height());
        return {v.x() + (v.width() - big.width()) / 2, v.y() + (v.height() - big.height()) / 2, big.width(),
                big.height()};
    }
    QRectF back;
    // A remembered frame is used only if it is narrower than the enlarged threshold, 648 on a
    // screen 1000 wide; otherwise shrinking could barely change the width. The fallback keeps the
    // top-left corner.
    if (compactFrame_ && compactFrame_->width() < kEnlargedShare * kEnlargedWidth * v.width()) {
        back = *compactFrame_;
    } else {
        back = {now.x(), now.y() + now.height() - 300, compactWidth, 300};
    }
    compactFrame_.reset();
    return clampedToScreen(back);
}
