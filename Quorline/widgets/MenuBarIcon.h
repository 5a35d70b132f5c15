#pragma once
// The status icon: the quote-pair mark alone (idle) or cut out of a rounded
// tile (listening, and at half strength while a take is settled), with the
// update badge or the orange "!" dot beside an idle mark. Icons are
// descriptions drawn on demand at any scale, so they stay sharp on every
// screen. A template icon is drawn in the panel's foreground colour; the
// alert icon keeps its orange dot whatever the panel's colour. Pure
// functions, callable from any thread that may use QPainter on images.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <optional>

class QPainter;

enum class MenuBarState { idle, listening, processing };

struct StatusIcon {
    QSizeF size;  // points
    bool isTemplate = true;
    MenuBarState state = MenuBarState::idle;
    bool showsBadge = false;
    bool showsAlert = false;

    // The icon at `scale` pixels per point (the image's device pixel ratio
    // is the scale). A template's ink takes `foreground`; the alert dot is
    // orange, a shade lighter when the foreground is light (a dark panel).
    QImage render(double scale, const QColor& foreground = Qt::black) const;
    // Same drawing: the two icons render alike at 2 pixels per point.
    bool drawsSameAs(const StatusIcon& other) const;
};

// `size` is the icon's height in points; the status item uses 18.
StatusIcon menuBarIcon(double size, MenuBarState state, bool badge = false, bool alert = false);

// The quote-pair mark in its design units (218.07 × 188, y down).
QPainterPath markPairPath();
// The orange disc with the "!" knocked out, centred on `center`.
void drawAlertDot(QPainter& p, QPointF center, double radius, bool darkPanel = false);
// The update badge: a black filled circle with a down arrow cut out, `diameter`
// points wide and high, at `scale` pixels per point.
std::optional<QImage> downloadBadge(double diameter, double scale);
QColor systemOrange(bool darkPanel);

// The icon shows the "!" when Accessibility is missing or a dictated take
// waits on the clipboard.
bool statusAlert(bool missing, bool waiting);
std::optional<QString> statusAlertTooltip(bool missing, bool waiting);

// Alpha values (0...255) of the icon drawn at 4 pixels per point into an
// image `width` points wide and as high as the icon, rows from the top.
std::vector<std::vector<int>> alphaMap(const StatusIcon& icon, double width);
