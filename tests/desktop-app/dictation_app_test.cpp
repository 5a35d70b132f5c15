// Dictation in the running application: the voice key held with XTest over
// a field of another program, with a second program's window open behind it.
#include <QFile>
#include <functional>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

// A take started with Right Alt held and cancelled with Esc (the window
// manager's Alt+Esc chord too), until the application logged the cancel;
// `meanwhile` runs while the take is under way.
void cancelATakeWithEsc(const std::function<void()>& meanwhile = {}) {
    const qint64 logFrom = QFile(Log::url()).size();
    const auto logged = [&](const QString& line) {
        QFile f(Log::url());
        return f.open(QIODevice::ReadOnly) && f.seek(logFrom) && QString::fromUtf8(f.readAll()).contains(line);
    };
    desktop::keyDown(QStringLiteral("Alt_R"));
    ASSERT_TRUE(desktop::waitUntil([&] { return logged(QStringLiteral("halo: ordered front")); }, 10))
        << logTail().toStdString();
    pauseFor(0.5);
    if (meanwhile) meanwhile();
    desktop::pressKey(QStringLiteral("Escape"));
    desktop::keyUp(QStringLiteral("Alt_R"));
    ASSERT_TRUE(desktop::waitUntil([&] { return logged(QStringLiteral("dictation: cancelled")); }, 10));
}

bool loggedSince(qint64 from, const QString& text) {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) && f.seek(from) && QString::fromUtf8(f.readAll()).contains(text);
}

// Alt+Tab at a hand's pace, until `window` is the active one. The window
// manager ends its cycle when it sees Alt go up, which it watches for only
// once it holds the keyboard: an Alt let go before that (on a busy machine)
// leaves the cycle open, and Alt is tapped again; a switch that still did not
// happen is tried again, as a user would.
void switchWithAltTabTo(HelperWindow& window) {
    const auto there = [&] { return desktop::activeWindowPid() == window.pid(); };
    for (int tries = 0; tries < 4 && !there(); ++tries) {
        desktop::keyDown(QStringLiteral("Alt_L"));
        desktop::tapKey(QStringLiteral("Tab"), 1, 60, 0);
        desktop::keyUp(QStringLiteral("Alt_L"));
        if (desktop::waitUntil(there, 3)) break;
        desktop::tapKey(QStringLiteral("Alt_L"), 1, 60, 0);
        desktop::waitUntil(there, 3);
    }
    ASSERT_TRUE(there()) << "Alt+Tab did not reach the window: "
                         << desktop::windowTitle(desktop::activeWindow().value_or(0)).toStdString();
}

// A click into the window, until it is the active one. The window may be
// active already (the window manager's Alt+Esc focused it), so a click made
// without Alt held is waited for where it lands: the window manager has
// acted on it by then. With Alt held it keeps the click for itself.
void clickInto(HelperWindow& window, bool altHeld = false) {
    const auto there = desktop::windowGeometry(*window.window());
    ASSERT_TRUE(there);
    window.drainLines();
    desktop::click(there->x + there->width / 2, there->y + there->height / 2);
    if (!altHeld) {
        ASSERT_TRUE(window.waitForLine(QStringLiteral("click"))) << "the click did not reach the window";
    }
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == window.pid(); }, 10))
        << "the click did not make the window the active one";
}

// The window manager's Alt+Esc may lower `window` a moment as the cancel
// comes (later on a busy machine): the focus comes back to it.
void expectTheFocusBackIn(HelperWindow& window) {
    desktop::waitUntil([&] { return desktop::activeWindowPid() != window.pid(); }, 3);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == window.pid(); }, 10))
        << "the focus went to " << desktop::windowTitle(desktop::activeWindow().value_or(0)).toStdString() << "\n"
        << logTail().toStdString();
}

// The second of looking after Esc passes with the focus in `window`.
void expectTheFocusStaysIn(HelperWindow& window) {
    EXPECT_FALSE(desktop::waitUntil([&] { return desktop::activeWindowPid() != window.pid(); }, 2))
        << "the focus was pulled to " << desktop::windowTitle(desktop::activeWindow().value_or(0)).toStdString() << "\n"
        << logTail().toStdString();
}

}  // namespace

// A user who switches windows right after Esc cancelled a take stays where
// they went, also while the window manager's Alt+Esc moved the focus.
TEST_F(TheApplication, AWindowChosenRightAfterEscKeepsTheFocus) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(60));
    ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("hotkey: event tap active")); }, 20))
        << logTail().toStdString();
    HelperWindow other({"--title", "Other Window", "--line-edit", "elsewhere"});
    ASSERT_TRUE(other.window());
    HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
    ASSERT_TRUE(target.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));

    ASSERT_NO_FATAL_FAILURE(cancelATakeWithEsc());
    // Switched as a user switches: a click on the other window.
    ASSERT_NO_FATAL_FAILURE(clickInto(other));
    expectTheFocusStaysIn(other);
}

