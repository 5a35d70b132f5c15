// The read shortcut's decision for each key-down its grab sees, and the
// hand-over to a recording shortcut recorder.
#include <gtest/gtest.h>

#include "core/ShortcutCapture.h"
#include "platform/queues/RunLoop.h"
#include "reading/Hotkey.h"

namespace {

// Leaves the event's type at its default; handleKeyDown() is called directly, so code and flags
// are what the cases vary.
KeyEvent keyDown(std::uint16_t code, std::uint64_t flags) {
    KeyEvent e;
    e.keyCode = code;
    e.flags = flags;
    return e;
}

constexpr std::uint64_t kOpt = EventFlags::alternate, kShift = EventFlags::shift, kCmd = EventFlags::command,
                        kCaps = EventFlags::alphaShift, kCtrl = EventFlags::control;

// Keeps what it is handed, in order, so a test can compare the delivered keys with those pressed.
struct Recorder : ShortcutCapture::Recipient {
    std::vector<KeyEvent> got;
    void receive(const KeyEvent& e) override { got.push_back(e); }
};

}  // namespace

// Caps lock, keypad and fn bits are ignored in the comparison, but option, shift, command and
// control must match exactly: an extra command fails as surely as a missing shift. The return
// value says whether the key is swallowed.
TEST(ReadShortcut, SwallowsExactlyTheCombinationAndFiresOncePerKeyDown) {
    struct Case {
        const char* name;
        KeyEvent event;
        bool swallowed;
    } cases[] = {
        {"option-shift-R", keyDown(15, kOpt | kShift), true},
        {"with caps lock on", keyDown(15, kOpt | kShift | kCaps), true},
        {"with the keypad and fn bits", keyDown(15, kOpt | kShift | EventFlags::numericPad | EventFlags::secondaryFn),
         true},
        {"option-R", keyDown(15, kOpt), false},
        {"shift-R", keyDown(15, kShift), false},
        {"command-option-shift-R", keyDown(15, kCmd | kOpt | kShift), false},
        {"R alone", keyDown(15, 0), false},
        {"option-shift-T", keyDown(17, kOpt | kShift), false},
    };
    Hotkey hotkey;
    int fired = 0;
    hotkey.onFire = [&] { ++fired; };
    for (const Case& c : cases) {
        // The hotkey and its counter are shared by the cases, so the count starts again for each.
        fired = 0;
        EXPECT_EQ(hotkey.handleKeyDown(c.event), c.swallowed) << c.name;
        // onFire runs from the run loop, not inside handleKeyDown(), so the count is only
        // meaningful after a spin. The spin also gives a wrong firing time to show up.
        RunLoop::spin(0.02);
        EXPECT_EQ(fired, c.swallowed ? 1 : 0) << c.name;
    }
}

TEST(ReadShortcut, ASingleKeyMatchesOnlyWithNoModifierHeldAndANewComboTakesEffectAtOnce) {
    Hotkey hotkey;
    hotkey.setCombo(KeyCombo{105, KeyCombo::Mods{}, QStringLiteral("F13")});
    EXPECT_TRUE(hotkey.handleKeyDown(keyDown(105, 0)));
    EXPECT_TRUE(hotkey.handleKeyDown(keyDown(105, kCaps)));
    // With no modifiers in the combo, each single held modifier is already one too many.
    for (std::uint64_t held : {kOpt, kShift, kCmd, kCtrl}) EXPECT_FALSE(hotkey.handleKeyDown(keyDown(105, held)));
    // The default combination stops matching as soon as setCombo() has replaced it.
    EXPECT_FALSE(hotkey.handleKeyDown(keyDown(15, kOpt | kShift)));
}

TEST(ReadShortcut, WhileARecorderRecordsEveryKeyDownGoesToItAndNothingFires) {
    Hotkey hotkey;
    int fired = 0;
    hotkey.onFire = [&] { ++fired; };
    auto recorder = std::make_shared<Recorder>();
    ShortcutCapture::begin(recorder);
    EXPECT_TRUE(hotkey.handleKeyDown(keyDown(15, kOpt | kShift)));
    // Key 0 with no modifiers isn't the shortcut, yet it is swallowed: while recording, the answer
    // no longer depends on the combination.
    EXPECT_TRUE(hotkey.handleKeyDown(keyDown(0, 0)));
    RunLoop::spin(0.05);
    EXPECT_EQ(fired, 0);
    ASSERT_EQ(recorder->got.size(), 2u);
    EXPECT_EQ(recorder->got[0].keyCode, 15);
    EXPECT_EQ(recorder->got[1].keyCode, 0);

    // A recorder that went away without ending: the next delivery ends the
    // recording, and the shortcut works again.
    recorder.reset();
    // Dropping the last owner doesn't end the recording by itself; its state changes only when a
    // key is next delivered.
    EXPECT_TRUE(ShortcutCapture::isRecording());
    // This key is still swallowed although there is no recorder left to receive it.
    EXPECT_TRUE(hotkey.handleKeyDown(keyDown(1, 0)));
    RunLoop::spin(0.05);
    EXPECT_FALSE(ShortcutCapture::isRecording());
    EXPECT_TRUE(hotkey.handleKeyDown(keyDown(15, kOpt | kShift)));
    RunLoop::spin(0.05);
    // Counts the last press only: neither the recorded keys nor the one that ended the recording
    // fired.
    EXPECT_EQ(fired, 1);
}

TEST(ReadShortcut, AHotkeyThatIsGoneFiresNothingFromQueuedWork) {
    int fired = 0;
    {
        // The inner scope destroys the hotkey before the run loop turns, while its firing is still
        // queued. The counter lives outside, so a stray call would be counted.
        Hotkey hotkey;
        hotkey.onFire = [&] { ++fired; };
        EXPECT_TRUE(hotkey.handleKeyDown(keyDown(15, kOpt | kShift)));
    }
    RunLoop::spin(0.05);
    EXPECT_EQ(fired, 0);
}
