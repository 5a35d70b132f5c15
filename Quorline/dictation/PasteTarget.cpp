/*
 * Chooses how a take reaches a window by comparing the two WM_CLASS strings, in lower case, with
 * two fixed name tables; when neither string is in them, a callback is asked about desktop
 * entries. The focus lookup finds the active window in the client list, passes its class strings
 * to that choice and supplies the callback. Ctrl+V is the result when there is no focus or no
 * listed window matches it.
 */
#include "dictation/PasteTarget.h"

#include <QHash>

#include "platform/desktop/DesktopEntry.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/ClientWindows.h"

namespace PasteTarget {
namespace {

// Terminals whose paste key is Ctrl+Shift+V, by WM_CLASS in lower case.
bool pastesWithShift(const QString& name) {
    static const QStringList names{
        "gnome-terminal",  "gnome-terminal-server", "org.gnome.terminal", "org.gnome.console", "kgx",
        "konsole",         "org.kde.konsole",       "xfce4-terminal",     "mate-terminal",     "lxterminal",
        "qterminal",       "terminator",            "tilix",              "com.gexperts.tilix", "alacritty",
        "kitty",           "sakura",                "terminology",        "guake",             "tilda",
        "st",              "st-256color",           "wezterm",            "org.wezfurlong.wezterm",
        "deepin-terminal", "foot",                  "io.elementary.terminal"};
    return names.contains(name);
}

// Terminals that paste the clipboard with no key of their own.
bool pastesWithoutKey(const QString& name) {
    static const QStringList names{"xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode", "aterm", "eterm"};
    return names.contains(name);
}

bool isTerminalEntryFor(const ClientWindow& window) {
    // Desktop entries are read once per window class.
    static QHash<QString, bool> known;
    // The newline keeps the two names apart, so "ab" with "c" and "a" with "bc" get separate cache
    // entries.
    const QString key = window.instanceName + u'\n' + window.className;
    if (const auto it = known.constFind(key); it != known.cend()) return *it;
    bool terminal = false;
    for (const DesktopEntry& entry : DesktopEntry::all())
        if (entry.categories.contains(QStringLiteral("TerminalEmulator")) && window.hasClass(entry.windowClass())) {
            terminal = true;
            break;
        }
    // A negative answer is stored too, so an ordinary application costs one walk over the entries
    // rather than one per paste.
    known.insert(key, terminal);
    return terminal;
}

}  // namespace

Landing forClass(const QString& instanceName, const QString& className, const std::function<bool()>& terminalEntry) {
    // The instance is tested against both tables before the class: instance "xterm" with class
    // "Konsole" gives typed.
    for (const QString& name : {instanceName.toLower(), className.toLower()}) {
        if (pastesWithShift(name)) return Landing::controlShiftV;
        if (pastesWithoutKey(name)) return Landing::typed;
    }
    // A terminal this table does not know: no paste key is known for it.
    if (terminalEntry && terminalEntry()) return Landing::typed;
    return Landing::controlV;
}

Landing forFocusedWindow() {
    const auto focused = ActiveWindow::window();
    if (!focused) return Landing::controlV;
    // The lambda holds the loop's window by reference, which works because forClass calls it
    // before returning and does not keep it.
    for (const ClientWindow& window : ClientWindows::stacked())
        if (window.window == *focused)
            return forClass(window.instanceName, window.className, [&] { return isTerminalEntryFor(window); });
    return Landing::controlV;
}

QString rawValue(Landing landing) {
    switch (landing) {
    case Landing::controlV: return QStringLiteral("Ctrl+V");
    case Landing::controlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case Landing::typed: return QStringLiteral("typed");
    }
    return {};
}

}  // namespace PasteTarget
