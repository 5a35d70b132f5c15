// The status item on a real desktop with a tray host: the host embeds our
// icon, a right click on it (XTest) opens the menu with the status rows in
// order, a row clicked there reaches its hook, and a left click is the
// plain click. Without a tray host the notice says so in Linux terms and
// leaves the keyboard with the application in front.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include "core/KeyCombo.h"
#include "core/L10n.h"
#include "desktop/Desktop.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/RunLoop.h"
#include "shell/MenuBarCheck.h"
#include "shell/ReviewAsk.h"
#include "shell/StatusMenu.h"

namespace {

// Flattens the menu into texts in menu order, leaving out hidden actions. A separator becomes a
// dash, so one list comparison checks the wording, the order and the grouping together.
QStringList shownRows(const QMenu* menu) {
    QStringList rows;
    for (const QAction* a : menu->actions())
        if (a->isVisible()) rows << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return rows;
}

// Right-clicks the embedded icon until its menu opens.
bool openTrayMenu(StatusMenu& status, const QRect& icon) {
    // The icon's place is asked for again at each attempt, as a tray may move it; the rectangle
    // passed in serves only while the tray reports none.
    return desktop::rightClickUntil([&] { return desktop::embeddedTrayIcon().value_or(icon); },
                                    [&] { return status.menu()->isVisible(); });
}

}  // namespace

TEST(StatusItem, TheTrayHoldsOurIconAndItsMenuListsTheRows) {
    // Declared before the status item, so it is destroyed after it and the icon has a tray for its
    // whole life.
    desktop::TrayHost host;
    ASSERT_TRUE(host.running());
    // The hooks capture these counters by reference, so they are declared before the StatusMenu
    // that holds the hooks and outlive it.
    int opened = 0, quits = 0, clicks = 0;
    double speed = 0;
    StatusMenuHooks hooks;
    hooks.willOpen = [&] { ++opened; };
    // Fixed facts make the rows predictable: trusted = false gives the accessibility row at the
    // top, the ready dictation gives the row at index 8, and speed 1.3 the mark in the Speed
    // submenu.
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

    const auto found = desktop::embeddedTrayIcon();
    ASSERT_TRUE(found);
    // A copy of the first known place, used as the fallback when a later look finds no icon.
    const QRect icon = *found;
    EXPECT_GT(icon.width(), 0);
    ASSERT_TRUE(openTrayMenu(status, icon)) << "no menu after a right click; activations " << activations;
    // However many right clicks the helper needed, one opening must run the hook once.
    EXPECT_EQ(opened, 1);
    // For looking at: the tray holding our icon.
    desktop::screenshot().save(QDir::tempPath() + "/status-item-menu.png");
    // The first eight rows have fixed wording and are compared whole. The three after them end in
    // text that varies, so only their beginnings are checked, and the tail is compared whole again
    // from index 11.
    QStringList expected{L("The accessibility bus is off"),
                         "—",
                         L("Read Selection"),
                         L("Read Clipboard"),
                         "—",
                         L("Voice"),
                         L("Speed"),
                         "—"};
    const QStringList rows = shownRows(status.menu());
    // The least that can be right is 8 fixed rows, 3 state rows and a tail of 6, which makes 17;
    // the rating row makes it 18. Checked with ASSERT because indexing rows 8 to 10 below needs
    // them to exist.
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
    // The submenu is found by its action's object name, which stays the same whatever the language
    // of its title.
    for (QAction* a : status.menu()->actions())
        if (a->objectName() == "speed") speeds = a->menu();
    ASSERT_NE(speeds, nullptr);
    QStringList checked;
    for (const QAction* a : speeds->actions())
        if (a->isChecked()) checked << a->text();
    // Comparing the whole list also proves that no second speed is marked.
    EXPECT_EQ(checked, QStringList{"1.3x"});

    // Clicking Quit in the open menu reaches the hook.
    QAction* quit = status.menu()->actions().last();
    // actionGeometry is in the menu's own coordinates, while the simulated click needs a point on
    // the screen.
    const QPoint at = status.menu()->mapToGlobal(status.menu()->actionGeometry(quit).center());
    desktop::click(at.x(), at.y());
    EXPECT_TRUE(desktop::waitUntil([&] { return quits == 1; }, 10));
    EXPECT_TRUE(desktop::waitUntil([&] { return !status.menu()->isVisible(); }, 10));

    // A click can miss while the tray rearranges itself, so up to five are tried, each at the
    // icon's present place. The loop ends as soon as the hook has run, so the count must then be
    // exactly 1.
    for (int tries = 0; tries < 5 && clicks == 0; ++tries) {
        const QRect now = desktop::embeddedTrayIcon().value_or(icon);
        desktop::click(now.center().x(), now.center().y(), 1);
        desktop::waitUntil([&] { return clicks > 0; }, 10);
    }
    EXPECT_EQ(clicks, 1) << "a plain left click is the click hook's";
    // The left click must leave the menu closed; only the right click opens it.
    EXPECT_FALSE(status.menu()->isVisible());
}

