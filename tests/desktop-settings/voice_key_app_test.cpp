// The voice key recorded the way a user records it in the running
// application: Settings → Dictation, a click on the voice-key field, the
// right-hand modifier pressed with XTest by its own keycode. The field names
// the key pressed, no take starts while the recorder listens, and a take held
// on the recorded key afterwards ends when it goes up.
#include <QFile>
#include <QRegularExpression>

#include "desktop-app/app_fixture.h"

// Last: Xlib's macros would rename the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

using namespace apptest;

namespace {

Display* display() {
    static Display* dpy = XOpenDisplay(nullptr);
    return dpy;
}

void keycode(unsigned code, bool down) {
    XTestFakeKeyEvent(display(), code, down ? True : False, 0);
    XFlush(display());
}

}  // namespace

TEST_F(TheApplication, RightModifiersRecordedInSettingsAreThemselvesAndATakeOnThemEndsOnRelease) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    start({"--settings", "dictation"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    ASSERT_TRUE(desktop::waitForWindow(QStringLiteral("Quorline Settings"), 30)) << titles();
    ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("hotkey: event tap active")); }, 20))
        << logTail().toStdString();

    struct Key {
        unsigned keycode;
        const char* label;
    };
    // The bed's evdev keycodes for Right Ctrl, Right Super and Right Alt.
    const Key keys[] = {{105, "Right Ctrl"}, {134, "Right Super"}, {108, "Right Alt"}};
    QString field = QStringLiteral("Right Alt");
    // The recorder's pop-over: a small window of ours beside Settings.
    const auto popoverShown = [&] {
        for (const auto& w : desktop::mappedWindowsOf(pid()))
            if (!w.embedded && desktop::windowTitle(w.id) != QStringLiteral("Quorline Settings") &&
                w.geometry.width > 200 && w.geometry.width < 400 && w.geometry.height < 300)
                return true;
        return false;
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.label);
        const qint64 logFrom = QFile(Log::url()).size();
        // How often `line` was logged since this key's turn began.
        const auto logged = [&](const QString& line) -> qsizetype {
            QFile f(Log::url());
            if (!f.open(QIODevice::ReadOnly) || !f.seek(logFrom)) return 0;
            return QString::fromUtf8(f.readAll()).count(line);
        };
        const auto button = waitForNamed(pid(), field);
        ASSERT_TRUE(button) << "no voice-key field named " << field.toStdString();
        clickAt(button->frame);
        ASSERT_TRUE(desktop::waitUntil(popoverShown, 10)) << "the recorder did not open";

        // Pressed as a hand presses it: down for a moment, then up.
        keycode(key.keycode, true);
        pauseFor(0.5);
        keycode(key.keycode, false);
        const QString label = QString::fromLatin1(key.label);
        EXPECT_TRUE(waitForNamed(pid(), label, 10)) << "the field does not show " << key.label;
        // The pop-over closes on its own once saved.
        EXPECT_TRUE(desktop::waitUntil([&] { return !popoverShown(); }, 10)) << "the recorder stayed open";
        EXPECT_EQ(logged(QStringLiteral("dictation: take started")), 0) << "a press in the recorder started a take";
        field = label;

        keycode(key.keycode, true);
        EXPECT_TRUE(desktop::waitUntil([&] { return logged(QStringLiteral("dictation: take started")) == 1; }, 10))
            << "holding the recorded key started no take\n"
            << logTail().toStdString();
        pauseFor(0.6);  // held longer than a tap
        keycode(key.keycode, false);
        EXPECT_TRUE(desktop::waitUntil([&] { return logged(QStringLiteral("dictation: take released")) == 1; }, 10))
            << "the take did not end on release\n"
            << logTail().toStdString();
        // What the take heard settles before the next key is recorded.
        desktop::waitUntil(
            [&] {
                for (const char* end : {"dictation: settled", "dictation: take too short", "dictation: take was silent",
                                        "dictation: failed", "dictation: nothing recognised"})
                    if (logged(QString::fromLatin1(end))) return true;
                return false;
            },
            60);
    }
}

namespace {

// Evdev keycodes of the bed's Ctrl keys.
constexpr unsigned kLeftCtrl = 37, kRightCtrl = 105;

// A key through xdotool, as scripts and users' tools press it.
void xdotool(const QStringList& arguments) { ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0); }

}  // namespace

