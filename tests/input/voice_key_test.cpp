// The voice-key listener's callbacks for sequences of events, driven through
// simulate() as the tap would deliver them.
#include <gtest/gtest.h>

#include <QFile>

#include "core/Log.h"
#include "core/ShortcutCapture.h"
#include "dictation/HotkeyMonitor.h"

namespace {

using T = TapEvent::Type;
constexpr std::uint64_t kOpt = EventFlags::alternate;
constexpr std::uint64_t kCtrl = EventFlags::control;

// For a modifier key, flags holds the modifiers still down after the change. A mouse step has no
// key and passes 0.
struct Step {
    T type;
    std::uint16_t keyCode;
    std::uint64_t flags = 0;
};

// Every callback appends its name; the take is active when `take` says so.
struct Trace {
    QStringList calls;
    bool take = false;
    // The callbacks point back at this Trace, so it must stay in place while events are simulated.
    // take is read at each question, so it may be set after attach().
    void attach(HotkeyMonitor& m) {
        m.onPress = [this] { calls << "press"; };
        m.onRelease = [this] { calls << "release"; };
        m.onCancel = [this] { calls << "cancel"; };
        m.onClick = [this] { calls << "click"; };
        m.onForeignKey = [this] { calls << "foreign"; };
        m.onInput = [this] { calls << "input"; };
        m.isTakeActive = [this] { return take; };
    }
};

// Drops the keys it gets; being registered as the recorder is all that matters here.
struct Recorder : ShortcutCapture::Recipient {
    void receive(const KeyEvent&) override {}
};

}  // namespace

// Each case is a fresh run of events and the exact order of callbacks. Input comes before what the
// event leads to: cancel, foreign or click. Escape ends the hold, so the voice key's later key-up
// gives no release. With neither a hold nor a take, other keys are input only, and their key-ups
// call nothing.
TEST(VoiceKey, CallbacksFollowTheVoiceKeyEscapeOtherKeysAndClicks) {
    const KeyCombo f13{105, KeyCombo::Mods{}, QStringLiteral("F13")};
    // Left and right Ctrl (59 and 62) share one flag bit, so the bit can't tell which is down.
    // With 59 as the voice key, 59 pressed, 62 pressed, 59 released leaves the bit set throughout,
    // and the second 59 event must still count as the release. The same holds for the two option
    // keys, 61 and 58.
    const KeyCombo leftCtrl{59, KeyCombo::Mods{}, QStringLiteral("Left Ctrl")};
    struct Case {
        const char* name;
        KeyCombo voice;
        bool take;
        std::vector<Step> steps;
        QStringList expected;
    } cases[] = {
        {"right option press and release through flag changes",
         KeyCombo::defaultVoice(),
         false,
         {{T::flagsChanged, 61, kOpt}, {T::flagsChanged, 61, 0}},
         {"press", "release"}},
        {"a modifier voice key ignores its key-down and key-up",
         KeyCombo::defaultVoice(),
         false,
         {{T::keyDown, 61}, {T::keyUp, 61}},
         {}},
        {"a plain voice key: down and up", f13, false, {{T::keyDown, 105}, {T::keyUp, 105}}, {"press", "release"}},
        {"a key up without a press gives no release", f13, false, {{T::keyUp, 105}}, {}},
        {"escape with nothing running is only input", f13, false, {{T::keyDown, 53}}, {"input"}},
        {"escape while the key is held cancels",
         f13,
         false,
         {{T::keyDown, 105}, {T::keyDown, 53}, {T::keyUp, 105}},
         {"press", "input", "cancel"}},
        {"escape during a take cancels", f13, true, {{T::keyDown, 53}}, {"input", "cancel"}},
        {"another key during a take is foreign", f13, true, {{T::keyDown, 0}, {T::keyUp, 0}}, {"input", "foreign"}},
        {"another key while held is foreign",
         f13,
         false,
         {{T::keyDown, 105}, {T::keyDown, 0}},
         {"press", "input", "foreign"}},
        {"another key with nothing running is only input", f13, false, {{T::keyDown, 0}}, {"input"}},
        {"a click during a take", f13, true, {{T::leftMouseDown, 0}}, {"input", "click"}},
        {"shift alone and key ups call nothing",
         KeyCombo::defaultVoice(),
         false,
         {{T::flagsChanged, 56, EventFlags::shift}, {T::flagsChanged, 56, 0}, {T::keyUp, 0}},
         {}},
        {"the voice key's release ends it while the other option is still down",
         KeyCombo::defaultVoice(),
         false,
         {{T::flagsChanged, 61, kOpt}, {T::flagsChanged, 58, kOpt}, {T::flagsChanged, 61, kOpt},
          {T::flagsChanged, 58, 0}},
         {"press", "release"}},
        {"left ctrl around right ctrl, left ctrl the voice key",
         leftCtrl,
         false,
         {{T::flagsChanged, 59, kCtrl}, {T::flagsChanged, 62, kCtrl}, {T::flagsChanged, 59, kCtrl},
          {T::flagsChanged, 62, 0}},
         {"press", "release"}},
        {"the twin's press and release alone are no press",
         leftCtrl,
         false,
         {{T::flagsChanged, 62, kCtrl}, {T::flagsChanged, 62, 0}},
         {}},
        {"a twin held around the whole hold",
         leftCtrl,
         false,
         {{T::flagsChanged, 62, kCtrl}, {T::flagsChanged, 59, kCtrl}, {T::flagsChanged, 59, kCtrl},
          {T::flagsChanged, 59, kCtrl}, {T::flagsChanged, 59, kCtrl}, {T::flagsChanged, 62, 0}},
         {"press", "release", "press", "release"}},
    };
    for (const Case& c : cases) {
        // A new monitor for each case, so a key left held by one case can't change the next.
        HotkeyMonitor monitor;
        Trace trace;
        trace.attach(monitor);
        trace.take = c.take;
        // The voice key is supplied through a function; the copy in the capture keeps it valid
        // independently of the case.
        monitor.key = [voice = c.voice] { return voice; };
        for (const Step& s : c.steps) monitor.simulate(s.type, s.keyCode, s.flags);
        EXPECT_EQ(trace.calls, c.expected) << c.name;
    }
}

