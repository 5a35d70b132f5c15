/*
 * Maps the dark flag to a QColor for each role, holding no state, so callers ask again when the
 * appearance changes. Label, background and separator colours come from SystemColors through
 * Paper, while orange, red and green are fixed pairs set here.
 */
#include "windows/shortcuts/ShortcutColors.h"

#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"

namespace ShortcutColors {
QColor label(bool dark) { return Paper::qcolor(SystemColors::label().resolved(dark)); }
QColor secondaryLabel(bool dark) { return Paper::qcolor(SystemColors::secondaryLabel().resolved(dark)); }
QColor tertiaryLabel(bool dark) { return Paper::resolve(SystemColors::tertiaryLabel(), dark); }
QColor controlBackground(bool dark) { return Paper::resolve(SystemColors::controlBackground(), dark); }
QColor separator(bool dark) { return Paper::resolve(SystemColors::separator(), dark); }
QColor orange(bool dark) { return dark ? QColor(255, 159, 10) : QColor(230, 120, 0); }
QColor red(bool dark) { return dark ? QColor(255, 69, 58) : QColor(215, 40, 35); }
QColor green(bool dark) { return dark ? QColor(50, 215, 75) : QColor(30, 150, 60); }
}  // namespace ShortcutColors
