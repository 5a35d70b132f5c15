// The status menu opens without waiting for the speech engine: with the
// engine stopped by SIGSTOP (its socket still accepts, nothing answers), a
// right click opens the menu as it does with the engine running, showing
// the engine's last known state. A menu that asked the engine on the main
// thread would show "Reading idle" after its time-out instead.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <csignal>

#include "core/L10n.h"
#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "shell/MenuBarCheck.h"
#include "shell/StatusMenu.h"
#include "support/ReadingEngineHome.h"
#include "synthesis/EngineSettings.h"

namespace {

// Right-clicks the icon until the menu shows; its reading row then.
std::optional<QString> openAndReadRow(StatusMenu& status) {
    if (!desktop::rightClickUntil(desktop::embeddedTrayIcon, [&] { return status.menu()->isVisible(); }))
        return std::nullopt;
    std::optional<QString> row;
    for (const QAction* a : status.menu()->actions())
        if (a->isVisible() && (a->text().startsWith(L("Reading warm")) || a->text().startsWith(L("Reading idle"))))
            row = a->text();
    desktop::pressKey(QStringLiteral("Escape"));
    desktop::waitUntil([&] { return !status.menu()->isVisible(); }, 10);
    return row;
}

}  // namespace

TEST(StatusMenuEngine, OpensWithTheEngineStoppedAsWithItRunningShowingItsLastKnownState) {
    readingtest::homeRoot(QStringLiteral("ql-status-engine-"));
    ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
    const auto engine = readingtest::enginePid();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(TTSClient::isUp());

    desktop::TrayHost host;
    ASSERT_TRUE(host.running());
    int opened = 0;
    StatusMenuHooks hooks;
    // What the application's menu asks as it opens.
    hooks.facts = [] {
        StatusMenuFacts f;
        f.readingWarm = TTSClient::lastKnownUp();
        return f;
    };
    hooks.willOpen = [&] {
        ++opened;
        EngineSettings::pull(PrefsStore::loadReadOnly(), [](const Prefs&) {});
    };
    StatusMenu status(hooks);
    status.show();
    ASSERT_TRUE(desktop::waitUntil([&] { return !MenuBarCheck::trayIconHidden(status.trayIcon()); }, 30))
        << "the tray host never embedded the icon";

    const auto running = openAndReadRow(status);
    ASSERT_TRUE(running) << "no menu with the engine running";
    EXPECT_TRUE(running->startsWith(L("Reading warm"))) << running->toStdString();

    ASSERT_EQ(::kill(*engine, SIGSTOP), 0);
    const auto stopped = openAndReadRow(status);
    ::kill(*engine, SIGCONT);
    ASSERT_TRUE(stopped) << "no menu with the engine stopped";
    EXPECT_TRUE(stopped->startsWith(L("Reading warm"))) << "the menu waited for the engine: " << stopped->toStdString();
    EXPECT_EQ(opened, 2);
    readingtest::stopEngine();
}
