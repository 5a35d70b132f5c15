#pragma once
// The application's own icon set: the symbol names the interface uses
// ("play.fill", "checkmark", ...), drawn as vector shapes at any size and
// colour. One place for every glyph. Main thread (QPixmap).
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace Symbols {

enum class Weight { light, regular, medium, semibold, bold };

// Whether the set has a glyph of that name.
bool has(const QString& name);
QStringList names();
// The glyph at `pointSize` (its em square), in one colour, at the device
// pixel ratio given; a null pixmap for an unknown name.
QPixmap image(const QString& name, double pointSize, Weight weight, const QColor& color, double devicePixelRatio = 2.0);
QIcon icon(const QString& name, double pointSize, Weight weight, const QColor& color);
// Draws the glyph into a square of the painter's coordinates; false for an
// unknown name.
bool draw(QPainter& painter, const QString& name, const QRectF& square, Weight weight, const QColor& color);

}  // namespace Symbols
