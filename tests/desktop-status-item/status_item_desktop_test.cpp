// The status item on a real desktop with a tray host: the host embeds our
// icon, a right click on it (XTest) opens the menu with the status rows in
// order, a row clicked there reaches its hook, and a left click is the
// plain click.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include "core/L10n.h"
#include "desktop/Desktop.h"
#include "platform/UserDefaults.h"
#include "shell/MenuBarCheck.h"
#include "shell/ReviewAsk.h"
#include "shell/StatusMenu.h"

namespace {

QStringList shownRows(const QMenu* menu) {
    QStringList rows;
    for (const QAction* a : menu->actions())
        if (a->isVisible()) rows << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return rows;
}

// Where the tray host shows our icon, in root coordinates: the embedded
// window's own idea of its place is relative to the host.
std::optional<QRect> embeddedIcon() {
    for (QWidget* w : QApplication::allWidgets())
        if (QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" && w->isVisible())
            if (const auto g = desktop::windowGeometry(w->winId())) return QRect(g->x, g->y, g->width, g->height);
    return std::nullopt;
}

}  // namespace

TEST(StatusItem, TheTrayHoldsOurIconAndItsMenuListsTheRows) {
    desktop::TrayHost host;
    ASSERT_TRUE(host.running());
    int opened = 0, quits = 0, clicks = 0;
    double speed = 0;
    StatusMenuHooks hooks;
    hooks.willOpen = [&] { ++opened; };
    hooks.facts = [] {
        StatusMenuFacts f;
        f.trusted = false;
        f.dictationArmed = true;
        f.dictation = StatusMenuFacts::Dictation::ready;
        f.prefs.speed = 1.3;
        return f;
    };
    hooks.quit = [&] { ++quits; };
    hooks.clicked = [&] { ++clicks; };
    int activations = 0;
    hooks.pickSpeed = [&](double s) { speed = s; };
    StatusMenu status(hooks);
    status.setLook(StatusLook{false, false, false, true, false});
    status.show();
    QObject::connect(status.trayIcon(), &QSystemTrayIcon::activated,
                     [&](QSystemTrayIcon::ActivationReason) { ++activations; });
    ASSERT_TRUE(desktop::waitUntil([&] { return !MenuBarCheck::trayIconHidden(status.trayIcon()); }, 30))
        << "the tray host never embedded the icon";
    EXPECT_FALSE(status.trayIcon()->toolTip().isEmpty());

    const auto found = embeddedIcon();
    ASSERT_TRUE(found);
    const QRect icon = *found;
    EXPECT_GT(icon.width(), 0);
    // The first press after the pointer arrives can go to the tray host
    // instead (it is still taking the pointer in), and the host may still
    // be laying its icons out: press again, where the icon is now, until the
    // menu opens.
    bool shown = false;
    for (int tries = 0; tries < 5 && !shown; ++tries) {
        const QRect now = embeddedIcon().value_or(icon);
        desktop::movePointer(now.center().x(), now.center().y());
        desktop::mouseDown(3);
        shown = desktop::waitUntil([&] { return status.menu()->isVisible(); }, 3);
        desktop::mouseUp(3);
    }
    ASSERT_TRUE(shown) << "no menu after a right click; activations " << activations;
    EXPECT_EQ(opened, 1);
    // For looking at: the tray holding our icon.
    desktop::screenshot().save(QDir::tempPath() + "/status-item-menu.png");
    QStringList expected{L("Accessibility permission missing"),
                         "—",
                         L("Read Selection"),
                         L("Read Clipboard"),
                         "—",
                         L("Voice"),
                         L("Speed"),
                         "—"};
    const QStringList rows = shownRows(status.menu());
    ASSERT_GE(rows.size(), 17) << rows.join(" | ").toStdString();
    EXPECT_EQ(rows.mid(0, 8), expected) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows[8].startsWith(L("Dictation ready") + " · ")) << rows[8].toStdString();
    EXPECT_TRUE(rows[9].startsWith(L("Reading idle") + " · ")) << rows[9].toStdString();
    EXPECT_TRUE(rows[10].startsWith(L("Redo Last Dictation In"))) << rows[10].toStdString();
    QStringList tail{"—", L("Show Panel"), L("Settings…"), L("Reset Shortcuts"), L("Report Issue…")};
    if (ReviewAsk::isOn) tail << L("Rate Quorline…");
    tail << L("Quit");
    EXPECT_EQ(rows.mid(11), tail) << rows.join(" | ").toStdString();

    // The Speed submenu marks the current speed.
    QMenu* speeds = nullptr;
    for (QAction* a : status.menu()->actions())
        if (a->objectName() == "speed") speeds = a->menu();
    ASSERT_NE(speeds, nullptr);
    QStringList checked;
    for (const QAction* a : speeds->actions())
        if (a->isChecked()) checked << a->text();
    EXPECT_EQ(checked, QStringList{"1.3x"});

    // Clicking Quit in the open menu reaches the hook.
    QAction* quit = status.menu()->actions().last();
    const QPoint at = status.menu()->mapToGlobal(status.menu()->actionGeometry(quit).center());
    desktop::click(at.x(), at.y());
    EXPECT_TRUE(desktop::waitUntil([&] { return quits == 1; }, 10));
    EXPECT_TRUE(desktop::waitUntil([&] { return !status.menu()->isVisible(); }, 10));

    for (int tries = 0; tries < 5 && clicks == 0; ++tries) {
        const QRect now = embeddedIcon().value_or(icon);
        desktop::click(now.center().x(), now.center().y(), 1);
        desktop::waitUntil([&] { return clicks > 0; }, 3);
    }
    EXPECT_EQ(clicks, 1) << "a plain left click is the click hook's";
    EXPECT_FALSE(status.menu()->isVisible());
}

TEST(StatusItem, WithoutATrayHostTheIconCountsAsHiddenAndTheNoticeComesOncePerVersion) {
    StatusMenu status(StatusMenuHooks{});
    status.show();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString suite = folder.path() + "/defaults";
    MenuBarCheck check;
    check.defaults = UserDefaults::suite(suite);
    ASSERT_TRUE(check.defaults);
    check.version = "1.2.3";
    check.iconHidden = [&] { return MenuBarCheck::trayIconHidden(status.trayIcon()); };
    QStringList notices;
    check.presentNotice = [&](const QString& message, const QString&) { notices << message; };
    check.start();
    ASSERT_TRUE(desktop::waitUntil([&] { return !check.isRunning(); }, 30));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(check.defaults->string(MenuBarCheck::noticeVersionKey), "1.2.3");
    // A later check for the same version stands down at its first look.
    check.start();
    ASSERT_TRUE(desktop::waitUntil([&] { return !check.isRunning(); }, 30));
    EXPECT_EQ(notices.size(), 1);
    UserDefaults::removeSuite(suite);
}
