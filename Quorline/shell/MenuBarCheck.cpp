#include "shell/MenuBarCheck.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "shell/Updater.h"

MenuBarCheck::MenuBarCheck()
    : defaults(kDefaults()), version(Updater::runningVersion()), self_(std::make_shared<MenuBarCheck*>(this)) {
    presentNotice = [](const QString& message, const QString& informative) {
        QMessageBox box;
        box.setIcon(QMessageBox::Information);
        box.setText(message);
        box.setInformativeText(informative);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    };
}

MenuBarCheck::~MenuBarCheck() { self_.reset(); }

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
        Log::write(QStringLiteral("menu bar: check stood down, the welcome window is open"));
        check_.reset();
        return;
    }
    if (defaults && defaults->string(noticeVersionKey) == version) {
        Log::write(QStringLiteral("menu bar: check stood down, the notice was already shown for ") + version);
        check_.reset();
        return;
    }
    const bool hidden = iconHidden ? iconHidden() : true;
    switch (check_->look(hidden)) {
    case MenuBarOverflow::Verdict::visible: check_.reset(); break;
    case MenuBarOverflow::Verdict::hidden:
        check_.reset();
        showNotice();
        break;
    case MenuBarOverflow::Verdict::keepLooking: break;
    }
}

void MenuBarCheck::showNotice() {
    if (defaults) defaults->set(noticeVersionKey, version.toStdString());
    Log::write(QStringLiteral("menu bar: status item not visible, showing overflow notice"));
    const QString reach =
        (showInDock && showInDock())
            ? L(QStringLiteral("You can reach it from its Dock icon, or make room in the menu bar by quitting "
                               "menu-bar apps you don't use, or with a manager like Bartender or Ice."))
            : L(QStringLiteral("You can make room in the menu bar by quitting menu-bar apps you don't use, or with a "
                               "manager like Bartender or Ice."));
    const QString informative =
        L(QStringLiteral("macOS ran out of space in the menu bar and hid Quorline's icon. "
                         "Nothing is broken — the app and its keyboard shortcuts still work.")) +
        QStringLiteral("\n\n") + reach;
    if (presentNotice) presentNotice(L(QStringLiteral("Quorline is running — but your menu bar is full")), informative);
}
