#pragma once
// Looks at the status icon 1, 3 and 6 s after a start and, when it was never
// shown (no tray host, or the host did not embed it), tells the user once per
// application version that the application runs and how to reach it. A newer
// start silences the looks of an older one. Main thread only.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "shell/MenuBarOverflow.h"

class QSystemTrayIcon;
class UserDefaults;

class MenuBarCheck {
public:
    static inline const QString noticeVersionKey = QStringLiteral("menuBarHiddenNoticeVersion");

    // The look: whether the icon is hidden now.
    std::function<bool()> iconHidden;
    // The check stands down while this says the onboarding window is open.
    std::function<bool()> welcomeOpen;
    // Whether the notice mentions the taskbar icon.
    std::function<bool()> showInDock;
    // Shows the notice's alert; the default shows a QMessageBox
    // ("tray-notice") that neither blocks nor takes the keyboard focus.
    std::function<void(const QString& message, const QString& informative)> presentNotice;
    std::shared_ptr<UserDefaults> defaults;  // where the notice's version is kept
    QString version;                         // the running application's

    MenuBarCheck();
    ~MenuBarCheck();

    void start();
    // The notice, stored for this version before it shows.
    void showNotice();
    bool isRunning() const { return check_.has_value(); }

    // Hidden unless a tray host is present and it embedded the icon on a screen.
    static bool trayIconHidden(const QSystemTrayIcon* icon);

private:
    void look(std::int64_t generation);

    std::optional<MenuBarOverflow> check_;
    std::int64_t generation_ = 0;
    std::shared_ptr<MenuBarCheck*> self_;
};
