// The shortcut recorder on a real desktop: a combination pressed with XTest
// is recorded, shown as keycaps and saved, and the read shortcut then fires
// on the new keys from another application's window while the old keys
// reach that window; combinations another client holds a grab on (the
// window manager's Alt+Tab, a helper window's root grab) are refused.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "core/ShortcutCapture.h"
#include "desktop/Desktop.h"
#include "reading/Hotkey.h"
#include "reading/ShortcutVerdict.h"
#include "reading/SystemShortcuts.h"
#include "widgets/Popover.h"
#include "windows/shortcuts/KeycapView.h"
#include "windows/shortcuts/RecorderEvent.h"
#include "windows/shortcuts/ShortcutPopover.h"
#include "windows/shortcuts/ShortcutRecorder.h"

namespace {

using desktop::HelperWindow;

QStringList keycapTexts(ShortcutPopover* popover) {
    QStringList texts;
    for (auto* cap : popover->capsRow()->findChildren<KeycapView*>())
        texts << (cap->text() ? *cap->text() : QStringLiteral("_"));
    return texts;
}

void clickOn(QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    desktop::click(p.x(), p.y());
}

// A window of our own holding one recorder, shown and focused.
struct RecorderWindow {
    QWidget window;
    ShortcutRecorder* recorder;
    std::vector<KeyCombo> captured;
    explicit RecorderWindow(const KeyCombo& initial) {
        window.setWindowTitle(QStringLiteral("Recorder Window"));
        auto* layout = new QVBoxLayout(&window);
        recorder = new ShortcutRecorder(ShortcutMode::combination, initial);
        recorder->conflict = [] { return std::optional<KeyCombo>(KeyCombo::defaultVoice()); };
        recorder->onCapture = [this](const KeyCombo& k) { captured.push_back(k); };
        layout->addWidget(recorder);
        window.resize(320, 120);
        window.show();
    }
    bool ready() {
        if (!desktop::waitForWindow(QStringLiteral("Recorder Window"))) return false;
        window.activateWindow();
        return desktop::waitUntil([&] { return window.isActiveWindow(); });
    }
    // Opens the recording pop-over with a real click.
    bool open() {
        clickOn(recorder);
        return desktop::waitUntil(
            [&] { return recorder->isRecording() && recorder->recorder() && recorder->popover()->isVisible(); });
    }
};

}  // namespace

