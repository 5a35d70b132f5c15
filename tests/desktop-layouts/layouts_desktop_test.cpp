// Keys by their place on the keyboard under the US, German and Russian
// layouts (setxkbmap on the bed): the voice-key recorder records Right Ctrl,
// Right Alt and Right Super as themselves, a take held on each ends when the
// key goes up, and a letter is named by the symbol the layout gives it and
// fires the read shortcut on the same physical key.
#include <QDir>
#include <QProcess>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "desktop/Desktop.h"
#include "dictation/HotkeyMonitor.h"
#include "platform/queues/RunLoop.h"
#include "reading/Hotkey.h"
#include "windows/shortcuts/ShortcutPopover.h"
#include "windows/shortcuts/ShortcutRecorder.h"

// Last: Xlib's macros would rename the names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

// The test's own connection, for XTest presses by keycode: a layout without
// a keysym (Alt_R under German) still has the key.
Display* display() {
    static Display* dpy = XOpenDisplay(nullptr);
    return dpy;
}

// The keycode XKB names `name` ("RCTL", "AD06"), read from the server.
int keycodeNamed(const char* name) {
    XkbDescPtr desc = XkbGetMap(display(), 0, XkbUseCoreKbd);
    int found = 0;
    if (!desc || XkbGetNames(display(), XkbKeyNamesMask, desc) != Success || !desc->names) return 0;
    for (int kc = desc->min_key_code; kc <= desc->max_key_code && !found; ++kc)
        if (std::memcmp(desc->names->keys[kc].name, name,
                        std::min<std::size_t>(std::strlen(name) + 1, XkbKeyNameLength)) == 0)
            found = kc;
    XkbFreeKeyboard(desc, 0, True);
    return found;
}

void place(const char* name, bool down) {
    const int kc = keycodeNamed(name);
    ASSERT_NE(kc, 0) << name;
    XTestFakeKeyEvent(display(), static_cast<unsigned>(kc), down ? True : False, 0);
    XFlush(display());
    RunLoop::spin(0.05);
}

void pressPlaces(const std::vector<const char*>& modifiers, const char* key) {
    for (const char* m : modifiers) place(m, true);
    place(key, true);
    place(key, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) place(*it, false);
}

bool useLayout(const QString& layout) {
    if (QProcess::execute(QStringLiteral("setxkbmap"), {layout}) != 0) return false;
    // The layout is in force once the server's keymap types its letters.
    const KeySym wanted = layout == QLatin1String("ru") ? XK_Cyrillic_en : layout == QLatin1String("de") ? XK_z : XK_y;
    return desktop::waitUntil([&] {
        XSync(display(), False);
        return XkbKeycodeToKeysym(display(), static_cast<KeyCode>(keycodeNamed("AD06")), 0, 0) == wanted;
    });
}

struct RecorderWindow {
    QWidget window;
    ShortcutRecorder* recorder;
    std::vector<KeyCombo> captured;
    RecorderWindow(ShortcutMode mode, const KeyCombo& initial) {
        window.setWindowTitle(QStringLiteral("Layout Recorder"));
        auto* layout = new QVBoxLayout(&window);
        recorder = new ShortcutRecorder(mode, initial);
        recorder->conflict = [] { return std::optional<KeyCombo>(); };
        recorder->onCapture = [this](const KeyCombo& k) { captured.push_back(k); };
        layout->addWidget(recorder);
        window.resize(320, 120);
        window.show();
    }
    bool ready() {
        if (!desktop::waitForWindow(QStringLiteral("Layout Recorder"))) return false;
        window.activateWindow();
        return desktop::waitUntil([&] { return window.isActiveWindow(); });
    }
    bool open() {
        desktop::clickOn(recorder);
        return desktop::waitUntil(
            [&] { return recorder->isRecording() && recorder->recorder() && recorder->popover()->isVisible(); });
    }
    bool saved() {
        return desktop::waitUntil([&] {
            return recorder->recorder() && recorder->recorder()->status().kind == ShortcutPopover::Status::Kind::saved;
        });
    }
};

struct Held {
    const char* place;
    const char* label;
};
const Held kHeldKeys[] = {{"RCTL", "Right Ctrl"}, {"RALT", "Right Alt"}, {"RWIN", "Right Super"}};

class Layouts : public ::testing::TestWithParam<const char*> {};

