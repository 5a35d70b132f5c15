// The application as a user starts it, on a private desktop with a tray host:
// Quorline shows its terms and, once agreed, onboarding; it reads a paragraph
// selected in another program's window at Alt+Shift+R (audio played, the
// highlighted word advancing on screen, Escape stopping it), lands a held
// voice-key take of recorded speech in another program's field, serves a
// Connect client through its socket (events back, the controls pill on
// screen), reads the text a second launch hands it, and, quit from its
// status menu, closes its sockets and removes its discovery file while the
// speech engine keeps running.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

TEST_F(TheApplication, StartsReadsDictatesServesAClientTakesASecondLaunchAndQuitsCleanly) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    start();

    // The terms come first; Agree lets launch go on, to onboarding on this first run.
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    ASSERT_TRUE(desktop::waitUntil([] { return !PrefsStore::loadReadOnly().acceptedTermsAt.isEmpty(); }, 10))
        << "the agreement was not stored";
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << "no onboarding on a first run: " << logTail().toStdString();
    ASSERT_NO_FATAL_FAILURE(closeWithTheWindowManager(*onboarding));
    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(discovery); }, 10)) << logTail().toStdString();
    ASSERT_NO_FATAL_FAILURE(waitForTheShortcutGrab());

    // (1) A paragraph selected in another program, read at Alt+Shift+R.
    {
        HelperWindow source({"--title", "Reading Source", "--text-edit", kParagraph, "--select", "0",
                             QString::number(kParagraph.size())});
        ASSERT_TRUE(source.window());
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
        const qint64 audioBefore = desktop::audioOutputBytes();
        desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
        std::optional<desktop::WindowId> panel;
        ASSERT_TRUE(desktop::waitUntil([&] { return bool(panel = window(QStringLiteral("Reading"))); }, 20))
            << "no reading panel: " << logTail().toStdString();
        ASSERT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120))
            << "nothing was played: " << logTail().toStdString();

        const QColor green = Paper::qcolor(kHighlightBG());
        QRect first, later;
        ASSERT_TRUE(desktop::waitUntil(
            [&] { return desktop::countColour(desktop::screenshot(panel), green, &first) > 50; }, 30))
            << "no word painted in the highlight colour";
        desktop::screenshot(panel).save(readingtest::homeRoot() + "/../ql-app-reading-1.png");
        EXPECT_TRUE(desktop::waitUntil(
            [&] {
                return desktop::countColour(desktop::screenshot(panel), green, &later) > 50 &&
                       later.topLeft() != first.topLeft();
            },
            30))
            << "the highlighted word did not advance";
        desktop::screenshot(panel).save(readingtest::homeRoot() + "/../ql-app-reading-2.png");

        desktop::activate(*panel);
        desktop::waitUntil([&] { return desktop::activeWindow() == panel; }, 5);
        desktop::pressKey(QStringLiteral("Escape"));
        EXPECT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Reading")); }, 10))
            << "Escape left the panel up";
    }

    // (2) The voice key held over recorded speech lands the words in a field.
    {
        HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
        ASSERT_TRUE(target.window());
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));
        ASSERT_NO_FATAL_FAILURE(dictateTheRecordingInto(target));
    }

    // (3) A Connect client reads through the running program's socket.
    {
        QFile file(discovery);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString socket = QJsonDocument::fromJson(file.readAll()).object().value("socket").toString();
        ConnectClient client(socket);
        ASSERT_TRUE(client.connected()) << socket.toStdString();
        client.send({{"type", "hello"},
                     {"protocol", "quorline-connect"},
                     {"versions", QJsonArray{1}},
                     {"client", QJsonObject{{"id", "com.example.e2e"}, {"name", "End to end"}, {"version", "1"}}},
                     {"capabilities", QJsonArray{"word-events"}}});
        bool welcomed = false;
        while (auto m = client.next(30))
            if ((*m)["type"] == "welcome") {
                welcomed = true;
                break;
            }
        ASSERT_TRUE(welcomed) << logTail().toStdString();
        client.send({{"type", "read"},
                     {"id", 1},
                     {"sessionId", "e2e"},
                     {"text", "Hello from a client. It reads two sentences."}});
        int words = 0;
        bool ended = false, pill = false;
        while (auto m = client.next(90)) {
            const QString type = (*m)["type"].toString();
            if (type == "word") ++words;
            if (!pill)
                for (auto w : desktop::windowsOf(pid()))
                    if (auto g = desktop::windowGeometry(w);
                        g && g->height < 120 && desktop::windowTitle(w) != "Reading")
                        pill = true;
            if (type == "ended") {
                ended = true;
                break;
            }
        }
        EXPECT_TRUE(ended) << logTail().toStdString();
        EXPECT_GT(words, 3);
        EXPECT_TRUE(pill) << "the controls pill did not show";
    }

    // (4) A second launch hands its text to the running one and ends.
    {
        const qint64 audioBefore = desktop::audioOutputBytes();
        QProcess second;
        second.setProcessEnvironment(environment_);
        second.start(Bundle::executableDir() + "/Quorline", {"--text", "Handed over by a second launch."});
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Reading"))); }, 20))
            << logTail().toStdString();
        EXPECT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 60));
        EXPECT_EQ(app_.state(), QProcess::Running);
    }

    // (5) Quit from the status menu closes the sockets and removes the
    // discovery file; the engine stays.
    const QString socket = ConnectPaths::socketPath();
    ASSERT_NO_FATAL_FAILURE(quitFromTheStatusMenu());
    ASSERT_TRUE(app_.waitForFinished(30000)) << "Quit in the status menu left the application running";
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(discovery));
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_TRUE(readingtest::enginePid()) << "quitting stopped the speech engine";
}

