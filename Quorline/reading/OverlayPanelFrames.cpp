// The panel's frame changes: set at once, or moved in an animation (a mode
// change eases out in 0.2 s, the size button's resize takes the window
// animation), never animated while hidden or when the desktop asks for less
// motion.
#include <QVariantAnimation>
#include <algorithm>

#include "platform/desktop/DesktopMotion.h"
#include "platform/process/ProcessEnd.h"
#include "platform/x11/FloatingWindow.h"
#include "reading/OverlayPanel.h"
#include "reading/PanelGeometry.h"

void OverlayPanel::applyFrame(const QRectF& frame) {
    settingFrame_ = true;
    const QRect geometry = FloatingWindow::fromBottomLeft(frame).toRect();
    ownGeometries_.push_back(geometry);
    setGeometry(geometry);
    settingFrame_ = false;
}

bool OverlayPanel::isOwnFrameChange(bool move) const {
    if (settingFrame_ || frameAnimation_) return true;
    // An echo may bring the position and the size of different steps.
    const QRect now = geometry();
    return std::any_of(ownGeometries_.begin(), ownGeometries_.end(), [&](const QRect& own) {
        return move ? own.topLeft() == now.topLeft() : own.size() == now.size();
    });
}

void OverlayPanel::setFrame(const QRectF& frame) {
    finishFrameAnimation();
    ownGeometries_.clear();
    applyFrame(frame);
}

bool OverlayPanel::isAnimatingFrame() const { return frameAnimation_ != nullptr; }

void OverlayPanel::finishFrameAnimation() {
    if (!frameAnimation_) return;
    QVariantAnimation* running = frameAnimation_;
    frameAnimation_ = nullptr;
    const QRectF end = running->endValue().toRectF();
    running->stop();
    running->deleteLater();
    applyFrame(end);
    if (auto done = std::move(frameAnimationDone_)) done();
}

void OverlayPanel::animateFrame(const QRectF& target, double seconds, QEasingCurve::Type curve,
                                std::function<void()> done) {
    if (ProcessEnd::isDisplayLost()) return;
    finishFrameAnimation();
    // A move's steps are kept until the next change begins (a few dozen at most).
    ownGeometries_.clear();
    const bool still = reduceMotionOverride.value_or(DesktopMotion::reduceMotion());
    const QRectF from = frame();
    if (!isVisible() || still || seconds <= 0 || from == target) {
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
        if (frameAnimation_ == animation) applyFrame(value.toRectF());
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        if (frameAnimation_ == animation) finishFrameAnimation();
    });
    frameAnimation_ = animation;
    frameAnimationDone_ = std::move(done);
    animation->start();
}

void OverlayPanel::toggleSize() {
    finishFrameAnimation();
    const QRectF now = frame();
    const QRectF v = visibleFrame().value_or(now);
    using namespace PanelGeometry;
    QRectF target;
    if (!isEnlarged(now.size(), v.size())) {
        compactFrame_ = now;
        const QSizeF big(kEnlargedWidth * v.width(), kEnlargedHeight * v.height());
        target = {v.x() + (v.width() - big.width()) / 2, v.y() + (v.height() - big.height()) / 2, big.width(),
                  big.height()};
    } else {
        QRectF back;
        if (compactFrame_ && compactFrame_->width() < kEnlargedShare * kEnlargedWidth * v.width()) {
            back = *compactFrame_;
        } else {
            const double w = mode_ == Mode::reading ? kReaderWidth : kHomeWidth;
            back = {now.x(), now.y() + now.height() - 300, w, 300};
        }
        compactFrame_.reset();
        target = clampedToScreen(back);
    }
    // The size button shows its new face once the panel has its new size.
    animateFrame(target, kResizeSeconds, QEasingCurve::InOutQuad, [this] {
        updateSizeButton();
        if (onFrameChange) onFrameChange(frame());
    });
}
