/*
 * Turns a set of layer values into pixels, with no state kept between calls. wavePoints() computes
 * the heights of the waveform, wavePath() closes them into an outline, and the caller stores that
 * outline in the layers. paint() then flips the axis and draws glow, shells, band and chip in that
 * order, each over the one before. Shells and band first go into images of their own at two pixels
 * per point, so that opacity or a mask applies to the whole layer at once.
 */
#include "shell/HaloDrawing.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Constants.h"
#include "shell/HaloLook.h"

namespace HaloDrawing {

namespace {

constexpr double kPi = std::numbers::pi;

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(std::clamp(a, 0.0, 1.0));
    return c;
}

QColor fromRGBA(const RGBAColor& c, double alpha) { return QColor::fromRgbF(c.r, c.g, c.b, alpha); }

// An ellipse centred 19.8 points below the middle of the bottom edge,
// 0.58 × width wide each side and 160 points high, fading out by 0.78.
QBrush glowBrush(double w, const QColor& c0, const QColor& c1, const QColor& c2) {
    // A unit circle that the transform below stretches into the ellipse. The vertical radius is
    // (1.2745 + 0.18) × 110 = 160, so the fade ends at 0.78 × 160 = 124.8 above the centre, or 105
    // above the bottom edge, just inside the 110 of the halo.
    QRadialGradient g(QPointF(0, 0), 1.0);
    g.setColorAt(0, c0);
    g.setColorAt(0.55, c1);
    g.setColorAt(0.78, c2);
    g.setColorAt(1, c2);
    QBrush brush(g);
    QTransform t;
    t.translate(w / 2, -0.18 * HaloLook::height);
    t.scale(0.58 * w, (1.2745454545454546 + 0.18) * HaloLook::height);
    brush.setTransform(t);
    return brush;
}

void paintBand(QPainter& p, const Layers& l) {
    const double w = l.width, h = HaloLook::height;
    QImage band(static_cast<int>(std::ceil(w * 2)), static_cast<int>(h * 2), QImage::Format_ARGB32_Premultiplied);
    // A width of zero gives a null image, which a painter cannot draw on.
    if (band.isNull()) return;
    band.fill(Qt::transparent);
    {
        QPainter bp(&band);
        // No flip here, unlike for the shells: the image's first row is y = 0, and the painter `p`
        // is already flipped, so it lands on the bottom edge.
        bp.scale(2, 2);
        bp.fillRect(QRectF(0, 0, w, h),
                    glowBrush(w, QColor::fromRgbF(1.0, 0.42, 0.36, 1.0), QColor::fromRgbF(1.0, 0.42, 0.36, 0.25),
                              QColor::fromRgbF(1.0, 0.42, 0.36, 0.0)));
        // The band's mask: a horizontal alpha ramp 380 points wide.
        const double half = HaloLook::sweepBandWidth / 2;
        QLinearGradient ramp(QPointF(l.bandX - half, 0), QPointF(l.bandX + half, 0));
        const double stops[] = {0, 0.25, 0.75, 1, 0.75, 0.25, 0};
        // The stops are a sixth of the ramp apart and mirror each other. With bandX 500 the ramp
        // runs from 310 to 690 and is fully opaque at 500.
        for (int i = 0; i < 7; ++i) ramp.setColorAt(i / 6.0, QColor::fromRgbF(0, 0, 0, stops[i]));
        ramp.setSpread(QGradient::PadSpread);
        // DestinationIn multiplies the glow already drawn by the ramp's alpha, so the ramp's
        // colour has no effect. Pad spread continues the outer alpha of 0, which erases everything
        // beside the band.
        bp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        bp.fillRect(QRectF(0, 0, w, h), QBrush(ramp));
    }
    band.setDevicePixelRatio(2);
    p.save();
    // Multiplied with the current opacity, not set outright, so the band still fades with the
    // window.
    p.setOpacity(p.opacity() * l.bandOpacity);
    p.drawImage(QPointF(0, 0), band);
    p.restore();
}

void paintChip(QPainter& p, const Layers& l) {
    const double s = HaloLook::chipSize;
    // With chipBottom 28 and a size of 26 the centre lies 41 points above the bottom edge.
    const QPointF c(l.width / 2, l.chipBottom + s / 2);
    p.save();
    p.setOpacity(p.opacity() * l.chipOpacity);
    p.setBrush(fromRGBA(kHighlightInk(), 0.9));
    p.setPen(QPen(fromRGBA(kHighlightBG(), 0.28), 0.5));
    p.drawEllipse(c, s / 2, s / 2);
    // The ring's outer edge is at 8.71 + 1.69 = 10.4, inside the disc's radius of 13.
    const double r = 8.71, stroke = 3.38;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(fromRGBA(kHighlightBG(), 0.22), stroke));
    p.drawEllipse(c, r, r);
    // The arc runs clockwise from the top through 109.8°, turned with the ring.
    QPen arcPen(fromRGBA(kHighlightBG(), 1.0), stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arcPen);
    p.translate(c);
    p.rotate(l.ringAngle * 180 / kPi);
    QPainterPath arc;
    arc.moveTo(0, r);
    for (int i = 1; i <= 40; ++i) {
        // The y axis points up here, so 90° is the top and falling angles run clockwise. The last
        // of the 40 steps ends at 90 - 109.8 = -19.8°.
        const double a = (90.0 - 109.8 * i / 40) * kPi / 180;
        arc.lineTo(r * std::cos(a), r * std::sin(a));
    }
    p.drawPath(arc);
    p.restore();
}

}  // namespace