// A first run: onboarding comes up once the terms are agreed (the overflow
// check stands down while it is open and looks again once it closes), and
// the simulated read reads its sample paragraph in the panel.
TEST_F(TheApplication, AFirstRunOpensOnboardingAfterTheTermsAndReadsItsSample) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    const qint64 audioBefore = desktop::audioOutputBytes();
    start({"--welcome-sim-read"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << "no onboarding on a first run: " << logTail().toStdString();
    EXPECT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().hasSeenWelcome; }, 10));

    std::optional<desktop::WindowId> reading;
    desktop::waitUntil([&] { return bool(reading = window(QStringLiteral("Reading"))); }, 20);
    desktop::screenshot().save(readingtest::homeRoot() + "/../ql-app-onboarding-read.png");
    ASSERT_TRUE(reading) << "the sample was not read; windows: " << titles() << "; " << logTail().toStdString();
    // "Show in Dock" is on by default: the panel has its taskbar entry.
    EXPECT_FALSE(desktop::windowStates(*reading).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 60)) << logTail().toStdString();
    EXPECT_TRUE(PrefsStore::loadReadOnly().triedRead);
    EXPECT_TRUE(desktop::waitUntil(
        [] { return logContains(QStringLiteral("tray: check stood down, the welcome window is open")); }, 20))
        << logTail().toStdString();

    // Closed, onboarding is not done: it stays due for the next launch.
    ASSERT_NO_FATAL_FAILURE(closeWithTheWindowManager(*onboarding));
    EXPECT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("tray: status item visible at look")); }, 20))
        << logTail().toStdString();
    EXPECT_EQ(app_.state(), QProcess::Running);
    EXPECT_FALSE(PrefsStore::loadReadOnly().onboardingDone);
}

// Without "show in Dock" Home keeps out of taskbars and pagers.
TEST_F(TheApplication, WithoutShowInDockHomeKeepsOutOfTaskbars) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.showInDock = false;
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    start({"--home"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::WindowId> home;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(home = window(QStringLiteral("Quorline"))); }, 30))
        << "Home did not open: " << titles() << "; " << logTail().toStdString();
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            const QStringList states = desktop::windowStates(*home);
            return states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
                   states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
        },
        10))
        << desktop::windowStates(*home).join(' ').toStdString();
}