// Recorded as `xdotool keydown Control_R` presses it (Left Ctrl around Right
// Ctrl), the voice key is Left Ctrl; every take on it, alone or with its twin
// held across its release, ends when Left Ctrl goes up, also after ordinary
// Ctrl shortcuts typed in another window.
TEST_F(TheApplication, AModifierVoiceKeyEndsItsTakeOnItsOwnReleaseWhateverItsTwinDoes) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    start({"--settings", "dictation", "--gesture-log"});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const auto settings = desktop::waitForWindow(QStringLiteral("Quorline Settings"), 30);
    ASSERT_TRUE(settings) << titles();
    ASSERT_TRUE(desktop::waitUntil([] { return logContains(QStringLiteral("hotkey: event tap active")); }, 20))
        << logTail().toStdString();
    const auto count = [](const QString& line) {
        QFile f(Log::url());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).count(line) : qsizetype(0);
    };
    const QString started = QStringLiteral("dictation: take started"), released = QStringLiteral("dictation: take released");
    const QString gestureOver = QStringLiteral("--tapWindowElapsed--> idle");
    // Held past a tap: the take is the hold's.
    const QString held = QStringLiteral("--holdElapsed--> takeHold");

    HelperWindow other({"--title", "Another Window", "--text-edit", "Some words in another window."});
    ASSERT_TRUE(other.window());
    // Ctrl+A and Ctrl+End typed in the other window, as an editor's user types
    // them; each Ctrl press is a tap of a Ctrl voice key, which must end its gesture.
    const auto ctrlShortcuts = [&](bool voiceKeyIsCtrl) {
        desktop::activate(*other.window());
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == other.pid(); }, 10));
        for (const char* key : {"a", "End"}) {
            const qsizetype over = count(gestureOver);
            other.drainLines();
            desktop::pressKey(QString::fromLatin1(key), {QStringLiteral("Control_L")});
            QStringList seen;
            ASSERT_TRUE(desktop::waitUntil(
                [&] {
                    seen += other.drainLines();
                    return !seen.filter(QRegularExpression(QStringLiteral("^key "))).isEmpty();
                },
                10))
                << "the shortcut did not reach the window: " << seen.join(QStringLiteral(" | ")).toStdString();
            if (voiceKeyIsCtrl) {
                ASSERT_TRUE(desktop::waitUntil([&] { return count(gestureOver) > over; }, 10))
                    << "the Ctrl tap left its gesture open\n"
                    << logTail().toStdString();
            }
        }
        desktop::activate(*settings);
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == settings; }, 10));
    };
    ASSERT_NO_FATAL_FAILURE(ctrlShortcuts(false));

    const auto button = waitForNamed(pid(), QStringLiteral("Right Alt"));
    ASSERT_TRUE(button) << "no voice-key field";
    clickAt(button->frame);
    const auto popoverShown = [&] {
        for (const auto& w : desktop::mappedWindowsOf(pid()))
            if (!w.embedded && w.id != *settings && w.geometry.width > 200 && w.geometry.width < 400) return true;
        return false;
    };
    ASSERT_TRUE(desktop::waitUntil(popoverShown, 10)) << "the recorder did not open";
    keycode(kLeftCtrl, true);
    keycode(kRightCtrl, true);
    pauseFor(0.3);
    keycode(kLeftCtrl, false);
    keycode(kRightCtrl, false);
    ASSERT_TRUE(waitForNamed(pid(), QStringLiteral("Left Ctrl"), 10)) << "the field does not show Left Ctrl";
    ASSERT_TRUE(desktop::waitUntil([&] { return !popoverShown(); }, 10)) << "the recorder stayed open";
    EXPECT_EQ(count(started), 0) << "a press in the recorder started a take";

    const auto waitForTheTakeToSettle = [&] {
        desktop::waitUntil(
            [&] {
                qsizetype ended = 0;
                for (const char* end : {"dictation: settled", "dictation: take too short", "dictation: take was silent",
                                        "dictation: failed", "dictation: nothing recognised"})
                    ended += count(QString::fromLatin1(end));
                return ended >= count(released);
            },
            60);
    };
    struct Way {
        const char* name;
        std::function<void()> down, twinDown, up, twinUp;
    };
    const auto raw = [](unsigned code, bool down) { return [=] { keycode(code, down); }; };
    const auto tool = [](const char* verb, const char* key) {
        return [=] { xdotool({QString::fromLatin1(verb), QString::fromLatin1(key)}); };
    };
    const std::function<void()> none = [] {};
    const Way ways[] = {
        {"Left Ctrl alone, XTest", raw(kLeftCtrl, true), none, raw(kLeftCtrl, false), none},
        {"Right Ctrl around its release, XTest", raw(kLeftCtrl, true), raw(kRightCtrl, true), raw(kLeftCtrl, false),
         raw(kRightCtrl, false)},
        {"Left Ctrl alone, xdotool", tool("keydown", "Control_L"), none, tool("keyup", "Control_L"), none},
        // xdotool puts Left Ctrl around Right Ctrl: 37 down, 105 down, then 37 up, 105 up.
        {"Right Ctrl as xdotool presses it", tool("keydown", "Control_R"), none, tool("keyup", "Control_R"), none},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NO_FATAL_FAILURE(ctrlShortcuts(true));
        const qsizetype before = count(held), endedBefore = count(released);
        way.down();
        ASSERT_TRUE(desktop::waitUntil([&] { return count(held) > before; }, 10))
            << "holding the voice key started no take\n"
            << logTail().toStdString();
        way.twinDown();
        way.up();
        // The twin is still down: the take ends all the same.
        EXPECT_TRUE(desktop::waitUntil([&] { return count(released) > endedBefore; }, 10))
            << "the take did not end when the voice key went up\n"
            << logTail().toStdString();
        way.twinUp();
        waitForTheTakeToSettle();
    }
}
