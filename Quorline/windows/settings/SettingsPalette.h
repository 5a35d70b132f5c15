#pragma once
// The Settings window's colours in light and dark: the window palette that
// the standard controls draw with, and the few extra roles its own pieces
// use (group boxes, status colours). Secondary and tertiary text and
// separators are the desktop's own (platform/SystemColors). Main thread.
#include <QColor>
#include <QIcon>
#include <QString>

class QWidget;

namespace SettingsPalette {

// Gives the window and every widget in it the palette of that appearance.
void apply(QWidget* window, bool dark);
QColor controlBackground(bool dark);
QColor accent();
QColor systemRed(bool dark);
QColor systemOrange(bool dark);
QColor systemGreen(bool dark);
// A sidebar or button symbol tinted with the window's text colour.
QIcon symbolIcon(const QString& name, double pointSize = 12, bool dark = false);
// The colour a label's text takes; it follows `apply` in either appearance.
enum class TextRole { primary = 0, secondary = 1, tertiary = 2, red = 3, orange = 4, green = 5 };
void setRole(QWidget* label, TextRole role);

}  // namespace SettingsPalette
