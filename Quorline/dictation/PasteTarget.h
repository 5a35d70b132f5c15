#pragma once
// How a take lands in the focused window. Applications paste with Ctrl+V;
// terminal emulators keep Ctrl+V for the shell's quoted insert and paste
// with Ctrl+Shift+V, and some (xterm, rxvt) paste the clipboard with no key
// at all, so there the take is typed. A terminal is known by its window
// class (the common ones) or by its desktop entry's TerminalEmulator
// category. Main thread.
#include <QString>
#include <functional>
#include <optional>

namespace PasteTarget {

enum class Landing { controlV, controlShiftV, typed };

// Pure: the landing for a window of this WM_CLASS (instance and class);
// `terminalEntry` tells whether the window's desktop entry is a terminal
// emulator (asked only for classes this table does not know).
Landing forClass(const QString& instanceName, const QString& className,
                 const std::function<bool()>& terminalEntry = {});

// The landing for the window that has the focus now: Ctrl+V when none is
// known.
Landing forFocusedWindow();

QString rawValue(Landing landing);

}  // namespace PasteTarget
