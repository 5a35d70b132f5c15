#pragma once
// Where the controls pill goes on a screen. Geometry in global screen points
// with the origin at the bottom left of the primary screen, as saved.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace ConnectPillPlacement {
inline constexpr double bottomMargin = 14;
inline const QString defaultsKey = QStringLiteral("ConnectPillOrigin");

// Horizontally centred (whole points), bottomMargin above the visible frame's bottom.
QPointF defaultOrigin(QSizeF size, QRectF visible);
// Moved inside; a frame larger than the visible one keeps its right (top) edge inside.
QPointF clamp(QRectF frame, QRectF visible);
}  // namespace ConnectPillPlacement