// Reset Shortcuts in the status menu puts both shortcuts back to their
// defaults, and the read shortcut works at once.
TEST_F(TheApplication, ResetShortcutsInTheStatusMenuRestoresBothDefaults) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    prefs.readShortcut = KeyCombo{40, {KeyCombo::Mods::control() | KeyCombo::Mods::option()}, QStringLiteral("⌃⌥K")};
    prefs.voiceKey = KeyCombo{54, {}, QStringLiteral("Right ⌘")};
    PrefsStore::save(prefs);
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::Geometry> menu;
    ASSERT_NO_FATAL_FAILURE(openStatusMenu(&menu));
    // The pointer on the bottom row, Quit, makes it the current row; above
    // it come "Rate Quorline…" when the review prompt is on, "Report
    // Issue…", then "Reset Shortcuts" ("Check for Updates…" is there only
    // with an updater, which this platform lacks).
    desktop::movePointer(menu->x + menu->width / 2, menu->y + menu->height - 12);
    const int ups = ReviewAsk::isOn ? 3 : 2;
    for (int i = 0; i < ups; ++i) desktop::pressKey(QStringLiteral("Up"));
    desktop::pressKey(QStringLiteral("Return"));
    ASSERT_TRUE(desktop::waitUntil(
        [] {
            const Prefs after = PrefsStore::loadReadOnly();
            return after.readShortcut == KeyCombo::defaultRead() && after.voiceKey == KeyCombo::defaultVoice();
        },
        60))
        << logTail().toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("shortcuts: reset from the menu")));
    // Stored first, then grabbed.
    ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("hotkey: read shortcut now ")); }, 60))
        << logTail().toStdString();

    // The restored read shortcut reads a selection.
    HelperWindow source({"--title", "Reading Source", "--text-edit", kParagraph, "--select", "0", "9"});
    ASSERT_TRUE(source.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
    desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Reading"))); }, 20))
        << "Alt+Shift+R read nothing after the reset: " << logTail().toStdString();
}

// A user of long standing who opens Home from the tray is asked for a review
// once Home has stood for a moment.
TEST_F(TheApplication, HomeOpenedFromTheTrayOffersTheReviewWhenItIsDue) {
    if (!ReviewAsk::isOn) GTEST_SKIP() << "the review prompt is switched off in this build";
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    ReviewAsk::shared().noteLaunch(QDateTime::currentDateTimeUtc().addDays(-8));
    for (int i = 0; i < ReviewAsk::minSuccesses; ++i) ReviewAsk::shared().noteSuccess();
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::MappedWindow> icon;
    ASSERT_NO_FATAL_FAILURE(findTrayIcon(&icon));
    const int x = icon->geometry.x + icon->geometry.width / 2, y = icon->geometry.y + icon->geometry.height / 2;
    // As with the menu, the first click can go to the tray host.
    for (int tries = 0; tries < 5 && !window(QStringLiteral("Quorline")); ++tries) {
        desktop::click(x, y, 1);
        desktop::waitUntil([&] { return bool(window(QStringLiteral("Quorline"))); }, 10);
    }
    ASSERT_TRUE(window(QStringLiteral("Quorline"))) << "a left click on the icon opened no Home";
    EXPECT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("review: asking (ask 1 of 2)")); }, 10))
        << logTail().toStdString();
}

// On a first run whose default read shortcut another program holds, reading
// moves to the next free default, which is stored and works.
TEST_F(TheApplication, AFirstRunMovesReadingOffADefaultShortcutAnotherProgramHolds) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    HelperWindow holder({"--title", "Shortcut Holder", "--grab", "r", "--grab-with-alt"});
    // It takes the grab before it reports ready, which its start waits for.
    ASSERT_TRUE(holder.window());
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << logTail().toStdString();
    const KeyCombo controlOptionR{15, KeyCombo::Mods::control() | KeyCombo::Mods::option(),
                                  QStringLiteral("Ctrl+Alt+R")};
    EXPECT_TRUE(desktop::waitUntil([&] { return PrefsStore::loadReadOnly().readShortcut == controlOptionR; }, 30))
        << PrefsStore::loadReadOnly().readShortcut.displayLabel().toStdString();
    // The shortcut is stored before it is grabbed.
    ASSERT_NO_FATAL_FAILURE(waitForTheShortcutGrab());

    // A fresh selection in a window of its own (onboarding's windows may hold the primary selection by now).
    HelperWindow source({"--title", "Reading Source", "--text-edit", kParagraph, "--select", "0", "9"});
    ASSERT_TRUE(source.window());
    // Onboarding, still opening on a loaded machine, may come forward over
    // it: the user clicks the window they read from.
    desktop::activate(*source.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 30));
    desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Control_L"), QStringLiteral("Alt_L")});
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Reading"))); }, 20))
        << "Ctrl+Alt+R read nothing: " << logTail().toStdString();
}

