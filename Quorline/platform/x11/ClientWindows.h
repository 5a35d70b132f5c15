#pragma once
// The managed top-level windows from the window manager (EWMH
// _NET_CLIENT_LIST_STACKING), front to back, with the process in each one's
// _NET_WM_PID, its WM_CLASS, a GTK application's id and its frame on the root window (Qt's top-left
// coordinates).
// Without an X display or a window manager there are none. Main thread.
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>
#include <sys/types.h>
#include <vector>

struct ClientWindow {
    unsigned long window = 0;
    std::optional<pid_t> pid;
    // WM_CLASS: the program's instance name and class ("chromium", "Chromium").
    QString instanceName, className;
    // _GTK_APPLICATION_ID: a GTK application's id, its desktop-file id
    // without ".desktop"; empty for others.
    QString gtkApplicationId;
    QRect frame;

    // Whether WM_CLASS names the program, as its instance or its class with
    // case aside (as taskbars match them); never for an empty name.
    bool hasClass(const QString& name) const {
        return !name.isEmpty() && (name.compare(instanceName, Qt::CaseInsensitive) == 0 ||
                                   name.compare(className, Qt::CaseInsensitive) == 0);
    }
};

namespace ClientWindows {
std::vector<ClientWindow> stacked();
// Asks the window manager to bring the window forward and give it the
// focus (_NET_ACTIVE_WINDOW); false without a display.
bool activate(unsigned long window);
// The process's front-most window, if it shows one.
std::optional<unsigned long> windowOf(pid_t pid);
// The front-most shown window whose area holds the point (root coordinates).
std::optional<unsigned long> at(const QPoint& point);
}  // namespace ClientWindows
