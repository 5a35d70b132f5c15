#pragma once
// Panel frames in their stored text form ("{{x, y}, {w, h}}", origin at the
// bottom left of the primary screen) and the rule for using a stored one.
// Main thread (the screens are read).
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace PanelFrames {
QString text(const QRectF& frame);
// The numbers in order, as the stored form is read tolerantly; none without four.
std::optional<QRectF> parse(const QString& text);
// A stored frame worth restoring: wider than 200, taller than 120, and on
// one of the screens' visible frames (stored form).
std::optional<QRectF> usable(const QString& text, const std::vector<QRectF>& screens);
// The visible frames of the attached screens, in the stored form.
std::vector<QRectF> screens();
}  // namespace PanelFrames
