// --shortcut-png writes the recorder's eleven states and the Settings row of
// a saved shortcut.
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include "DevModeRun.h"
#include "support/TempDir.h"

TEST(ShortcutPngMode, WritesElevenRecorderStatesAndTheSettingsRow) {
    TempDir home(QStringLiteral("quorline-shortcut-png-home-"));
    TempDir out(QStringLiteral("quorline-shortcut-png-out-"));
    const ModeRun r = runMode({"--shortcut-png", out.path(), "dark"}, home.path());
    ASSERT_EQ(r.status, 0) << r.errors.toStdString();
    const QStringList files = QDir(out.path()).entryList({"*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 12) << files.join(", ").toStdString();
    EXPECT_EQ(files.front(), "01-waiting.png");
    EXPECT_EQ(files.back(), "12-settings-row-k.png");
    const QImage row(out.file("12-settings-row-k.png"));
    EXPECT_GT(row.width(), 800);  // the whole Settings window, not a pop-over
}