std::vector<QPointF> wavePoints(double width, double level, double phase) {
    // NaN is caught first because clamp would let it through. The root lifts quiet levels: 0.25
    // counts as 0.5.
    const double L = std::sqrt(std::clamp(std::isnan(level) ? 0.0 : level, 0.0, 1.0));
    std::vector<QPointF> points;
    points.reserve(HaloLook::wavePointCount);
    for (int i = 0; i < HaloLook::wavePointCount; ++i) {
        // The 97 points have 96 gaps between them, so the last one falls exactly on the right
        // edge. This number has to change together with wavePointCount.
        const double e = i / 96.0;
        // The envelope that brings both ends down to zero. The lower bound keeps a rounding error
        // from reaching pow, which returns NaN for a negative base with this exponent.
        const double g = std::pow(std::max(std::sin(kPi * e), 0.0), 1.35);
        const double h = std::sin(12 * kPi * e - phase);
        const double lo = std::sin(0.73 * phase + 20 * kPi * e);
        // The weights keep the mix between 0 and 1. In the middle at full level the height is
        // therefore 34 to 79, and the tallest shell reaches 79 × 1.16 = 91.6, still below 110.
        const double mix = 0.2 * lo + 0.3 * h + 0.5;
        points.emplace_back(width * e, g * (9 * mix + 18 + L * (36 * mix + 16)));
    }
    return points;
}

QPainterPath wavePath(const std::vector<QPointF>& pts, double width) {
    QPainterPath path(QPointF(0, 0));
    if (pts.empty()) return path;
    const int n = static_cast<int>(pts.size());
    // Indexes beyond either end repeat the end point, which gives the first and last segments the
    // neighbour that the spline formula asks for.
    auto at = [&](int i) { return pts[std::clamp(i, 0, n - 1)]; };
    path.lineTo(pts[0]);
    for (int i = 0; i + 1 < n; ++i)
        path.cubicTo(at(i) + (at(i + 1) - at(i - 1)) / 6, at(i + 1) - (at(i + 2) - at(i)) / 6, at(i + 1));
    path.lineTo(width, 0);
    path.closeSubpath();
    return path;
}

void paint(QPainter& p, const Layers& l) {
    const double w = l.width, h = HaloLook::height;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(l.alpha);
    // Kept from before the flip, because the shell image is flipped inside and must be drawn
    // upright.
    const QTransform base = p.transform();
    // Upwards from the bottom edge.
    p.translate(0, h);
    p.scale(1, -1);
    p.setPen(Qt::NoPen);
    if (l.glowOpacity > 0) {
        p.save();
        p.setOpacity(p.opacity() * l.glowOpacity);
        p.fillRect(QRectF(0, 0, w, h),
                   glowBrush(w, withAlpha(l.tint, 0.8), withAlpha(l.tint, 0.2), withAlpha(l.tint, 0)));
        p.restore();
    }
    if (l.waveOpacity > 0 && !l.wave.isEmpty()) {
        // Shells overlap, so they are drawn in a layer of their own and the
        // layer takes the opacity once.
        QImage layer(static_cast<int>(std::ceil(w * 2)), static_cast<int>(h * 2), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter wp(&layer);
            wp.setRenderHint(QPainter::Antialiasing);
            wp.scale(2, 2);
            wp.translate(0, h);
            wp.scale(1, -1);
            wp.setPen(Qt::NoPen);
            for (int k = 0; k < HaloLook::shellCount; ++k) {
                wp.save();
                // Scaling about y = 0 keeps every shell on the bottom edge and changes its height
                // alone.
                wp.scale(1, shellScale(k));
                // The alpha rises from 0.012 for the tallest shell to 0.044 for the lowest. As the
                // shells overlap, the colour gets denser towards the bottom.
                wp.setBrush(withAlpha(l.tint, 0.012 + 0.032 * k / 23.0));
                wp.drawPath(l.wave);
                wp.restore();
            }
        }
        layer.setDevicePixelRatio(2);
        p.save();
        p.setTransform(base);
        p.setOpacity(l.alpha * l.waveOpacity);
        p.drawImage(QPointF(0, 0), layer);
        p.restore();
    }
    if (l.bandOpacity > 0) paintBand(p, l);
    if (l.chipOpacity > 0) paintChip(p, l);
    p.restore();
}

}  // namespace HaloDrawing
