#pragma once
// Standard controls (text fields, menus, segment buttons) take their colours
// from the Qt palette; this gives a widget tree the palette of its
// appearance, over the application background of the paper palette.
class QPalette;
class QWidget;

namespace PaperPalette {
// Sets the light or dark palette on the widget (and so on its children).
void apply(QWidget* widget, bool dark);
// The same for the appearance the widget draws in, and again whenever the
// application's appearance changes (once followApplication was called).
void apply(QWidget* widget);
// The palette of an appearance.
QPalette palette(bool dark);
// Gives every window the palette of the application's appearance, now and
// after every change of it. Main thread; idempotent.
void followApplication();
}
