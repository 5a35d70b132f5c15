/*
 * Works out where the panel's rectangle belongs on a screen, when it counts as enlarged and what
 * its size button shows. The functions keep no state and depend on their arguments alone.
 * readerFrame() picks a screen and passes it to fitted(), which may shrink the rectangle, while
 * clamped() only moves it.
 */
#include "reading/PanelGeometry.h"

#include <algorithm>

#include "core/L10n.h"

namespace PanelGeometry {

namespace {
double maxX(const QRectF& r) { return r.x() + r.width(); }
double maxY(const QRectF& r) { return r.y() + r.height(); }
double overlapArea(const QRectF& a, const QRectF& b) {
    const double w = std::min(maxX(a), maxX(b)) - std::max(a.x(), b.x());
    const double h = std::min(maxY(a), maxY(b)) - std::max(a.y(), b.y());
    // Both extents are tested because two negative ones would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}
}  // namespace

// The size is cut first, then the position: 500 wide at x 900 in a frame from 0 to 1200 moves to x
// 700.
QRectF fitted(const QRectF& rect, const QRectF& frame) {
    const double w = std::min(rect.width(), frame.width());
    const double h = std::min(rect.height(), frame.height());
    double x = std::max(rect.x(), frame.x());
    x = std::min(x, maxX(frame) - w);
    double y = std::max(rect.y(), frame.y());
    y = std::min(y, maxY(frame) - h);
    return {x, y, w, h};
}

// A rectangle larger than the frame keeps its size and starts at the frame's origin.
QRectF clamped(const QRectF& rect, const QRectF& frame) {
    const double x = std::min(std::max(frame.x(), maxX(frame) - rect.width()), std::max(rect.x(), frame.x()));
    const double y = std::min(std::max(frame.y(), maxY(frame) - rect.height()), std::max(rect.y(), frame.y()));
    return {x, y, rect.width(), rect.height()};
}

QRectF readerFrame(const std::optional<QRectF>& saved, const QSizeF& size, const std::vector<QRectF>& screens,
                   const std::optional<QRectF>& working) {
    if (saved && !screens.empty()) {
        const QRectF* best = &screens.front();
        double bestArea = overlapArea(*saved, *best);
        for (const QRectF& s : screens) {
            const double a = overlapArea(*saved, s);
            if (a > bestArea) best = &s, bestArea = a;
        }
        // With no overlap the saved place is on none of the screens, so the panel is centred
        // instead.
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

bool isEnlarged(const QSizeF& panel, const QSizeF& visible) {
    return panel.height() >= kEnlargedHeight * kEnlargedShare * visible.height() &&
           panel.width() >= kEnlargedWidth * kEnlargedShare * visible.width();
}

std::pair<QString, QString> sizeButtonFace(bool enlarged) {
    if (enlarged) return {QStringLiteral("arrow.down.right.and.arrow.up.left"), L("Shrink")};
    return {QStringLiteral("arrow.up.left.and.arrow.down.right"), L("Enlarge")};
}

}  // namespace PanelGeometry
