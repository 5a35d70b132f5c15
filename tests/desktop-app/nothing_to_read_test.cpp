// The read shortcut pressed with nothing selected and nothing on the
// clipboard: a notice says so near the bottom of the screen, without taking
// the keyboard from the program in front, and goes away by itself.
#include <QDir>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

TEST_F(TheApplication, TheReadShortcutWithNothingSelectedSaysSo) {
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("hotkey: event tap active")); }, 20))
        << logTail().toStdString();

    HelperWindow editor({"--title", "Empty Editor", "--text-edit", ""});
    ASSERT_TRUE(editor.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == editor.pid(); }, 10));
    desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});

    std::optional<desktop::WindowId> notice;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(notice = window(QStringLiteral("Quorline Notice"))); }, 10))
        << "no notice: " << titles() << "; " << logTail().toStdString();
    EXPECT_FALSE(window(QStringLiteral("Reading"))) << "a reading started with nothing to read";
    EXPECT_EQ(desktop::activeWindowPid(), editor.pid()) << "the notice took the keyboard";
    // Painted: text on the card, more than one colour.
    QImage look;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            look = desktop::screenshot(notice);
            return !look.isNull() && look.width() > 200 &&
                   desktop::countColour(look, look.pixelColor(look.width() / 2, 2)) < look.width() * look.height();
        },
        10));
    look.save(QDir::tempPath() + "/ql-app-nothing-to-read.png");
    // It goes by itself.
    EXPECT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Quorline Notice")); }, 15));
}