TEST(StatusItem, WithoutATrayHostTheIconCountsAsHiddenAndTheNoticeComesOncePerVersion) {
    StatusMenu status(StatusMenuHooks{});
    status.show();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The suite lives in the temporary folder, so the version noted by the check does not reach
    // the user's own settings.
    const QString suite = folder.path() + "/defaults";
    MenuBarCheck check;
    check.defaults = UserDefaults::suite(suite);
    ASSERT_TRUE(check.defaults);
    check.version = "1.2.3";
    // The real test for a hidden icon, asked about an item that has been shown but has no tray to
    // sit in.
    check.iconHidden = [&] { return MenuBarCheck::trayIconHidden(status.trayIcon()); };
    QStringList notices;
    // Collects the message instead of showing a window, so the notices can be counted.
    check.presentNotice = [&](const QString& message, const QString&) { notices << message; };
    check.start();
    ASSERT_TRUE(desktop::waitUntil([&] { return !check.isRunning(); }, 30));
    EXPECT_EQ(notices.size(), 1);
    // The version noted here is what keeps the second run quiet: it finds "1.2.3" stored, equal to
    // its own version, and the count stays at 1.
    EXPECT_EQ(check.defaults->string(MenuBarCheck::noticeVersionKey), "1.2.3");
    // A later check for the same version stands down at its first look.
    check.start();
    ASSERT_TRUE(desktop::waitUntil([&] { return !check.isRunning(); }, 30));
    EXPECT_EQ(notices.size(), 1);
    UserDefaults::removeSuite(suite);
}

TEST(StatusItem, TheNoTrayNoticeLeavesTheKeyboardWithTheApplicationInFront) {
    // Its window belongs to another process, so comparing process ids tells whether the keyboard
    // focus stayed there or came to us.
    auto helper = std::make_unique<desktop::HelperWindow>(QStringList{"--title", "Typing Here", "--line-edit", ""});
    ASSERT_TRUE(helper->window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == helper->pid(); }));
    StatusMenu status(StatusMenuHooks{});
    status.show();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MenuBarCheck check;  // with its own notice
    // A fresh suite holds no noted version, so the notice is due. presentNotice is left as it is,
    // which brings up the real message box.
    check.defaults = UserDefaults::suite(folder.path() + "/defaults");
    check.version = "1.2.3";
    check.iconHidden = [&] { return MenuBarCheck::trayIconHidden(status.trayIcon()); };
    check.start();
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            // The notice is made inside the check and never handed out, so the poll looks through
            // the application's windows for its object name. It counts only once visible.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("tray-notice") && w->isVisible())
                    notice = qobject_cast<QMessageBox*>(w);
            return notice != nullptr;
        },
        30))
        << "no notice without a tray";
    EXPECT_EQ(notice->text(), L("Quorline is running — but no system tray shows its icon"));
    EXPECT_TRUE(
        notice->informativeText().contains(L("Start Quorline again to open its Home window. To see its icon, add "
                                             "a system tray to your panel (on GNOME, the AppIndicator extension).")))
        << notice->informativeText().toStdString();
    ASSERT_TRUE(desktop::waitForWindow(notice->windowTitle()));
    // Leaves time for a late change of focus; checked at once, a notice that takes the focus a
    // moment later would pass.
    RunLoop::spin(0.5);
    QDir().mkpath(QStringLiteral("screenshots"));
    desktop::screenshot().save(QStringLiteral("screenshots/no-tray-notice.png"));
    // Asked twice: here the desktop says which process has the active window, and below Qt says
    // whether the notice thinks it is active.
    EXPECT_EQ(desktop::activeWindowPid(), helper->pid()) << "the notice took the focus";
    EXPECT_FALSE(notice->isActiveWindow());
    // What the user types (or dictates) still lands in their field.
    desktop::typeText(QStringLiteral("still here"));
    // The helper reports its field's content as a line beginning with "text", so this shows that
    // the keys arrived there.
    EXPECT_TRUE(helper->waitForLine(QStringLiteral("text still here")));
    notice->close();
}

