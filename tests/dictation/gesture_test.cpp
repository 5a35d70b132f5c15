// The voice-key gesture machine: the developer command line's self-test as a
// user runs it, its failure form, and the machine's rules over long random
// event streams in both modes.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <random>

#include "dictation/GestureSelfTest.h"
#include "support/ChildProcess.h"

namespace {

// Runs the program as a child process and checks both its exit status and its printed report. The
// 27 is written out here and in the test below, so adding or removing a self-test case means
// changing both.
TEST(GestureSelfTest, CommandLinePassesEveryCase) {
    const auto r = runQuorline({"--gesture-test"});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Counting the passed lines as well as reading the summary makes sure that the two agree.
    EXPECT_EQ(lines.filter(QRegularExpression("^  ok   ")).size(), 27) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("\n\n27 cases pass\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("  ok   loop window: 6s ago \u2014 you have moved on"));
}

TEST(GestureSelfTest, ABrokenCasePrintsWhatDifferedAndFails) {
    // The test changes its own list of cases, by position: index 0 has to stay "hold to dictate"
    // and index 2 "double tap reads", or the expected lines below no longer fit.
    std::vector<GestureCase> cases = GestureSelfTest::cases();
    cases[0].expected.pop_back();             // "hold to dictate" now misses endTakeAndInsert
    cases[2].endState = VoiceKeyState::idle;  // "double tap reads" ends in tapWindow
    QStringList out;
    // The report goes line by line to a callback, so it can be checked here without a child
    // process.
    const int status = GestureSelfTest::run(cases, [&](const QString& l) { out << l; });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(out.contains("  FAIL hold to dictate"));
    EXPECT_TRUE(out.contains("       expected: beginBuffering, armHoldTimer, commitTake"));
    EXPECT_TRUE(out.contains("       got:      beginBuffering, armHoldTimer, commitTake, endTakeAndInsert"));
    EXPECT_TRUE(out.contains("  FAIL double tap reads"));
    // A wrong end state is reported on its own line, apart from a difference in the actions.
    EXPECT_TRUE(out.contains("       end state expected idle, got tapWindow"));
    // A failed case does not stop the run: the other cases are still tried and the total is still
    // 27.
    EXPECT_EQ(out.last(), "2 of 27 cases FAILED");
}

TEST(VoiceKeyMachine, RawValuesRoundTrip) {
    // Walks the actions by number, so cancelTimers has to remain the last one; an action added
    // after it would not be covered.
    for (int i = 0; i <= static_cast<int>(VoiceKeyAction::cancelTimers); ++i)
        EXPECT_EQ(voiceKeyAction(rawValue(static_cast<VoiceKeyAction>(i))), static_cast<VoiceKeyAction>(i));
    EXPECT_EQ(rawValue(VoiceKeyState::consumingRelease), "consumingRelease");
    EXPECT_EQ(voiceKeyEvent("tapWindowElapsed"), VoiceKeyEvent::tapWindowElapsed);
    // Names are matched with their case: "Idle" is not a state.
    EXPECT_FALSE(voiceKeyState("Idle"));
}

// Long random streams: taps stay in their range for each state, the separate
// mode never enters the states it has no use for, and every take committed is
// ended, cancelled or discarded exactly once.
TEST(VoiceKeyMachine, RandomStreamsKeepTheInvariants) {
    // A fixed seed makes each run use the same events, so a failure can be repeated.
    std::mt19937 rng(22);
    using S = VoiceKeyState;
    using A = VoiceKeyAction;
    // The two low bits of mode are the two settings, so 0 to 3 covers each combination: 1 is
    // separate shortcuts alone, 2 is toggle mode alone, 3 is both.
    for (int mode = 0; mode < 4; ++mode) {
        VoiceKeyMachine m;
        m.separateShortcuts = mode & 1;
        m.toggleMode = mode & 2;
        // Kept across the whole stream of a mode, so a buffer or take left open shows up at a
        // later step.
        int openTakes = 0, buffering = 0;
        for (int step = 0; step < 20000; ++step) {
            const auto event = static_cast<VoiceKeyEvent>(rng() % 5);
            // handle changes the machine in place, so the state before the event has to be copied
            // first.
            const VoiceKeyMachine before = m;
            const auto actions = m.handle(event);
            // No actions normally means that the event did not apply, and then the machine must be
            // unchanged. The four pairs left out are those where a step without any action is
            // allowed to change it.
            if (actions.empty() && !(before.state == S::tapWindow && event == VoiceKeyEvent::tapWindowElapsed) &&
                !(before.state == S::consumingRelease && event == VoiceKeyEvent::release) &&
                !(before.state == S::pressedPending && event == VoiceKeyEvent::holdElapsed) &&
                !(before.state == S::readPressed && event == VoiceKeyEvent::escape)) {
                ASSERT_EQ(m, before) << "an event that does not apply changed the machine";
            }
            for (A a : actions) {
                if (a == A::beginBuffering) ++buffering;
                if (a == A::discardBuffer) --buffering;
                if (a == A::commitTake) {  // the buffer becomes the take
                    --buffering;
                    ++openTakes;
                }
                // A take has three ways to end. Each lowers the count by one, so ending one take
                // twice would bring it to -1 and fail the check below.
                if (a == A::endTakeAndInsert || a == A::cancelTake || a == A::discardTake) --openTakes;
            }
            ASSERT_GE(openTakes, 0);
            // A second take or buffer may not start while one is still open.
            ASSERT_LE(openTakes, 1);
            ASSERT_GE(buffering, 0);
            ASSERT_LE(buffering, 1);
            switch (m.state) {
            case S::idle:
            case S::takeHold:
            case S::takeToggle:
            case S::consumingRelease: ASSERT_EQ(m.taps, 0) << rawValue(m.state).toStdString(); break;
            case S::readPressed: ASSERT_EQ(m.taps, 1); break;
            case S::tapWindow: ASSERT_TRUE(m.taps == 1 || m.taps == 2); break;
            case S::pressedPending:
                // With one shared key, a press that follows a single tap belongs to readPressed,
                // so 1 is not allowed here; with separate shortcuts it is.
                if (m.separateShortcuts) {
                    ASSERT_TRUE(m.taps >= 0 && m.taps <= 2);
                } else {
                    ASSERT_TRUE(m.taps == 0 || m.taps == 2);
                }
                break;
            }
            if (m.separateShortcuts) {
                ASSERT_TRUE(m.state != S::readPressed && m.state != S::takeToggle);
            }
            // In these two states nothing may be recording. Both counts were just shown not to be
            // negative, so a sum of 0 means that both are 0.
            if (m.state == S::idle || m.state == S::tapWindow) {
                ASSERT_EQ(openTakes + buffering, 0);
            }
        }
    }
}

// Pairs of state and event where the event has no meaning: handle must return no actions and leave
// state, settings and taps as they were.
TEST(VoiceKeyMachine, FurtherEdgesChangeNothing) {
    struct Case {
        VoiceKeyMachine machine;
        VoiceKeyEvent event;
    } cases[] = {
        {VoiceKeyMachine(VoiceKeyState::tapWindow, false, false, 1), VoiceKeyEvent::holdElapsed},
        {VoiceKeyMachine(VoiceKeyState::idle), VoiceKeyEvent::holdElapsed},
        {VoiceKeyMachine(VoiceKeyState::pressedPending, false, false, 2), VoiceKeyEvent::tapWindowElapsed},
        {VoiceKeyMachine(VoiceKeyState::takeHold), VoiceKeyEvent::press},
        {VoiceKeyMachine(VoiceKeyState::takeToggle, false, true), VoiceKeyEvent::press},
        {VoiceKeyMachine(VoiceKeyState::readPressed, false, true, 1), VoiceKeyEvent::release},
        {VoiceKeyMachine(VoiceKeyState::consumingRelease), VoiceKeyEvent::escape},
    };
    for (auto& c : cases) {
        // Works on a copy, so that c.machine remains as the value to compare with.
        VoiceKeyMachine m = c.machine;
        EXPECT_TRUE(m.handle(c.event).empty()) << rawValue(c.machine.state).toStdString();
        EXPECT_EQ(m, c.machine) << rawValue(c.machine.state).toStdString();
    }
}

}  // namespace
