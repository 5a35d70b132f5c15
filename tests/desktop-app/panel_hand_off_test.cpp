// The reading panel and Home as a user meets them in the running application:
// a reading takes the keys (Space, Esc) from the program the text came from
// and gives them back once it is put away or ends, then steps behind that
// program's window; Esc still puts a finished reader away; its close control
// stops it; Home follows a change of the update indicator, moves with a drag
// on its background and closes with its close control.
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

// Screenshots go beside the test home.
QString shot(const char* name) { return readingtest::homeRoot() + "/../ql-app-" + QString::fromLatin1(name) + ".png"; }

// Where `window` lies in the stack, counted from the bottom; -1 when absent.
int stackPlace(desktop::WindowId window) {
    const auto order = desktop::stackingOrder();
    const auto at = std::find(order.begin(), order.end(), window);
    return at == order.end() ? -1 : int(at - order.begin());
}

}  // namespace

class PanelHandOff : public TheApplication {
protected:
    // Started past onboarding, with the terms agreed and launch finished.
    void startReady() {
        ASSERT_NO_FATAL_FAILURE(startPastOnboarding(30));
        ASSERT_NO_FATAL_FAILURE(waitForTheShortcutGrab());
    }

    // Home opened with a left click on the tray icon.
    void openHomeFromTheTray() {
        std::optional<desktop::MappedWindow> icon;
        ASSERT_NO_FATAL_FAILURE(findTrayIcon(&icon));
        const int x = icon->geometry.x + icon->geometry.width / 2, y = icon->geometry.y + icon->geometry.height / 2;
        // The first click can go to the tray host while it takes the pointer in.
        for (int tries = 0; tries < 5 && !home(); ++tries) {
            desktop::click(x, y, 1);
            desktop::waitUntil([&] { return bool(home()); }, 10);
        }
        ASSERT_TRUE(home()) << "no Home: " << titles();
    }

    // Home: the application's 360-wide card (the fake update's alert shares its title).
    std::optional<desktop::WindowId> home() const {
        for (auto w : desktop::windowsOf(pid()))
            if (desktop::windowTitle(w) == QLatin1String("Quorline"))
                if (const auto g = desktop::windowGeometry(w); g && std::abs(g->width - 360) <= 2) return w;
        return std::nullopt;
    }
};

TEST_F(PanelHandOff, AReadingTakesTheKeysAndGivesThemBackWhenItEndsOrIsPutAway) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    ASSERT_NO_FATAL_FAILURE(startReady());

    // The read shortcut pressed in `source`: the reader comes up with the keys.
    std::optional<desktop::WindowId> panel;
    const auto readFrom = [&](HelperWindow& source) {
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
        desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
        ASSERT_TRUE(desktop::waitUntil([&] { return bool(panel = window(QStringLiteral("Reading"))); }, 20))
            << "no reading panel: " << logTail().toStdString();
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == panel; }, 10))
            << "the reader did not take the keys";
    };

    // Space pauses and Esc stops and puts the reader away, with no click.
    HelperWindow first(
        {"--title", "Reading Source", "--text-edit", kParagraph, "--select", "0", QString::number(kParagraph.size())});
    ASSERT_TRUE(first.window());
    ASSERT_NO_FATAL_FAILURE(readFrom(first));
    ASSERT_TRUE(waitForNamed(pid(), QStringLiteral("Pause"), 120)) << "it never played: " << logTail().toStdString();
    desktop::pressKey(QStringLiteral("space"));
    EXPECT_TRUE(waitForNamed(pid(), QStringLiteral("Play"), 10)) << "Space did not pause";
    desktop::pressKey(QStringLiteral("Escape"));
    EXPECT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Reading")); }, 10)) << "Esc left the reader up";
    EXPECT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == first.pid(); }, 10))
        << "the keys did not go back to the source";
    expectTypingReaches(first, kParagraph);

    // A reading left to its end gives the keys back: the next keys typed reach the source.
    const QString text = QStringLiteral("A short line to read.");
    HelperWindow source(
        {"--title", "Second Source", "--text-edit", text, "--select", "0", QString::number(text.size())});
    ASSERT_TRUE(source.window());
    const qint64 audioBefore = desktop::audioOutputBytes();
    ASSERT_NO_FATAL_FAILURE(readFrom(source));
    ASSERT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120))
        << "nothing was played: " << logTail().toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 60))
        << "the keys did not come back when the reading ended: " << logTail().toStdString();
    expectTypingReaches(source, text);
    // The finished reader stays up, behind the source; Esc puts it away.
    EXPECT_TRUE(desktop::waitUntil(
        [&] { return stackPlace(*panel) >= 0 && stackPlace(*panel) < stackPlace(*source.window()); }, 10))
        << "the finished reader stayed in front";
    desktop::screenshot().save(shot("reader-behind-source"));
    desktop::pressKey(QStringLiteral("Escape"));
    EXPECT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Reading")); }, 10))
        << "Esc left the finished reader up";
    EXPECT_EQ(desktop::activeWindowPid(), source.pid());

    // A new reading comes to the front again; its close control stops it as Escape does.
    HelperWindow again(
        {"--title", "Third Source", "--text-edit", kParagraph, "--select", "0", QString::number(kParagraph.size())});
    ASSERT_NO_FATAL_FAILURE(readFrom(again));
    ASSERT_TRUE(desktop::waitUntil([&] { return stackPlace(*panel) > stackPlace(*again.window()); }, 20))
        << "a new reading did not bring the panel to the front";
    const auto close = waitForNamed(pid(), QStringLiteral("Close"), 20);
    ASSERT_TRUE(close) << "the reader has no close control";
    clickAt(close->frame);
    EXPECT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Reading")); }, 10))
        << "the close control left the reader up";

    // Home, opened now, knows that the speech engine runs.
    ASSERT_NO_FATAL_FAILURE(openHomeFromTheTray());
    EXPECT_TRUE(waitForNamed(pid(), QStringLiteral("Speech engine running; dictation loads on first use"), 10))
        << "Home does not say that the speech engine runs";
}

