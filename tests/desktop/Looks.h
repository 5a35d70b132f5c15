#pragma once
// What a user sees wrong in a window at a glance, as checks a desktop test
// can make beside its screenshot: a text its label or button cuts short, a
// window that opened off the pointer's screen, rows of a menu or list that
// do not show. Main thread only.
#include <QImage>
#include <QString>
#include <QStringList>

#include "desktop/Desktop.h"

class QMenu;
class QScrollArea;
class QWidget;

namespace looks {

// The visible labels in the window (the window included) whose text does not
// fit them, and its buttons given less room than they ask for, each as
// "<class> '<text>' (<width>×<height>)".
QStringList clippedTexts(const QWidget* window);
// Where the window manager put the window, when it is not wholly on the
// pointer's screen and centred there (within `slack` points); empty when it is.
QString offThePointersScreen(desktop::WindowId window, int slack = 40);
// The menu's visible rows that are not wholly inside it, and the menu itself
// when it is not wholly on a screen.
QStringList hiddenRows(const QMenu* menu);
// The list's rows (its content's direct child widgets) that are cut by its
// right edge: a list is read across; it scrolls down, never sideways.
QStringList rowsCutAcross(const QScrollArea* list);
// The window as the screen shows it, once that is the window's own picture
// as it draws it now (all but one in a hundred of its opaque pixels); a null
// image when the screen never came to show it.
QImage asShown(const QWidget* window, double seconds = 10);
// The picture as screenshots/<name>.png under the working folder, for looking at.
void keep(const QImage& shot, const QString& name);

}  // namespace looks
