// --live-sim on the test bed: a real take typed live into the fixture editor
// reaches its match verdict with the user's clipboard untouched; Esc during
// the take leaves the field empty.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include "desktop-dictation/TakeHelpers.h"
#include "platform/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

// A recording of seven seconds: long enough for live words on a loaded machine.
QStringList runLiveSim(const TempDir& home, const QStringList& options, int* status) {
    const QString out = home.file(QStringLiteral("report.txt"));
    QFile::remove(out);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_TEST_HOME", home.path());
    const auto r = runQuorline(QStringList{"--live-sim", speech("0870"), "--out", out} + options, env, 180000);
    *status = r.status;
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return {r.err};
    return QString::fromUtf8(f.readAll()).split('\n');
}

}  // namespace

TEST(DesktopLiveSim, ATakeTypedLiveMatchesTheDecodedTextAndLeavesTheClipboardAlone) {
    TempDir home(QStringLiteral("quorline-live-sim-"));
    QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
    RunLoop::spin(0.2);
    int status = -1;
    const QStringList lines = runLiveSim(home, {}, &status);
    EXPECT_EQ(status, 0) << lines.join('\n').toStdString();
    ASSERT_GE(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "models: en en, ko missing");
    EXPECT_TRUE(lines.contains("target: quorline-fixture-editor, field before: \"\""))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "MATCH") << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("before release: ")) << lines.join('\n').toStdString();
    EXPECT_NE(lines[lines.size() - 2], "before release: 0 chars typed live");
    EXPECT_FALSE(lines.contains("clipboard: the full text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("what the user copied"));
}

TEST(DesktopLiveSim, EscapeDuringTheTakeLeavesTheFieldEmpty) {
    TempDir home(QStringLiteral("quorline-live-sim-"));
    int status = -1;
    const QStringList lines = runLiveSim(home, {"--esc-at", "2.0"}, &status);
    EXPECT_EQ(status, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("user presses Esc")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "PASS — cancelled, field empty") << lines.join('\n').toStdString();
}