TEST(ShortcutRecorderOnDesktop, RecordsCtrlAltKAndTheReadShortcutMovesToIt) {
    Hotkey hotkey;
    int fired = 0;
    hotkey.onFire = [&] { ++fired; };
    ASSERT_TRUE(hotkey.install()) << "the read shortcut could not be grabbed";

    RecorderWindow w(KeyCombo::defaultRead());
    w.recorder->onCapture = [&](const KeyCombo& k) {
        w.captured.push_back(k);
        hotkey.setCombo(k);
    };
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(w.open()) << "a click on the recorder did not open its pop-over";
    ShortcutPopover* popover = w.recorder->recorder();
    EXPECT_EQ(popover->statusText(), QStringLiteral("Press the new shortcut."));
    EXPECT_TRUE(ShortcutCapture::isRecording());

    // The current read shortcut is recorded like any key, not read with.
    desktop::pressKey("r", {"Alt_L", "Shift_L"});
    ASSERT_TRUE(desktop::waitUntil([&] { return popover->status().kind == ShortcutPopover::Status::Kind::saved; }))
        << popover->statusText().toStdString();
    EXPECT_EQ(fired, 0) << "the read shortcut fired while recording";
    ASSERT_TRUE(desktop::waitUntil([&] { return !w.recorder->isRecording(); }));

    ASSERT_TRUE(w.open());
    popover = w.recorder->recorder();
    desktop::pressKey("k", {"Control_L", "Alt_L"});
    ASSERT_TRUE(desktop::waitUntil([&] { return popover->status().kind == ShortcutPopover::Status::Kind::saved; }))
        << popover->statusText().toStdString();
    EXPECT_EQ(keycapTexts(popover), (QStringList{"Ctrl", "Alt", "K"}));
    EXPECT_EQ(popover->statusLine()->text(), QStringLiteral("✓ Saved"));
    EXPECT_TRUE(popover->isVisible());
    const QImage shot = desktop::screenshot();
    EXPECT_FALSE(shot.isNull());
    ASSERT_FALSE(w.captured.empty());
    EXPECT_EQ(w.captured.back().label, QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(w.recorder->text(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_FALSE(ShortcutCapture::isRecording()) << "the taps are paused after the save";
    ASSERT_TRUE(desktop::waitUntil([&] { return !w.recorder->isRecording(); }, 10))
        << "the pop-over did not close itself after saving";
    EXPECT_EQ(fired, 0);

    // Another application in front: the new keys read, the old ones type.
    auto helper = std::make_unique<HelperWindow>(QStringList{"--title", "Target", "--line-edit", ""});
    ASSERT_TRUE(helper->window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == helper->pid(); }));
    desktop::pressKey("k", {"Control_L", "Alt_L"});
    EXPECT_TRUE(desktop::waitUntil([&] { return fired == 1; })) << "the new read shortcut did not fire";
    helper->drainLines();
    desktop::pressKey("r", {"Alt_L", "Shift_L"});
    EXPECT_TRUE(helper->waitForLine("key ")) << "the old shortcut did not reach the window in front";
    desktop::pressKey("x");
    EXPECT_TRUE(helper->waitForLine("text "));
    EXPECT_EQ(fired, 1) << "the old read shortcut still fired";
}

TEST(ShortcutRecorderOnDesktop, CombinationsAnotherClientHoldsAreRefused) {
    auto helper = std::make_unique<HelperWindow>(QStringList{"--title", "Grabber", "--grab", "j"});
    // It takes the grab before it shows "ready", which its start waits for.
    ASSERT_TRUE(helper->window()) << "the helper window never became ready";

    RecorderWindow w(KeyCombo::defaultRead());
    ASSERT_TRUE(w.ready());
    // The window manager takes its key bindings once it has started up.
    const KeyCombo altTab{48, KeyCombo::Mods::option(), QStringLiteral("⌥⇥")};
    ASSERT_TRUE(desktop::waitUntil([&] { return SystemShortcuts::claims(altTab); }, 20))
        << "the window manager holds no grab of Alt+Tab";

    struct Case {
        const char* name;
        QString key;
        QStringList modifiers;
        QStringList caps;
    };
    const Case cases[] = {
        {"the window manager's Alt+Tab", "Tab", {"Alt_L"}, {"Alt", "Tab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(w.open());
        ShortcutPopover* popover = w.recorder->recorder();
        desktop::pressKey(c.key, c.modifiers);
        EXPECT_TRUE(desktop::waitUntil([&] {
            return popover->status().kind == ShortcutPopover::Status::Kind::refused;
        })) << popover->statusText().toStdString();
        EXPECT_EQ(popover->statusText(), QStringLiteral("✕ Used by your desktop."));
        EXPECT_EQ(keycapTexts(popover), c.caps);
        EXPECT_TRUE(w.recorder->isRecording()) << "a refusal keeps the pop-over open";
        desktop::pressKey("Escape");
        EXPECT_TRUE(desktop::waitUntil([&] { return !w.recorder->isRecording(); }));
    }
    EXPECT_TRUE(w.captured.empty());
    EXPECT_EQ(w.recorder->text(), KeyCombo::defaultRead().label);

    // Another application's root grab: its keys never reach the recorder
    // (the pop-over holds no keyboard grab of its own), but the verdict on
    // the combination names it as taken.
    const KeyCombo held{38, KeyCombo::Mods::control() | KeyCombo::Mods::shift(), QStringLiteral("⌃⇧J")};
    EXPECT_EQ(ShortcutVerdict::forRead(held, KeyCombo::defaultVoice()), ShortcutVerdict::refuse("Used by your desktop."));
    const KeyCombo free{38, KeyCombo::Mods::control() | KeyCombo::Mods::option(), QStringLiteral("⌃⌥J")};
    EXPECT_EQ(ShortcutVerdict::forRead(free, KeyCombo::defaultVoice()), ShortcutVerdict::save());
}

// The reason a desktop key is refused is read whole in every interface
// language: the status line takes a second line rather than eliding.
TEST(ShortcutRecorderOnDesktop, TheRefusalReasonIsShownWholeInEveryLanguage) {
    constexpr std::uint64_t shift = 0x20000, command = 0x100000;
    for (AppLanguage language : AppLanguage::allCases()) {
        L10n::use(language);
        ShortcutPopover popover(ShortcutMode::combination, KeyCombo::defaultVoice());
        popover.start();
        popover.handle(RecorderEvent::keyDown(21, shift | command, "4"));
        popover.show();
        ASSERT_TRUE(desktop::waitUntil([&] { return popover.isVisible(); }));
        auto* status = popover.findChild<QLabel*>(QStringLiteral("shortcutStatus"));
        ASSERT_TRUE(status);
        const std::string what = language.rawValue().toStdString();
        EXPECT_EQ(status->text().toStdString(), popover.statusText().toStdString()) << what;
        EXPECT_FALSE(status->text().contains(QChar(0x2026))) << what;
        EXPECT_GE(status->height(), status->heightForWidth(status->width())) << what << ": the reason is cut off";
        popover.stop();
    }
    L10n::use(AppLanguage::english);
}