TEST_F(PanelHandOff, HomeFollowsTheUpdateIndicatorMovesAndCloses) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    environment_.insert(QStringLiteral("QUORLINE_FAKE_UPDATE"), QStringLiteral("9.9.9"));
    ASSERT_NO_FATAL_FAILURE(startReady());
    ASSERT_NO_FATAL_FAILURE(openHomeFromTheTray());
    const auto card = home();
    const QString updateRow = QStringLiteral("Update available: Quorline 9.9.9");
    ASSERT_TRUE(waitForNamed(pid(), updateRow, 20)) << "Home shows no update row";
    const auto withRow = desktop::windowGeometry(*card);
    ASSERT_TRUE(withRow);
    desktop::screenshot(*card).save(shot("home-with-update"));

    // Skipping the version in the update's alert clears the indicator: Home drops the row and shrinks.
    const auto skip = waitForNamed(pid(), QStringLiteral("Skip This Version"), 30);
    ASSERT_TRUE(skip) << "the fake update's alert did not open: " << logTail().toStdString();
    clickAt(skip->frame);
    EXPECT_TRUE(
        desktop::waitUntil([&] { return !findNamed(pid(), [&](const QString& n) { return n == updateRow; }); }, 10))
        << "Home kept the update row";
    // Shorter by the row and its spacing, no more: a card squeezed below its
    // content would overlap its rows.
    std::optional<desktop::Geometry> fitted;
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            fitted = desktop::windowGeometry(*card);
            return fitted && fitted->height <= withRow->height - 20;
        },
        10))
        << "Home was not fitted to its content again";
    ASSERT_TRUE(fitted);
    EXPECT_GE(fitted->height, withRow->height - 70) << "Home was squeezed below its content";
    desktop::screenshot(*card).save(shot("home-after-skip"));

    // A drag on the card's background moves it.
    desktop::activate(*card);
    const auto before = desktop::windowGeometry(*card);
    ASSERT_TRUE(desktop::dragWhileSpinning(before->x + 180, before->y + 14, before->x + 280, before->y + 74, 16));
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            const auto g = desktop::windowGeometry(*card);
            return g && std::abs(g->x - (before->x + 100)) <= 3 && std::abs(g->y - (before->y + 60)) <= 3;
        },
        5))
        << "Home did not follow the drag";

    // Its close control closes it; the application keeps running.
    const auto close = waitForNamed(pid(), QStringLiteral("Close"), 20);
    ASSERT_TRUE(close) << "Home has no close control";
    clickAt(close->frame);
    EXPECT_TRUE(desktop::waitUntil([&] { return !home(); }, 10)) << "the close control left Home up";
    EXPECT_EQ(app_.state(), QProcess::Running);
}
