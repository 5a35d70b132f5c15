#pragma once
// An application's icon as the desktop shows it: its desktop entry's Icon,
// an absolute file or a name looked up in the icon theme and then in the
// hicolor folders and pixmaps of the XDG data folders. Main thread (icons
// are GUI objects).
#include <QIcon>
#include <QString>

struct DesktopEntry;

namespace ApplicationIcon {
// The entry's icon; a null icon when it names none that can be found.
QIcon of(const DesktopEntry& entry);
// The icon of the application a path names (a ".desktop" file, or a
// program resolved to its entry); a null icon without one.
QIcon forPath(const QString& applicationPath);
}  // namespace ApplicationIcon