// The status menu's Voice submenu lists the reading language's voices, and a
// voice chosen there becomes that language's voice.
TEST_F(TheApplication, TheStatusMenuListsTheVoicesAndAVoiceChosenThereIsKept) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const QString before = PrefsStore::loadReadOnly().languages.front().voice;

    const auto popUpsOf = [&] {
        std::vector<desktop::Geometry> out;
        for (const auto& w : desktop::mappedWindowsOf(pid()))
            if (w.overrideRedirect && !w.embedded && w.geometry.height > 100) out.push_back(w.geometry);
        return out;
    };
    // The voices come with the engine's catalogue shortly after launch: look
    // again until the submenu holds them.
    bool listed = false;
    for (int tries = 0; tries < 10 && !listed; ++tries) {
        std::optional<desktop::Geometry> menu;
        ASSERT_NO_FATAL_FAILURE(openStatusMenu(&menu));
        // The pointer on the top row, Read Selection, makes it the current
        // row (the rows above it are hidden); then Read Clipboard and Voice.
        desktop::movePointer(menu->x + menu->width / 2, menu->y + 12);
        for (const char* key : {"Down", "Down", "Right"}) desktop::pressKey(QString::fromLatin1(key));
        listed = desktop::waitUntil([&] { return popUpsOf().size() >= 2; }, 10);
        if (listed) break;
        desktop::pressKey(QStringLiteral("Escape"));
        desktop::pressKey(QStringLiteral("Escape"));
        pauseFor(1.0);
    }
    ASSERT_TRUE(listed) << "the Voice submenu stayed empty: " << logTail().toStdString();
    // The submenu opens on its first voice (an American one); the next one
    // is another American voice, where the reading language is British.
    desktop::pressKey(QStringLiteral("Down"));
    desktop::pressKey(QStringLiteral("Return"));
    QString after;
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            after = PrefsStore::loadReadOnly().languages.front().voice;
            return after != before;
        },
        10))
        << "still " << after.toStdString();
}

// Started by a bridge for a Connect client, a first run opens no window.
TEST_F(TheApplication, AFirstRunStartedForAConnectClientOpensNoOnboarding) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    start({"--connect"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    // The overflow check looks a second after the first window's choice (and
    // would stand down while onboarding was open).
    ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("tray: status item visible at look")); }, 30))
        << logTail().toStdString();
    EXPECT_FALSE(window(QStringLiteral("Quorline")));
    EXPECT_FALSE(PrefsStore::loadReadOnly().hasSeenWelcome);
}

// Settings asked for on the command line opens once the terms are agreed;
// closed, it comes back for a link the desktop hands a second launch.
TEST_F(TheApplication, OpensSettingsForTheSwitchAndForASettingsLink) {
    const QString title = QStringLiteral("Quorline Settings");
    desktop::TrayHost tray;  // else the overflow notice would come up
    ASSERT_TRUE(tray.running());
    start({"--settings", "Vocabulary"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    auto settings = desktop::waitForWindow(title, 30);
    ASSERT_TRUE(settings) << "no Settings window: " << logTail().toStdString();
    EXPECT_EQ(desktop::windowPid(*settings), pid());

    // Closed through the window manager (Alt+F4), the window only hides.
    ASSERT_NO_FATAL_FAILURE(closeWithTheWindowManager(*settings));
    EXPECT_EQ(app_.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(Bundle::executableDir() + "/Quorline", {"quorline://settings/Permissions"});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(title)); }, 20))
        << "the link opened no Settings window: " << logTail().toStdString();
}
