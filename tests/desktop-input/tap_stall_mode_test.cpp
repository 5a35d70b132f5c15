// --tap-stall-test on the test bed: while the main thread is blocked for
// three seconds, a key typed into another window still arrives at once, the
// read shortcut is swallowed and fires once afterwards, and the voice key's
// press and release are both handled.
#include <gtest/gtest.h>

#include <QFile>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

TEST(TapStallMode, TheTapsNeverMakeTypingWaitForABlockedMainThread) {
    TempDir home(QStringLiteral("quorline-tap-stall-"));
    const QString out = home.file(QStringLiteral("report.txt"));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_TEST_HOME", home.path());
    const auto r = runQuorline({"--tap-stall-test", "--out", out}, env, 60000);
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("a key typed during the stall arrived after ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "read shortcut during the stall: swallowed, fired 1 time(s) after it");
    EXPECT_EQ(lines[2], "voice key during the stall: 1 press, 1 release");
    EXPECT_EQ(lines[3], "PASS");
    QFile report(out);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(report.readAll()), lines.join('\n'));
}
