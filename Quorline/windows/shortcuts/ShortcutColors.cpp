#include "windows/shortcuts/ShortcutColors.h"

#include "platform/SystemColors.h"
#include "windows/Paper.h"

namespace ShortcutColors {
QColor label(bool dark) { return Paper::qcolor(SystemColors::label().resolved(dark)); }
QColor secondaryLabel(bool dark) { return Paper::qcolor(SystemColors::secondaryLabel().resolved(dark)); }
QColor tertiaryLabel(bool dark) { return dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 66); }
QColor controlBackground(bool dark) { return dark ? QColor(30, 30, 30) : QColor(255, 255, 255); }
QColor separator(bool dark) { return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26); }
QColor orange(bool dark) { return dark ? QColor(255, 159, 10) : QColor(230, 120, 0); }
QColor red(bool dark) { return dark ? QColor(255, 69, 58) : QColor(215, 40, 35); }
QColor green(bool dark) { return dark ? QColor(50, 215, 75) : QColor(30, 150, 60); }
}  // namespace ShortcutColors
