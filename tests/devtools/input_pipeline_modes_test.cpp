// The input pipeline's developer modes run as a developer runs them: the live
// edit plan over random edits and the live-typing switch's migration, scripted
// voice-key gestures through the real controller, and the recorder across
// two input changes on SDL's disk input.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>

#include "DevModeRun.h"
#include "support/TempDir.h"

TEST(LivePlanTestMode, RandomEditsAndTheSwitchMigrationAllHold) {
    TempDir home(QStringLiteral("quorline-live-plan-"));
    const ModeRun r = runMode({"--live-plan-test"}, home.path());
    EXPECT_EQ(r.status, 0) << r.lines.join('\n').toStdString();
    ASSERT_EQ(r.lines.size(), 4) << r.lines.join('\n').toStdString();
    // The one wrong syllable and the added comma cost one delete and one insert.
    EXPECT_EQ(r.lines[0],
              QStringLiteral("sample: ⌫38 +\"자랑 통화해서 보일러 수리 일정 잡고, 견적서 받으면 바로 보내주세요.\""));
    EXPECT_EQ(r.lines[1], "20000 random edits: 0 failures");
    EXPECT_EQ(r.lines[2], "migration: 5 cases → ok");
    EXPECT_EQ(r.lines[3], "toggle: new install false, old config false, turned off stays true, round trip false → ok");
}

TEST(GestureSimMode, ScriptedTapsGoThroughTheRealGestureMachine) {
    TempDir home(QStringLiteral("quorline-gesture-sim-"));
    struct Case {
        QStringList args;
        int status;
        QString outcome;  // the last line
    };
    const std::vector<Case> cases = {
        {{"--gesture-sim"}, 0, "outcome: READ"},  // double-tap by default
        {{"--gesture-sim", "double-tap"}, 0, "outcome: READ"},
        {{"--gesture-sim", "slow-double"}, 0, "outcome: nothing happened"},
        {{"--gesture-sim", "triple-tap"}, 0, "outcome: READ → REDO"},
        {{"--gesture-sim", "wobble"}, 2, "unknown script"},
    };
    for (const Case& c : cases) {
        const ModeRun r = runMode(c.args, home.path());
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        ASSERT_FALSE(r.lines.isEmpty());
        EXPECT_EQ(r.lines.last(), c.outcome) << r.lines.join('\n').toStdString();
        if (c.status == 0) {
            EXPECT_TRUE(r.lines.first().startsWith("script: "));
        }
    }
}

TEST(MicRestartTestMode, AudioKeepsFlowingAcrossBothRestartsOfTheDiskInput) {
    TempDir home(QStringLiteral("quorline-mic-restart-"));
    // Six seconds of a tone at the disk device's 48 kHz, mono float.
    const QString in = home.file(QStringLiteral("in.raw"));
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 48000 * 6; ++i) {
        const float v = 0.3f * float(std::sin(2 * M_PI * 440 * i / 48000.0));
        f.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
    f.close();
    const QStringList disk{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + home.file(QStringLiteral("out.raw"))};
    const ModeRun r = runMode({"--mic-restart-test"}, home.path(), disk + QStringList{"SDL_DISKAUDIOFILEIN=" + in});
    EXPECT_EQ(r.status, 0) << r.lines.join('\n').toStdString() << r.errors.toStdString();
    ASSERT_EQ(r.lines.size(), 2) << r.lines.join('\n').toStdString();
    EXPECT_TRUE(r.lines[0].startsWith("before change: ")) << r.lines[0].toStdString();
    EXPECT_EQ(r.lines[1], "PASS: audio kept flowing across both restarts");

    // Without an input the recorder cannot start, and says so.
    const ModeRun none = runMode({"--mic-restart-test"}, home.path(),
                                 disk + QStringList{"SDL_DISKAUDIOFILEIN=" + home.file(QStringLiteral("absent.raw"))});
    EXPECT_EQ(none.status, 1);
    ASSERT_FALSE(none.lines.isEmpty());
    EXPECT_TRUE(none.lines.last().startsWith("FAIL: ")) << none.lines.join('\n').toStdString();
}
