/*
 * Writes panel frames as text, reads them back and decides whether a stored one still meets an
 * attached screen. usable() compares the frame directly with the rectangles from screens(), so
 * both must count y upwards from the bottom of the primary screen.
 */
#include "shell/app/PanelFrames.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace PanelFrames {

QString text(const QRectF& f) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}

std::optional<QRectF> parse(const QString& text) {
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    std::vector<double> values;
    for (auto it = number.globalMatch(text); it.hasNext() && values.size() < 4;)
        values.push_back(it.next().captured().toDouble());
    if (values.size() < 4) return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

std::optional<QRectF> usable(const QString& stored, const std::vector<QRectF>& screens) {
    if (stored.isEmpty()) return std::nullopt;
    const auto frame = parse(stored);
    if (!frame || frame->width() <= 200 || frame->height() <= 120) return std::nullopt;
    for (const QRectF& screen : screens)
        if (screen.intersects(*frame)) return frame;
    return std::nullopt;
}

std::vector<QRectF> screens() {
    std::vector<QRectF> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return out;
    const double top = primary->geometry().height();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect v = screen->availableGeometry();
        // Qt counts y downwards, so the bottom edge is subtracted from the primary screen's
        // height. On a primary screen 1080 high whose available area starts at 0 and is 1040 high,
        // y becomes 40.
        out.emplace_back(v.x(), top - (v.y() + v.height()), v.width(), v.height());
    }
    return out;
}

}  // namespace PanelFrames
