#pragma once
// Standard controls (text fields, menus, segment buttons) take their colours
// from the Qt palette; this gives a widget tree the palette of its
// appearance, over the application background of the paper palette.
class QWidget;

namespace PaperPalette {
// Sets the light or dark palette on the widget (and so on its children).
void apply(QWidget* widget, bool dark);
// The same for the appearance the widget draws in.
void apply(QWidget* widget);
}
