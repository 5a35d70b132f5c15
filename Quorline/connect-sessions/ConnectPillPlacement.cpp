#include "connect-sessions/ConnectPillPlacement.h"

#include <algorithm>
#include <cmath>

namespace ConnectPillPlacement {

QPointF defaultOrigin(QSizeF size, QRectF visible) {
    // QRectF's y grows upward here: top() is the frame's minimum y.
    return {std::round(visible.center().x() - size.width() / 2), visible.top() + bottomMargin};
}

QPointF clamp(QRectF frame, QRectF visible) {
    double x = std::max(frame.left(), visible.left());
    x = std::min(x, visible.left() + visible.width() - frame.width());
    double y = std::max(frame.top(), visible.top());
    y = std::min(y, visible.top() + visible.height() - frame.height());
    return {x, y};
}

}  // namespace ConnectPillPlacement
