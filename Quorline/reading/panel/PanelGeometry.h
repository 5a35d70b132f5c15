#pragma once
// The reading panel's frames: the pure rules over rectangles (static), and
// the frame handling of one panel window: setting its frame at once or in
// an animation, telling the window system's echoes of its own changes from
// the user's moves, and the frames it takes on the screen it is on. Every
// rectangle here has its origin at the bottom left of the primary screen
// with y growing upwards (the form stored frames keep); the window's own
// geometry is converted at the edge. Main thread only.
#include <QEasingCurve>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QVariantAnimation;
class QWidget;

class PanelGeometry : public QObject {
public:
    static constexpr double kReaderWidth = 760, kReaderHeight = 300;
    // The least height a reader is resized to: the bar and a few lines of text.
    static constexpr double kReaderMinHeight = 200;
    static constexpr double kHomeWidth = 360, kHomeMinHeight = 240;
    static constexpr double kEnlargedWidth = 0.72, kEnlargedHeight = 0.82, kEnlargedShare = 0.9;

    // A rectangle cut to the frame's size and moved inside it.
    static QRectF fitted(const QRectF& rect, const QRectF& frame);
    // A rectangle moved inside the frame, its size kept; one larger than the
    // frame sits at the frame's left (bottom) edge.
    static QRectF clamped(const QRectF& rect, const QRectF& frame);
    // Where a reader opens: a saved frame on the screen it overlaps most, else
    // centred on the working screen.
    static QRectF readerFrame(const std::optional<QRectF>& saved, const QSizeF& size,
                              const std::vector<QRectF>& screens, const std::optional<QRectF>& working);
    static bool isEnlarged(const QSizeF& panel, const QSizeF& visible);
    // The size button's (symbol, label), the label translated.
    static std::pair<QString, QString> sizeButtonFace(bool enlarged);

    // The frame handling of `window`, which outlives it.
    explicit PanelGeometry(QWidget* window);

    QRectF frame() const;
    // Sets the frame at once (ending a frame animation in progress).
    void setFrame(const QRectF& frame);
    // Moves to `frame` over `seconds` on `curve` while the window is visible
    // and not `still`; otherwise at once. `done` runs once the frame is there
    // (also when a later frame change cuts the move short).
    void animateFrame(const QRectF& frame, double seconds, QEasingCurve::Type curve, bool still,
                      std::function<void()> done);
    bool isAnimating() const { return animation_ != nullptr; }
    // Ends a move in progress at its end frame.
    void finishAnimation();
    // The frame the window has once any move in progress is over.
    QRectF settledFrame() const;
    // Sends a move in progress to `frame` instead, else sets it at once.
    void retarget(const QRectF& frame);
    // Whether the window's move (or resize) now is one the panel made.
    bool isOwnChange(bool move) const;

    // The edges a point of the window is near enough to resize it by.
    Qt::Edges edgesAt(const QPoint& windowPoint) const;
    // The pointer's shape over those edges; none away from them.
    static std::optional<Qt::CursorShape> edgeCursor(Qt::Edges edges);
    // A press at the point moves the window, or at a resizable window's edge
    // resizes it, through the window manager; the window hears of its new
    // frame through its move and resize events. False when neither started.
    bool startMoveOrResize(const QPoint& windowPoint, bool resizable);

    // The visible part of the window's screen (the primary screen while hidden).
    std::optional<QRectF> visibleFrame() const;
    QRectF clampedToScreen(const QRectF& rect) const;
    // Where a reader opens with this saved frame, over the screens there are now.
    QRectF readerFrame(const std::optional<QRectF>& saved) const;
    // Where the Home card goes: its saved frame, else under the reader's top
    // edge, else near the top of the screen.
    QRectF homeFrame(const std::optional<QRectF>& saved, bool readOverHome) const;
    // The frame grown to `least` about its top-left corner, kept on screen.
    QRectF grownTo(const QRectF& frame, const QSizeF& least) const;
    // Whether the window fills most of its screen.
    bool isEnlarged() const;
    // The frame the size button moves to: enlarged from the compact frame
    // (remembered), or back to it (or to `compactWidth` wide) when enlarged.
    QRectF toggledSize(double compactWidth);
    std::optional<QRectF> compactFrame() const { return compactFrame_; }

private:
    void applyFrame(const QRectF& frame);

    QWidget* window_;
    bool settingFrame_ = false;
    // The frames the window was given since its last frame change began: the
    // window system's late echoes of them are not moves by the user.
    std::vector<QRect> ownGeometries_;
    QVariantAnimation* animation_ = nullptr;
    std::function<void()> animationDone_;
    std::optional<QRectF> compactFrame_;
};
