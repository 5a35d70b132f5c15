/*
 * Paints a rounded rectangle from an optional fill and an optional edge. The setters store a value
 * and schedule a repaint; paintEvent resolves the colours.
 */
#include "widgets/PaperView.h"

#include <QPainter>
#include <QPainterPath>

#include "widgets/Paper.h"

PaperView::PaperView(QWidget* parent) : QWidget(parent) {}

void PaperView::setFill(std::optional<DynamicColor> fill) {
    fill_ = std::move(fill);
    update();
}

void PaperView::setEdge(std::optional<DynamicColor> edge) {
    edge_ = std::move(edge);
    update();
}

void PaperView::setEdgeWidth(double width) {
    edgeWidth_ = width;
    update();
}

void PaperView::setRadius(double radius) {
    radius_ = radius;
    update();
}

void PaperView::paintEvent(QPaintEvent*) {
    if (!fill_ && !edge_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = rect();
    QPainterPath outline;
    outline.addRoundedRect(bounds, radius_, radius_);
    if (fill_) p.fillPath(outline, Paper::resolve(*fill_, this));
    // Is 0 when no edge is set, so the test below also guards the use of *edge_.
    const double border = borderWidth();
    if (border > 0) {
        // Drawn inside the bounds, as a layer border is.
        const double half = border / 2;
        QPainterPath ring;
        // A stroke straddles its path, so the ring's radius shrinks by the same half border as its
        // rectangle: radius 8 and border 2 give 7.
        const double r = std::max(0.0, radius_ - half);
        ring.addRoundedRect(bounds.adjusted(half, half, -half, -half), r, r);
        p.strokePath(ring, QPen(Paper::resolve(*edge_, this), border));
    }
}