// A user who moved to another window during the take and cancels it there
// with Esc stays in that window: the focus is not pulled back to the window
// the take began in.
TEST_F(TheApplication, EscInAWindowChosenDuringTheTakeKeepsTheFocusThere) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(60));
    ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("hotkey: event tap active")); }, 20))
        << logTail().toStdString();
    HelperWindow other({"--title", "Other Window", "--line-edit", "elsewhere"});
    ASSERT_TRUE(other.window());
    HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
    ASSERT_TRUE(target.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));

    // Moved to the other window during the take, and cancelled there. The
    // window manager's Alt+Esc chord lowers it a moment; it is given back,
    // not to the window the take began in.
    ASSERT_NO_FATAL_FAILURE(cancelATakeWithEsc([&] { clickInto(other, /*altHeld=*/true); }));
    ASSERT_NO_FATAL_FAILURE(expectTheFocusBackIn(other));
    expectTheFocusStaysIn(other);
}

// In toggle mode the take runs with the voice key up: a user who switches
// windows with the keyboard during it (Alt+Tab) and cancels it there with Esc
// stays in the window they switched to.
TEST_F(TheApplication, EscInAWindowSwitchedToWithTheKeyboardDuringAToggleTakeKeepsTheFocusThere) {
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.separateShortcuts = false;
    prefs.toggleDictation = true;
    PrefsStore::save(prefs);
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(60));
    ASSERT_NO_FATAL_FAILURE(waitForTheShortcutGrab());
    // The icon in the tray first: its window coming up during the Alt+Tab
    // has kept the window manager from switching.
    std::optional<desktop::MappedWindow> icon;
    ASSERT_NO_FATAL_FAILURE(findTrayIcon(&icon));
    HelperWindow other({"--title", "Other Window", "--line-edit", "elsewhere"});
    ASSERT_TRUE(other.window());
    HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
    ASSERT_TRUE(target.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));

    const qint64 logFrom = QFile(Log::url()).size();
    desktop::keyDown(QStringLiteral("Alt_R"));
    ASSERT_TRUE(desktop::waitUntil([&] { return loggedSince(logFrom, QStringLiteral("dictation: take started")); }, 10))
        << logTail().toStdString();
    desktop::keyUp(QStringLiteral("Alt_R"));
    // The halo taken on by the window manager first, as a user sees it come
    // up before switching: a window it takes on during the Alt+Tab ends the cycle.
    const auto haloManaged = [&] {
        const auto managed = desktop::windowsOf(pid());
        // The halo is a band along the whole bottom of the screen.
        for (const auto& w : desktop::mappedWindowsOf(pid()))
            if (!w.embedded && std::find(managed.begin(), managed.end(), w.id) != managed.end() &&
                w.geometry.width >= 1000 && w.geometry.height < 200)
                return true;
        return false;
    };
    ASSERT_TRUE(desktop::waitUntil(haloManaged, 10)) << "the window manager did not take the halo on";
    ASSERT_NO_FATAL_FAILURE(switchWithAltTabTo(other));
    desktop::pressKey(QStringLiteral("Escape"));
    ASSERT_TRUE(desktop::waitUntil([&] { return loggedSince(logFrom, QStringLiteral("dictation: cancelled")); }, 10))
        << logTail().toStdString();
    expectTheFocusStaysIn(other);
}

// Esc cancels the take and the focus stays in the field the user dictates
// into, so the next take lands there and not in the window behind.
TEST_F(TheApplication, EscDuringATakeLeavesTheFocusInTheFieldAndTheNextTakeLandsThere) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << logTail().toStdString();
    ASSERT_NO_FATAL_FAILURE(closeWithTheWindowManager(*onboarding));
    ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("hotkey: event tap active")); }, 20))
        << logTail().toStdString();

    HelperWindow behind({"--title", "Behind", "--line-edit", "behind"});
    ASSERT_TRUE(behind.window());
    HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
    ASSERT_TRUE(target.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));

    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_NO_FATAL_FAILURE(cancelATakeWithEsc());
        // The halo fades out; the focus must not move when it goes.
        const auto halo = [&] {
            for (const auto& w : desktop::mappedWindowsOf(pid()))
                if (!w.embedded && w.geometry.width > 0 && desktop::windowTitle(w.id) != QStringLiteral("Quorline"))
                    return true;
            return false;
        };
        desktop::waitUntil([&] { return !halo(); }, 5);
        ASSERT_NO_FATAL_FAILURE(expectTheFocusBackIn(target));
    }

    dictateTheRecordingInto(target);
}
