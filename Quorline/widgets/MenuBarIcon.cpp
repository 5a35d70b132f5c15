/*
 * Describes the status icon as a small value and rasterises it on demand. menuBarIcon settles the
 * size, the template flag and which corner mark shows; StatusIcon::render then draws the mark or
 * tile, clears a disc for the corner mark and tints templates last. Shapes are laid out in points
 * with y growing downwards, and the painter scales them to pixels. drawsSameAs and alphaMap both
 * go through render, so they judge the pixels it really produces.
 */
#include "widgets/MenuBarIcon.h"

#include <QPainter>
#include <cmath>

#include "core/L10n.h"

namespace {

constexpr double kMarkWidth = 218.0689655172414;
constexpr double kMarkHeight = 188.0;
// A glyph is 98 units wide, so the second starts about 22.07 after the first ends, and 120.07 + 98
// gives kMarkWidth. Changing the shift alone would put the pair off centre.
constexpr double kMarkShift = 120.06896551724138;

void addGlyph(QPainterPath& path, double dx) {
    auto pt = [dx](double x, double y) { return QPointF(x + dx, y); };
    path.moveTo(pt(62, 0));
    path.cubicTo(pt(18, 32), pt(0, 82), pt(0, 130));
    path.cubicTo(pt(0, 166), pt(22, 188), pt(51, 188));
    path.cubicTo(pt(79, 188), pt(98, 167), pt(98, 139));
    path.cubicTo(pt(98, 113), pt(80, 95), pt(56, 95));
    path.cubicTo(pt(50, 95), pt(45, 96), pt(41, 98));
    path.cubicTo(pt(47, 64), pt(64, 37), pt(90, 18));
    path.closeSubpath();
}

// The mark scaled to `width` points and centred in the s × s square.
QPainterPath placedMark(double s, double width) {
    // One factor serves both axes. For s = 18 and a width of 15.48, k is about 0.071 and the mark
    // 13.35 high, leaving 1.26 at each side and 2.33 above and below.
    const double k = width / kMarkWidth;
    QTransform t;
    t.translate((s - width) / 2, (s - k * kMarkHeight) / 2);
    t.scale(k, k);
    return t.map(markPairPath());
}

double dotRadius(double s) { return s * 5 / 18; }

void clearDisc(QPainter& p, QPointF c, double radius) {
    p.save();
    // Clear mode zeroes the pixels whatever the brush colour. It must not outlast this function,
    // since the dot or badge painted next would be erased instead of drawn; restore() sees to
    // that.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(c, radius, radius);
    p.restore();
}

void drawBadgeShape(QPainter& p, QPointF c, double d) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(c, d / 2, d / 2);
    // The arrow: a shaft through the centre and a head below it.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPainterPath arrow;
    const double w = 0.14 * d;
    // The shaft ends 0.08 d below the centre and the head begins at 0.02 d, so they overlap and
    // leave no seam.
    arrow.addRoundedRect(QRectF(c.x() - w / 2, c.y() - 0.28 * d, w, 0.36 * d), w / 2, w / 2);
    QPolygonF head;
    head << QPointF(c.x() - 0.22 * d, c.y() + 0.02 * d) << QPointF(c.x() + 0.22 * d, c.y() + 0.02 * d)
         << QPointF(c.x(), c.y() + 0.27 * d);
    arrow.addPolygon(head);
    // Set before simplified(), which merges the outlines by this rule; under odd-even the overlap
    // would count twice and stay black.
    arrow.setFillRule(Qt::WindingFill);
    p.drawPath(arrow.simplified());
    p.restore();
}

}  // namespace

QPainterPath markPairPath() {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    addGlyph(path, 0);
    addGlyph(path, kMarkShift);
    return path;
}

QColor systemOrange(bool darkPanel) { return darkPanel ? QColor(255, 159, 10) : QColor(255, 149, 0); }

// The target needs an alpha channel, because the "!" is erased from the disc rather than painted
// on it.
void drawAlertDot(QPainter& p, QPointF c, double r, bool darkPanel) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(systemOrange(darkPanel));
    p.drawEllipse(c, r, r);
    // Knock the "!" out: a bar above a point (y grows downwards here).
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    const double w = 0.34 * r;
    QPainterPath mark;
    mark.setFillRule(Qt::WindingFill);
    // With r = 5 the bar runs from 3.4 above the centre to 0.6 below, and the point spans 2 to 4
    // below, a gap of 1.4.
    mark.addRoundedRect(QRectF(c.x() - w / 2, c.y() - 0.68 * r, w, 0.8 * r), w / 2, w / 2);
    mark.addEllipse(QPointF(c.x(), c.y() + 0.6 * r), 0.2 * r, 0.2 * r);
    p.setBrush(Qt::black);
    p.drawPath(mark);
    p.restore();
}

