/*
 * Keeps a table from glyph names to small drawing functions, all written in coordinates from 0 to
 * 1. draw() looks up the name, maps the unit square onto the caller's square and hands the
 * function a Canvas holding painter, colour and line width. image() runs draw() on a transparent
 * bitmap of its own, and icon() bundles two such images. Lookups, the name list and drawing all
 * read the one table, so a new entry there is enough to add a glyph.
 */
#include "widgets/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>
#include <map>

namespace Symbols {

namespace {

// Every glyph draws into the unit square; the painter is scaled to the
// requested size. `pen` strokes outlines, `fill` fills shapes, `cut` removes
// (for glyphs with a shape cut out of a filled one).
struct Canvas {
    // Borrowed from draw()'s caller, so a Canvas must not outlive that call.
    QPainter& p;
    QColor color;
    double stroke;  // line width in unit-square coordinates

    QPen pen() const {
        QPen pen(color, stroke);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        return pen;
    }
    // Needs at least one point, since the first is read without a check; the same holds for
    // polygon() and pathOf().
    void line(std::initializer_list<QPointF> points) {
        QPainterPath path;
        auto it = points.begin();
        path.moveTo(*it);
        for (++it; it != points.end(); ++it) path.lineTo(*it);
        p.strokePath(path, pen());
    }
    void outline(const QPainterPath& path) { p.strokePath(path, pen()); }
    void fill(const QPainterPath& path) { p.fillPath(path, color); }
    void cut(const QPainterPath& path, bool stroked = false) {
        p.save();
        // Clear mode makes the covered pixels transparent, so the black used below never shows. It
        // erases only what is already painted, so a cut must follow the fill it goes into.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        if (stroked) {
            QPen pen = this->pen();
            pen.setColor(Qt::black);
            p.strokePath(path, pen);
        } else {
            p.fillPath(path, Qt::black);
        }
        // Returns to the previous composition mode; without this, later strokes of the glyph would
        // erase too.
        p.restore();
    }
};

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) path.lineTo(*it);
    path.closeSubpath();
    return path;
}
QPainterPath rounded(double x, double y, double w, double h, double r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}
QPainterPath circle(double cx, double cy, double r) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}
// Unlike polygon(), leaves the path open, so stroking it draws no line from the last point back to
// the first.
QPainterPath pathOf(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) path.lineTo(*it);
    return path;
}

void micBody(Canvas& c, bool filled) {
    // The corner radius 0.14 is half the width 0.28, which makes both ends half circles.
    const QPainterPath capsule = rounded(0.36, 0.08, 0.28, 0.5, 0.14);
    filled ? c.fill(capsule) : c.outline(capsule);
    QPainterPath stand;
    stand.moveTo(0.22, 0.42);
    // Qt measures arc angles counter-clockwise from three o'clock, so 180 plus 180 runs from the
    // left through the bottom to the right. The arc's lowest point is at 0.2 + 0.52 = 0.72, where
    // the stem begins.
    stand.arcTo(QRectF(0.22, 0.2, 0.56, 0.52), 180, 180);
    c.outline(stand);
    c.line({{0.5, 0.72}, {0.5, 0.9}});
    c.line({{0.36, 0.9}, {0.64, 0.9}});
}

// The cut form is for an arrow on an already filled disc, the stroked form for one inside an
// outlined circle.
void arrowDown(Canvas& c, bool asCut) {
    const QPainterPath arrow = pathOf({{0.5, 0.28}, {0.5, 0.7}});
    const QPainterPath head = pathOf({{0.33, 0.54}, {0.5, 0.71}, {0.67, 0.54}});
    if (asCut) {
        c.cut(arrow, true);
        c.cut(head, true);
    } else {
        c.outline(arrow);
        c.outline(head);
    }
}

// Outward puts the arrowheads at the outer corners, 0.2 and 0.8; inward puts them near the centre,
// at 0.42 and 0.58.
void diagonalArrows(Canvas& c, bool outward) {
    if (outward) {
        c.line({{0.2, 0.2}, {0.44, 0.44}});
        c.line({{0.2, 0.44}, {0.2, 0.2}, {0.44, 0.2}});
        c.line({{0.8, 0.8}, {0.56, 0.56}});
        c.line({{0.56, 0.8}, {0.8, 0.8}, {0.8, 0.56}});
    } else {
        c.line({{0.16, 0.16}, {0.42, 0.42}});
        c.line({{0.18, 0.42}, {0.42, 0.42}, {0.42, 0.18}});
        c.line({{0.84, 0.84}, {0.58, 0.58}});
        c.line({{0.82, 0.58}, {0.58, 0.58}, {0.58, 0.82}});
    }
}