// With the accessibility bus off the rows offer no key and say it is needed.
TEST(StatusItem, TheMenuNamesTheVoiceKeyTheLinuxWayAndNoKeyWhileTheBusIsOff) {
    desktop::TrayHost host;
    ASSERT_TRUE(host.running());
    for (const auto& [language, bus] :
         std::vector<std::pair<const char*, bool>>{{"en", true}, {"ko", true}, {"en", false}, {"ja", false}}) {
        SCOPED_TRACE(std::string(language) + (bus ? " bus on" : " bus off"));
        // Set before the menu is built and before the expected texts are looked up, so both come
        // out in the same language.
        L10n::use(AppLanguage::resolve(QString::fromLatin1(language)));
        StatusMenuHooks hooks;
        // The copy is named explicitly because a structured binding cannot be captured directly
        // before C++20. It also frees the hook from the loop's variable.
        hooks.facts = [bus = bus] {
            StatusMenuFacts f;
            f.trusted = bus;
            f.dictationArmed = true;
            f.dictation = StatusMenuFacts::Dictation::ready;
            return f;
        };
        StatusMenu status(hooks);
        status.setLook(StatusLook{});
        status.show();
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::embeddedTrayIcon().has_value(); }, 30));
        ASSERT_TRUE(openTrayMenu(status, *desktop::embeddedTrayIcon()));
        const QString key = KeyCombo::defaultVoice().displayLabel();
        // For Japanese the label is not compared with a literal; it only serves below to show that
        // no row contains it.
        if (std::string(language) != "ja") {
            EXPECT_EQ(key, QString::fromUtf8(std::string(language) == "ko" ? "오른쪽 Alt" : "Right Alt"));
        }
        const QString rows = shownRows(status.menu()).join(" | ");
        // For "en" with the bus on, the rows must contain the hold text with Right Alt and not the
        // accessibility text. With the bus off it is the other way round, and Right Alt may not
        // appear in any row.
        EXPECT_EQ(rows.contains(L("Hold %@", key)), bus) << rows.toStdString();
        EXPECT_EQ(rows.contains(L("Needs the accessibility bus")), !bus) << rows.toStdString();
        EXPECT_EQ(rows.contains(key), bus) << rows.toStdString();
        // For looking at, once the server shows the menu's rows.
        const QRect menu = status.menu()->geometry();
        QImage shot;
        // Samples one pixel, 4 inside the left edge at half height. While it is black the menu
        // counts as not yet drawn, and another picture is taken.
        EXPECT_TRUE(desktop::waitUntil([&] {
            shot = desktop::screenshot();
            return !shot.isNull() && shot.pixelColor(menu.left() + 4, menu.center().y()) != QColor(Qt::black);
        }));
        QDir().mkpath(QStringLiteral("screenshots"));
        shot.save(QStringLiteral("screenshots/tray-menu-%1%2.png")
                      .arg(QString::fromLatin1(language), bus ? QString() : QStringLiteral("-bus-off")));
        status.menu()->hide();
        status.hide();
        // The next round waits for an icon to appear; if this one were still embedded, that wait
        // would end on the old icon.
        ASSERT_TRUE(desktop::waitUntil([&] { return !desktop::embeddedTrayIcon().has_value(); }));
    }
    // The language is shared by the whole process, so it is put back for the tests that follow.
    L10n::use(AppLanguage::english);
}
