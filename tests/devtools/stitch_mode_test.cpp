// --stitch-test runs the stitcher's sixteen checks on synthetic runs and ends
// "stitcher ok" with status 0.
#include <gtest/gtest.h>

#include "DevModeRun.h"
#include "support/TempDir.h"

TEST(StitchMode, SixteenChecksPassAndItSaysStitcherOk) {
    TempDir home(QStringLiteral("quorline-stitch-"));
    const ModeRun r = runMode({"--stitch-test"}, home.path());
    EXPECT_EQ(r.status, 0) << r.lines.join('\n').toStdString();
    ASSERT_EQ(r.lines.size(), 18) << r.lines.join('\n').toStdString();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(r.lines[i].startsWith("  ok   ")) << r.lines[i].toStdString();
    EXPECT_EQ(r.lines[3], "  ok   word 0 at 0.00s");
    EXPECT_EQ(r.lines[7], "  ok   word 4 at 3.21s");
    EXPECT_EQ(r.lines[16], "");
    EXPECT_EQ(r.lines[17], "stitcher ok");
}