QPainterPath star() {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart alternate between the outer and the inner radius, which
        // gives five tips.
        const double r = (i % 2 == 0) ? 0.44 : 0.19;
        const double a = -M_PI / 2 + i * M_PI / 5;
        // The first tip is straight up at (0.5, 0.09), as y grows downward. The lower tips reach
        // only about 0.89, so the centre sits at 0.53 instead of 0.5 to balance the space above
        // and below.
        const QPointF pt(0.5 + r * std::cos(a), 0.53 + r * std::sin(a));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

using Drawing = std::function<void(Canvas&)>;

// Built on the first call and kept for the life of the program. The map is ordered by name.
const std::map<QString, Drawing>& table() {
    static const std::map<QString, Drawing> t = {
        {"checkmark", [](Canvas& c) { c.line({{0.16, 0.54}, {0.4, 0.78}, {0.86, 0.22}}); }},
        {"checkmark.circle.fill",
         [](Canvas& c) {
             c.fill(circle(0.5, 0.5, 0.44));
             c.cut(pathOf({{0.3, 0.52}, {0.45, 0.67}, {0.71, 0.35}}), true);
         }},
        {"chevron.up.chevron.down",
         [](Canvas& c) {
             c.line({{0.3, 0.38}, {0.5, 0.16}, {0.7, 0.38}});
             c.line({{0.3, 0.62}, {0.5, 0.84}, {0.7, 0.62}});
         }},
        {"chevron.backward", [](Canvas& c) { c.line({{0.64, 0.14}, {0.3, 0.5}, {0.64, 0.86}}); }},
        {"play.fill", [](Canvas& c) { c.fill(polygon({{0.24, 0.12}, {0.86, 0.5}, {0.24, 0.88}})); }},
        {"pause.fill",
         [](Canvas& c) {
             c.fill(rounded(0.22, 0.14, 0.2, 0.72, 0.05));
             c.fill(rounded(0.58, 0.14, 0.2, 0.72, 0.05));
         }},
        {"stop.fill", [](Canvas& c) { c.fill(rounded(0.18, 0.18, 0.64, 0.64, 0.1)); }},
        {"backward.end.fill",
         [](Canvas& c) {
             c.fill(rounded(0.14, 0.16, 0.12, 0.68, 0.03));
             c.fill(polygon({{0.86, 0.16}, {0.3, 0.5}, {0.86, 0.84}}));
         }},
        {"forward.end.fill",
         [](Canvas& c) {
             c.fill(polygon({{0.14, 0.16}, {0.7, 0.5}, {0.14, 0.84}}));
             c.fill(rounded(0.74, 0.16, 0.12, 0.68, 0.03));
         }},
        {"ellipsis",
         [](Canvas& c) {
             for (double x : {0.18, 0.5, 0.82}) c.fill(circle(x, 0.5, 0.09));
         }},
        {"xmark",
         [](Canvas& c) {
             c.line({{0.2, 0.2}, {0.8, 0.8}});
             c.line({{0.8, 0.2}, {0.2, 0.8}});
         }},
        {"circle.fill", [](Canvas& c) { c.fill(circle(0.5, 0.5, 0.42)); }},
        {"star.fill", [](Canvas& c) { c.fill(star()); }},
        {"star", [](Canvas& c) { c.outline(star()); }},
        {"gearshape",
         [](Canvas& c) {
             QPainterPath teeth;
             for (int i = 0; i < 8; ++i) {
                 QTransform t;
                 t.translate(0.5, 0.5);
                 t.rotate(i * 45.0);
                 // The transform rotates first and then moves to the centre, so each tooth, drawn
                 // above the origin, turns about the gear's middle.
                 teeth.addPath(t.map(rounded(-0.07, -0.46, 0.14, 0.2, 0.03)));
             }
             c.fill(teeth);
             // Filled apart from the teeth: their inner ends, at radius 0.26, overlap this disc of
             // radius 0.32, and in one path the default odd-even rule would leave those overlaps
             // empty.
             c.fill(circle(0.5, 0.5, 0.32));
             c.cut(circle(0.5, 0.5, 0.13));
         }},
        {"trash",
         [](Canvas& c) {
             c.line({{0.16, 0.24}, {0.84, 0.24}});
             c.outline(pathOf({{0.38, 0.24}, {0.38, 0.12}, {0.62, 0.12}, {0.62, 0.24}}));
             c.outline(pathOf({{0.24, 0.24}, {0.29, 0.88}, {0.71, 0.88}, {0.76, 0.24}}));
             c.line({{0.42, 0.38}, {0.43, 0.74}});
             c.line({{0.58, 0.38}, {0.57, 0.74}});
         }},
        {"mic", [](Canvas& c) { micBody(c, false); }},
        {"mic.fill", [](Canvas& c) { micBody(c, true); }},
        {"mic.slash",
         [](Canvas& c) {
             micBody(c, false);
             c.line({{0.14, 0.1}, {0.86, 0.9}});
         }},
        {"speaker.wave.2",
         [](Canvas& c) {
             c.fill(polygon({{0.1, 0.38}, {0.24, 0.38}, {0.44, 0.18}, {0.44, 0.82}, {0.24, 0.62}, {0.1, 0.62}}));
             QPainterPath waves;
             // arcMoveTo starts a new subpath at the arc's first point, so no line joins the two
             // waves. The negative sweep runs clockwise, from 50 degrees through the right side to
             // -50.
             waves.arcMoveTo(QRectF(0.38, 0.3, 0.28, 0.4), 50);
             waves.arcTo(QRectF(0.38, 0.3, 0.28, 0.4), 50, -100);
             waves.arcMoveTo(QRectF(0.36, 0.14, 0.52, 0.72), 55);
             waves.arcTo(QRectF(0.36, 0.14, 0.52, 0.72), 55, -110);
             c.outline(waves);
         }},
        {"lock.shield",
         [](Canvas& c) {
             QPainterPath shield;
             shield.moveTo(0.5, 0.08);
             shield.lineTo(0.84, 0.2);
             shield.cubicTo(0.84, 0.56, 0.72, 0.78, 0.5, 0.92);
             shield.cubicTo(0.28, 0.78, 0.16, 0.56, 0.16, 0.2);
             shield.closeSubpath();
             c.outline(shield);
             c.fill(rounded(0.38, 0.46, 0.24, 0.2, 0.03));
             QPainterPath shackle;
             shackle.moveTo(0.42, 0.47);
             shackle.lineTo(0.42, 0.4);
             // A sweep of -180 goes clockwise from the left over the top, ending at (0.58, 0.4)
             // above the right leg.
             shackle.arcTo(QRectF(0.42, 0.32, 0.16, 0.16), 180, -180);
             shackle.lineTo(0.58, 0.47);
             c.outline(shackle);
         }},
        {"arrow.down.circle",
         [](Canvas& c) {
             c.outline(circle(0.5, 0.5, 0.42));
             arrowDown(c, false);
         }},
        {"arrow.down.circle.fill",
         [](Canvas& c) {
             c.fill(circle(0.5, 0.5, 0.44));
             arrowDown(c, true);
         }},
        {"arrow.up.left.and.arrow.down.right", [](Canvas& c) { diagonalArrows(c, true); }},
        {"arrow.down.right.and.arrow.up.left", [](Canvas& c) { diagonalArrows(c, false); }},
        {"doc.on.doc",
         [](Canvas& c) {
             // Only the visible edges of the rear page are drawn: these two and the short left
             // piece below, which stops at the front page's top edge, y 0.26.
             c.outline(pathOf({{0.3, 0.12}, {0.7, 0.12}, {0.7, 0.64}}));
             c.outline(rounded(0.2, 0.26, 0.4, 0.58, 0.06));
             c.outline(pathOf({{0.3, 0.12}, {0.3, 0.26}}));
         }},
        {"app", [](Canvas& c) { c.outline(rounded(0.14, 0.14, 0.72, 0.72, 0.18)); }},
        {"app.dashed",
         [](Canvas& c) {
             QPen pen = c.pen();
             // Dash lengths count in pen widths: at 0.085 a dash is 0.17 long and a gap 0.136.
             pen.setDashPattern({2.0, 1.6});
             // Round caps would add half a pen width to both ends of each dash and shrink the gaps
             // from 1.6 widths to 0.6.
             pen.setCapStyle(Qt::FlatCap);
             c.p.strokePath(rounded(0.14, 0.14, 0.72, 0.72, 0.18), pen);
         }},
        {"house",
         [](Canvas& c) {
             c.line({{0.1, 0.5}, {0.5, 0.14}, {0.9, 0.5}});
             c.outline(pathOf({{0.22, 0.4}, {0.22, 0.86}, {0.78, 0.86}, {0.78, 0.4}}));
             c.outline(pathOf({{0.42, 0.86}, {0.42, 0.62}, {0.58, 0.62}, {0.58, 0.86}}));
         }},
        {"character.book.closed",
         [](Canvas& c) {
             c.outline(rounded(0.2, 0.1, 0.6, 0.8, 0.06));
             c.line({{0.32, 0.1}, {0.32, 0.9}});
             c.line({{0.44, 0.62}, {0.56, 0.28}, {0.68, 0.62}});
             c.line({{0.48, 0.51}, {0.64, 0.51}});
         }},
        {"location.fill", [](Canvas& c) { c.fill(polygon({{0.86, 0.14}, {0.52, 0.86}, {0.44, 0.56}, {0.14, 0.48}})); }},
        {"globe",
         [](Canvas& c) {
             QPainterPath globe;
             globe.addEllipse(QRectF(0.12, 0.12, 0.76, 0.76));
             globe.addEllipse(QRectF(0.32, 0.12, 0.36, 0.76));
             c.outline(globe);
             c.line({{0.12, 0.5}, {0.88, 0.5}});
             // At this height the circle spans about 0.18 to 0.82, so the line's rounded ends stay
             // within its outline.
             c.line({{0.2, 0.3}, {0.8, 0.3}});
             c.line({{0.2, 0.7}, {0.8, 0.7}});
         }},
        // Two applications, the upper one joined to the lower.
        {"app.connected.to.app.below.fill",
         [](Canvas& c) {
             c.fill(rounded(0.1, 0.08, 0.36, 0.36, 0.09));
             c.fill(rounded(0.54, 0.56, 0.36, 0.36, 0.09));
             // Leaves the upper box at the middle of its bottom edge and meets the lower one at
             // the middle of its left edge.
             c.line({{0.28, 0.44}, {0.28, 0.74}, {0.54, 0.74}});
         }},
    };
    return t;
}

// Widths are fractions of the square's side, so a weight keeps its proportions at every size.
double strokeFor(Weight weight) {
    switch (weight) {
    case Weight::light: return 0.065;
    case Weight::regular: return 0.085;
    case Weight::medium: return 0.1;
    case Weight::semibold: return 0.115;
    case Weight::bold: return 0.135;
    }
    return 0.085;
}

}  // namespace

