#pragma once
// The reading panel's frames as pure rules over rectangles. Every rectangle
// here has its origin at the bottom left of the primary screen with y growing
// upwards (the form stored frames keep); the panel converts at the edge.
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace PanelGeometry {

inline constexpr double kReaderWidth = 760, kReaderHeight = 300;
// The least height a reader is resized to: the bar and a few lines of text.
inline constexpr double kReaderMinHeight = 200;
inline constexpr double kHomeWidth = 360, kHomeMinHeight = 240;
inline constexpr double kEnlargedWidth = 0.72, kEnlargedHeight = 0.82, kEnlargedShare = 0.9;

// A rectangle cut to the frame's size and moved inside it.
QRectF fitted(const QRectF& rect, const QRectF& frame);
// A rectangle moved inside the frame, its size kept; one larger than the
// frame sits at the frame's left (bottom) edge.
QRectF clamped(const QRectF& rect, const QRectF& frame);
// Where a reader opens: a saved frame on the screen it overlaps most, else
// centred on the working screen.
QRectF readerFrame(const std::optional<QRectF>& saved, const QSizeF& size, const std::vector<QRectF>& screens,
                   const std::optional<QRectF>& working);
bool isEnlarged(const QSizeF& panel, const QSizeF& visible);
// The size button's (symbol, label), the label translated.
std::pair<QString, QString> sizeButtonFace(bool enlarged);

}  // namespace PanelGeometry