std::optional<QImage> downloadBadge(double d, double scale) {
    // The negated comparisons also turn away NaN, which a test such as d <= 0 would let through.
    if (!(d > 0) || !(scale > 0)) return std::nullopt;
    const int px = static_cast<int>(std::ceil(d * scale));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    // Set before the painter opens, so the painter works in points and the shape needs no scaling
    // of its own.
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawBadgeShape(p, QPointF(d / 2, d / 2), d);
    return image;
}

StatusIcon menuBarIcon(double s, MenuBarState state, bool badge, bool alert) {
    StatusIcon icon;
    icon.state = state;
    const bool idle = state == MenuBarState::idle;
    icon.showsAlert = idle && alert;
    // The alert outranks the badge, so at most one corner mark shows.
    icon.showsBadge = idle && badge && !alert;
    const bool widened = icon.showsAlert || icon.showsBadge;
    // At s = 18 the dot's radius is 5 and the width 27.5, so the dot reaches half a point into the
    // square.
    icon.size = QSizeF(widened ? s + 1.9 * dotRadius(s) : s, s);
    // The tint in render replaces the colour of all the ink, so an icon with an orange dot can't
    // be a template.
    icon.isTemplate = !icon.showsAlert;
    return icon;
}

QImage StatusIcon::render(double scale, const QColor& foreground) const {
    const double s = size.height();
    QImage image(static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(s * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // An empty size or a failed allocation gives a null image, which the caller receives as it is.
    if (image.isNull()) return image;
    image.fill(Qt::transparent);
    const bool darkPanel = foreground.lightnessF() > 0.5;
    {
        // Kept in its own block so that this painter ends before the tint opens a second one on
        // the same image.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.setPen(Qt::NoPen);
        // Black is a placeholder for templates: only the alpha drawn here survives the tint.
        QColor ink = isTemplate ? QColor(0, 0, 0) : foreground;
        if (isTemplate && state == MenuBarState::processing) ink.setAlphaF(0.5);
        p.setBrush(ink);
        if (state == MenuBarState::idle) {
            p.drawPath(placedMark(s, 0.86 * s));
        } else {
            const double inset = 0.055 * s, t = s - 2 * inset;
            QPainterPath tile;
            tile.addRoundedRect(QRectF(inset, inset, t, t), 0.2237 * t, 0.2237 * t);
            tile.addPath(placedMark(s, 0.66 * t));
            // Odd-even counts the mark inside the tile as covered twice and leaves it open,
            // whichever way the outlines run.
            tile.setFillRule(Qt::OddEvenFill);
            p.drawPath(tile);
        }
        const double r = dotRadius(s);
        const QPointF corner(size.width() - r, r);
        if (showsAlert) {
            // The extra 0.07 s leaves a transparent rim around the dot. At s = 18 the disc reaches
            // left to 16.24, just inside the mark's box, which ends at 16.74.
            clearDisc(p, corner, 0.07 * s + r);
            drawAlertDot(p, corner, r, darkPanel);
        } else if (showsBadge) {
            clearDisc(p, corner, 0.07 * s + r);
            drawBadgeShape(p, corner, 2 * r);
        }
    }
    if (isTemplate) {
        // The panel tints a template: its ink takes the foreground colour.
        QPainter p(&image);
        // SourceIn keeps the alpha already drawn and takes the colour from the fill, so
        // half-strength ink and cleared rims survive.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), foreground);
    }
    // Set last: any earlier, the painters above would scale by the ratio as well, on top of
    // p.scale.
    image.setDevicePixelRatio(scale);
    return image;
}

bool StatusIcon::drawsSameAs(const StatusIcon& other) const {
    // Compares pixels, not fields: with showsAlert set, showsBadge makes no difference. Unequal
    // sizes skip both renderings.
    return size == other.size && render(2) == other.render(2);
}

bool statusAlert(bool missing, bool waiting) { return missing || waiting; }

std::optional<QString> statusAlertTooltip(bool missing, bool waiting) {
    // Tested first, so with both flags set the tooltip also tells where the text went.
    if (waiting)
        return L(QStringLiteral("The accessibility bus is off \u2014 text copied to clipboard, paste with Ctrl+V"));
    if (missing) return L(QStringLiteral("The accessibility bus is off"));
    return std::nullopt;
}

std::vector<std::vector<int>> alphaMap(const StatusIcon& icon, double width) {
    const QImage drawn = icon.render(4);
    const int w = static_cast<int>(std::ceil(width * 4)), h = static_cast<int>(std::ceil(icon.size.height() * 4));
    std::vector<std::vector<int>> rows(h, std::vector<int>(w, 0));
    // Both limits matter: columns beyond the drawing stay 0, and drawing beyond `width` is cut
    // off. A width of 22 gives 88 columns, of which an 18-point icon fills 72.
    for (int y = 0; y < h && y < drawn.height(); ++y)
        for (int x = 0; x < w && x < drawn.width(); ++x) rows[y][x] = qAlpha(drawn.pixel(x, y));
    return rows;
}