TEST(VoiceKey, EscapeCancelWritesItsLogLineAndEventTimeIsSetOnlyDuringAnEvent) {
    HotkeyMonitor monitor;
    monitor.key = [] { return KeyCombo{105, KeyCombo::Mods{}, QStringLiteral("F13")}; };
    bool timeDuringPress = false;
    // Samples the time from inside the callback, the only place where this test expects one.
    monitor.onPress = [&] { timeDuringPress = monitor.eventTime().has_value(); };
    monitor.simulate(T::keyDown, 105, 0);
    EXPECT_TRUE(timeDuringPress);
    // The time is cleared once simulate() has returned, so code running outside an event can't
    // take an old time for a current one.
    EXPECT_FALSE(monitor.eventTime().has_value());
    // The key from the step before is still held, which is what makes this Escape a cancel.
    // onCancel and onInput are not set here, so the monitor has to cope with absent callbacks.
    monitor.simulate(T::keyDown, 53, 0);
    EXPECT_FALSE(monitor.held());
    QFile log(Log::url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("hotkey: cancelled with Esc"));
}

// No key is set on this monitor, so 61, right option, acts as its voice key by default.
TEST(VoiceKey, WhileRecordingTheVoiceKeyStartsNothingButAHeldKeyIsStillReleased) {
    HotkeyMonitor monitor;
    Trace trace;
    trace.attach(monitor);
    // Kept alive until end(), so the recording can't finish early for want of a recorder.
    auto recorder = std::make_shared<Recorder>();

    monitor.simulate(T::flagsChanged, 61, kOpt);  // held before recording began
    ShortcutCapture::begin(recorder);
    // Must get through despite the recording: press was already reported, and without its release
    // the owner would believe the key still held.
    monitor.simulate(T::flagsChanged, 61, 0);
    monitor.simulate(T::flagsChanged, 61, kOpt);  // a new press while recording
    ShortcutCapture::end(recorder.get());
    // One pair only: the press made while recording left no trace, and ending the recording didn't
    // report it afterwards.
    EXPECT_EQ(trace.calls, (QStringList{"press", "release"}));
}

TEST(VoiceKey, NotActiveBeforeStartOrAfterStop) {
    HotkeyMonitor monitor;
    EXPECT_FALSE(monitor.isActive());
    // Stopping a monitor that was never started is allowed and leaves it inactive.
    monitor.stop();
    EXPECT_FALSE(monitor.isActive());
}
