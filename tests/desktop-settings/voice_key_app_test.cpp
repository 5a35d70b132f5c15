// The voice key recorded the way a user records it in the running
// application: Settings → Dictation, a click on the voice-key field, the
// right-hand modifier pressed with XTest by its own keycode. The field names
// the key pressed, no take starts while the recorder listens, and a take held
// on the recorded key afterwards ends when it goes up.
#include <QFile>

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
