/*
 * Queues timed looks at the tray icon and shows a notice when the last of them still finds it
 * hidden. start() opens a new MenuBarOverflow check, and look() feeds it one result at a time.
 * Dropping check_ is how a check ends, whether by a verdict or by standing down, and the looks
 * still queued then return at once. The version stored by showNotice() is what makes later checks
 * of the same version stand down.
 */
#include "shell/MenuBarCheck.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/MainQueue.h"
#include "shell/Updater.h"

MenuBarCheck::MenuBarCheck()
    : defaults(kDefaults()), version(Updater::runningVersion()), self_(std::make_shared<MenuBarCheck*>(this)) {
    presentNotice = [](const QString& message, const QString& informative) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorline"), message, QMessageBox::Ok);
        box->setObjectName(QStringLiteral("tray-notice"));
        box->setInformativeText(informative);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // It opens while the user works in another application: it waits
        // beside it and takes no keystroke or dictated text from it.
        box->setModal(false);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        box->show();
    };
}

// Queued looks hold a weak_ptr to self_; once it is released their lock() fails, so none of them
// reaches the destroyed object.
MenuBarCheck::~MenuBarCheck() { self_.reset(); }

// A null icon counts as hidden. The frame must lie wholly within one screen; an icon that
// straddles two screens or sits outside them counts as hidden too.
bool MenuBarCheck::trayIconHidden(const QSystemTrayIcon* icon) {
    const bool hasWindow = icon && QSystemTrayIcon::isSystemTrayAvailable() && icon->isVisible();
    const QRect frame = hasWindow ? icon->geometry() : QRect();
    bool onAnyScreen = false;
    if (frame.isValid() && !frame.isEmpty())
        for (QScreen* s : QGuiApplication::screens())
            if (s->geometry().contains(frame)) onAnyScreen = true;
    // An embedded icon has a place in the tray; one the host never took has none.
    return MenuBarOverflow::looksHidden(hasWindow, frame.isValid() && !frame.isEmpty(), onAnyScreen);
}

void MenuBarCheck::start() {
    // Looks queued by an earlier start carry a smaller number and drop out at the top of look(),
    // so they can't add to the count of the new check.
    const std::int64_t generation = ++generation_;
    check_ = MenuBarOverflow{};
    std::weak_ptr<MenuBarCheck*> weak = self_;
    for (double t : MenuBarOverflow::sampleTimes)
        MainQueue::after(t, [weak, generation] {
            if (auto alive = weak.lock()) (*alive)->look(generation);
        });
}

void MenuBarCheck::look(std::int64_t generation) {
    if (generation != generation_ || !check_) return;
    if (welcomeOpen && welcomeOpen()) {
        Log::write(QStringLiteral("tray: check stood down, the welcome window is open"));
        check_.reset();
        return;
    }
    if (defaults && defaults->string(noticeVersionKey) == version) {
        Log::write(QStringLiteral("tray: check stood down, the notice was already shown for ") + version);
        check_.reset();
        return;
    }
    // With no iconHidden callback the icon counts as hidden, so the third look leads to the
    // notice.
    const bool hidden = iconHidden ? iconHidden() : true;
    switch (check_->look(hidden)) {
    case MenuBarOverflow::Verdict::visible: check_.reset(); break;
    case MenuBarOverflow::Verdict::hidden:
        // Cleared before the notice, so isRunning() is already false while presentNotice runs.
        check_.reset();
        showNotice();
        break;
    case MenuBarOverflow::Verdict::keepLooking: break;
    }
}

void MenuBarCheck::showNotice() {
    // Stored first and regardless of presentNotice, so an empty callback still uses up the notice
    // for this version.
    if (defaults) defaults->set(noticeVersionKey, version.toStdString());
    Log::write(QStringLiteral("tray: status item not visible, showing overflow notice"));
    const QString reach =
        (showInDock && showInDock())
            ? L(QStringLiteral("You can reach it from its taskbar icon, or start Quorline again to open its Home "
                               "window. To see its icon, add a system tray to your panel (on GNOME, the "
                               "AppIndicator extension)."))
            : L(QStringLiteral("Start Quorline again to open its Home window. To see its icon, add a system tray to "
                               "your panel (on GNOME, the AppIndicator extension)."));
    const QString informative =
        L(QStringLiteral("Your desktop has no system tray, or none that shows Quorline's icon. "
                         "Nothing is broken — the app and its keyboard shortcuts still work.")) +
        QStringLiteral("\n\n") + reach;
    if (presentNotice)
        presentNotice(L(QStringLiteral("Quorline is running — but no system tray shows its icon")), informative);
}
