#pragma once
// Starting the application when the user logs in. On this platform the
// registration is an XDG autostart entry ("$XDG_CONFIG_HOME/autostart/",
// else "~/.config/autostart/"); its state is always read back from that file,
// so a user who removes it by hand sees the switch off. Main thread.
#include <QString>

namespace LoginItem {

enum class Status { enabled, notRegistered };

// The autostart entry of this build (its name carries the bundle id, so the
// development and release variants keep apart).
QString entryPath();
Status status();
inline bool isEnabled() { return status() == Status::enabled; }
// Writes the entry (atomically, pointing at the running executable) or
// removes it. Empty on success, else a one-line reason.
QString setEnabled(bool enabled);

// The Exec value for a program path, quoted by the desktop-entry rules.
QString execValue(const QString& program);

}  // namespace LoginItem
