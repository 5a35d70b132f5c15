#pragma once
// Light or dark: which appearance a window draws in. The desktop's own
// preference comes from the freedesktop appearance setting when a settings
// portal answers, else from the lightness of the application palette. The
// application and single windows can force one (rendering modes, a panel set
// to light or dark). Main thread only.
#include <QString>
#include <functional>
#include <optional>

class QPalette;
class QWidget;

namespace Appearance {

// "quorline.appearanceChanged", posted (no object) after the resolved
// appearance of the application changed; every open window has been asked
// to repaint by then.
const QString& changed();

// The desktop's preference: true for dark.
bool desktopIsDark();
// Forces the whole application light (false) or dark (true); none follows
// the desktop.
void setApplicationAppearance(std::optional<bool> dark);
std::optional<bool> applicationAppearance();
// The application's appearance: the forced one, else the desktop's.
bool applicationIsDark();

// Forces one window (and every widget in it) light or dark; none follows the
// application.
void setWindowAppearance(QWidget* window, std::optional<bool> dark);
std::optional<bool> windowAppearance(const QWidget* window);
// The appearance a widget draws in: its window's, else the application's.
bool isDark(const QWidget* widget);

// Sets the palette the toolkit's own controls draw with in every window.
// The desktop's palette seen before the first call still answers for the
// desktop when no settings portal does.
void setApplicationPalette(const QPalette& palette);

// Starts following the desktop (portal change signal, palette changes).
// Idempotent; a no-op without an application object.
void follow();

// Where the desktop's preference comes from: none when the source has no
// opinion. Checks replace it; the default asks the settings portal.
std::function<std::optional<bool>()>& desktopPreference();
// Re-reads the desktop preference and, when the resolved appearance changed,
// repaints every window and posts `changed()`.
void refresh();

}  // namespace Appearance