TEST_P(Layouts, RightModifiersAreRecordedAsThemselvesAndATakeEndsOnRelease) {
    const QString layout = QString::fromLatin1(GetParam());
    ASSERT_TRUE(useLayout(layout)) << "setxkbmap " << GetParam() << " did not take";
    HotkeyMonitor monitor;
    int presses = 0, releases = 0;
    monitor.onPress = [&] { ++presses; };
    monitor.onRelease = [&] { ++releases; };
    KeyCombo voice = KeyCombo::defaultVoice();
    monitor.key = [&] { return voice; };
    ASSERT_TRUE(monitor.start());

    for (const Held& held : kHeldKeys) {
        SCOPED_TRACE(held.label);
        RecorderWindow w(ShortcutMode::singleKey, voice);
        ASSERT_TRUE(w.ready());
        ASSERT_TRUE(w.open());
        place(held.place, true);
        place(held.place, false);
        ASSERT_TRUE(w.saved()) << w.recorder->recorder()->statusText().toStdString();
        ASSERT_FALSE(w.captured.empty());
        EXPECT_EQ(w.captured.back().label, QString::fromLatin1(held.label));
        EXPECT_EQ(w.recorder->recorder()->caps(),
                  (std::vector<std::optional<QString>>{QString::fromLatin1(held.label)}));
        ASSERT_TRUE(desktop::waitUntil([&] { return !w.recorder->isRecording(); }));

        // A take held on the recorded key ends when it goes up.
        voice = w.captured.back();
        const int before = presses, ended = releases;
        place(held.place, true);
        EXPECT_TRUE(desktop::waitUntil([&] { return presses == before + 1; }, 10)) << "no take started";
        place(held.place, false);
        EXPECT_TRUE(desktop::waitUntil([&] { return releases == ended + 1; }, 10)) << "the take did not end";
    }
    monitor.stop();
}

TEST_P(Layouts, ALetterIsNamedByTheLayoutAndFiresOnTheSameKey) {
    const QString layout = QString::fromLatin1(GetParam());
    ASSERT_TRUE(useLayout(layout)) << "setxkbmap " << GetParam() << " did not take";
    Hotkey hotkey;
    int fired = 0;
    hotkey.onFire = [&] { ++fired; };
    ASSERT_TRUE(hotkey.install());

    for (const char* language : {"en", "ko"}) {
        L10n::use(AppLanguage::resolve(QString::fromLatin1(language)));
        RecorderWindow w(ShortcutMode::combination, KeyCombo::defaultRead());
        w.recorder->onCapture = [&](const KeyCombo& k) {
            w.captured.push_back(k);
            hotkey.setCombo(k);
        };
        ASSERT_TRUE(w.ready());
        ASSERT_TRUE(w.open());
        pressPlaces({"LCTL", "LALT"}, "AD06");
        ASSERT_TRUE(w.saved()) << w.recorder->recorder()->statusText().toStdString();
        ASSERT_FALSE(w.captured.empty());
        const QString letter = layout == QLatin1String("ru")   ? QStringLiteral("Н")
                               : layout == QLatin1String("de") ? QStringLiteral("Z")
                                                               : QStringLiteral("Y");
        EXPECT_EQ(w.captured.back().label, "Ctrl+Alt+" + letter);
        EXPECT_EQ(w.recorder->text(), "Ctrl+Alt+" + letter);
        QDir().mkpath(QStringLiteral("screenshots"));
        EXPECT_TRUE(desktop::screenshot().save(
            QStringLiteral("screenshots/layouts-%1-%2.png").arg(layout, QString::fromLatin1(language))));
        ASSERT_TRUE(desktop::waitUntil([&] { return !w.recorder->isRecording(); }));
    }
    L10n::use(AppLanguage::english);

    // The same physical key reads; the layout's own symbol for it does not
    // matter, nor does a key typing the same letter elsewhere.
    const int before = fired;
    pressPlaces({"LCTL", "LALT"}, "AD06");
    EXPECT_TRUE(desktop::waitUntil([&] { return fired == before + 1; }, 10)) << "the read shortcut did not fire";
    pressPlaces({"LCTL", "LALT"}, "AD05");
    RunLoop::spin(0.3);
    EXPECT_EQ(fired, before + 1) << "a neighbouring key fired the shortcut";
}

INSTANTIATE_TEST_SUITE_P(UsDeRu, Layouts, ::testing::Values("us", "de", "ru"));

}  // namespace
