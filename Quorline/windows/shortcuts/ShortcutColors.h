#pragma once
// The few desktop colours the shortcut recorder draws with, per appearance.
#include <QColor>

namespace ShortcutColors {
QColor label(bool dark);
QColor secondaryLabel(bool dark);
QColor tertiaryLabel(bool dark);
QColor controlBackground(bool dark);
QColor separator(bool dark);
QColor orange(bool dark);
QColor red(bool dark);
QColor green(bool dark);
}  // namespace ShortcutColors
