// The status item on a real desktop with a tray host: the host embeds our
// icon, a right click on it (XTest) opens the menu with the status rows in
// order, a row clicked there reaches its hook, and a left click is the
// plain click.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>

#include "core/L10n.h"
#include "desktop/Desktop.h"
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
    hooks.pickSpeed = [&](double s) { speed = s; };
    StatusMenu status(hooks);
    status.setLook(StatusLook{false, false, false, true, false});
    status.show();
    ASSERT_TRUE(desktop::waitUntil([&] { return !MenuBarCheck::trayIconHidden(status.trayIcon()); }, 30))
        << "the tray host never embedded the icon";
    EXPECT_FALSE(status.trayIcon()->toolTip().isEmpty());

    const QRect icon = status.trayIcon()->geometry();
    desktop::click(icon.center().x(), icon.center().y(), 3);
    ASSERT_TRUE(desktop::waitUntil([&] { return status.menu()->isVisible(); }, 15)) << "no menu after a right click";
    EXPECT_EQ(opened, 1);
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

    desktop::click(icon.center().x(), icon.center().y(), 1);
    EXPECT_TRUE(desktop::waitUntil([&] { return clicks == 1; }, 10));
    EXPECT_FALSE(status.menu()->isVisible());
    desktop::screenshot().save(QDir::tempPath() + "/status-item-tray.png");
}
