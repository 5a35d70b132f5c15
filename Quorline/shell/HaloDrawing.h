#pragma once
// Drawing the halo's layers: the glow, the stacked waveform shells, the
// sweeping band and the spinner chip. Coordinates grow upwards from the
// halo's bottom edge. Pure functions; main thread (QPainter on widgets).
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <vector>

class QPainter;

namespace HaloDrawing {

// What each layer shows at one moment.
struct Layers {
    double width = 0;
    QColor tint;
    double alpha = 1;  // the whole window's
    double glowOpacity = 0;
    double waveOpacity = 0;
    QPainterPath wave;  // the shared shell outline
    double bandOpacity = 0;
    double bandX = 0;  // centre of the band
    double chipOpacity = 0;
    double ringAngle = 0;  // radians, negative turns clockwise
    double chipBottom = 28;
};

// 97 points across the width: 0 at both edges, 18 to 27 points high in the
// middle at rest, at most 79 at full level.
std::vector<QPointF> wavePoints(double width, double level, double phase);
// The closed outline through the points (a uniform Catmull-Rom spline),
// down to the bottom edge at both ends.
QPainterPath wavePath(const std::vector<QPointF>& points, double width);
// Shell k's vertical scale: 1.16 for the tallest down to 0.286.
inline double shellScale(int k) { return 1.16 - 0.038 * k; }

// Paints every layer into the width × 110 rectangle at the painter's origin.
void paint(QPainter& p, const Layers& layers);

}  // namespace HaloDrawing