bool has(const QString& name) { return table().count(name) > 0; }

// The names come out in the map's sorted order, not in the order of the table's source.
QStringList names() {
    QStringList out;
    for (const auto& [name, drawing] : table()) out << name;
    return out;
}

bool draw(QPainter& painter, const QString& name, const QRectF& square, Weight weight, const QColor& color) {
    const auto it = table().find(name);
    if (it == table().end()) return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Move first, then scale: for a 16-wide square at (4, 2) the unit point (0.5, 0.5) lands on
    // (12, 10). In the reverse order the offset would be scaled as well.
    painter.translate(square.topLeft());
    painter.scale(square.width(), square.height());
    Canvas canvas{painter, color, strokeFor(weight)};
    it->second(canvas);
    painter.restore();
    return true;
}

QPixmap image(const QString& name, double pointSize, Weight weight, const QColor& color, double devicePixelRatio) {
    if (!has(name) || pointSize <= 0) return QPixmap();
    // Rounds up to whole pixels: 11 points at a ratio of 1.5 is 16.5, so 17 pixels. The lower
    // bound of 1 keeps the image valid even for a ratio of zero.
    const int px = qMax(1, qCeil(pointSize * devicePixelRatio));
    // A pixmap of its own, so that cut-out parts leave real transparency.
    QImage canvas(px, px, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is converted below.
        QPainter p(&canvas);
        draw(p, name, QRectF(0, 0, px, px), weight, color);
    }
    QPixmap pixmap = QPixmap::fromImage(canvas);
    // Makes Qt lay the pixmap out in logical units; 22 pixels at a ratio of 2 take up 11.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// Carries the glyph at ratios 1 and 2, so QIcon has a sharp version for normal and for
// high-density screens.
QIcon icon(const QString& name, double pointSize, Weight weight, const QColor& color) {
    if (!has(name)) return QIcon();
    QIcon out;
    out.addPixmap(image(name, pointSize, weight, color, 1.0));
    out.addPixmap(image(name, pointSize, weight, color, 2.0));
    return out;
}

}  // namespace Symbols
