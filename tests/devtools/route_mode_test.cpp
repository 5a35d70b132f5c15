// --route-test passes its 36 cases against the real router and planner: the
// 17 routing cases, the 14 planning cases, the read-as case and the 4
// held-voice cases, each an "  ok   " line, then "36 cases pass".
#include <gtest/gtest.h>

#include "DevModeRun.h"
#include "support/TempDir.h"

TEST(RouteMode, AllThirtySixCasesPass) {
    TempDir home(QStringLiteral("quorline-route-"));
    const ModeRun r = runMode({"--route-test"}, home.path());
    const std::string out = r.lines.join('\n').toStdString();
    EXPECT_EQ(r.status, 0) << out;
    ASSERT_EQ(r.lines.size(), 38) << out;
    for (int i = 0; i < 36; ++i) EXPECT_TRUE(r.lines[i].startsWith("  ok   ")) << r.lines[i].toStdString();
    EXPECT_EQ(r.lines[0], "  ok   English only");
    EXPECT_EQ(r.lines[16], "  ok   three scripts, all declared");
    EXPECT_EQ(r.lines[30], "  ok   en+ja+zh: one romanised language per sentence; the other switches");
    EXPECT_EQ(r.lines[31], "  ok   read as English: the English name stays in the English voice");
    EXPECT_EQ(r.lines[35], "  ok   held: short Japanese with a long English name takes the Japanese style");
    EXPECT_EQ(r.lines[36], "");
    EXPECT_EQ(r.lines[37], "36 cases pass");
}
