// The onboarding window on a real desktop, walked as a new user walks it:
// XTest clicks confirm the languages and continue past the permission page
// to the reading page; there the copy button is clicked, the real read
// shortcut is pressed with XTest over text selected in another program's
// window, the grab takes it, the selection is read aloud by the real speech
// engine (SDL's disk output grows) and the page moves its steps on; Escape
// puts the reader away and Next leads to the dictation page.
// The test stands in for the application's part: it keeps the state and
// pushes it in, as the application does.
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "platform/atspi/Accessibility.h"
#include "reading/Hotkey.h"
#include "reading/Reader.h"
#include "reading/Selection.h"
#include "reading/panel/OverlayPanel.h"
#include "support/ReadingEngineHome.h"
#include "widgets/BrandButton.h"
#include "widgets/ChoiceTile.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

using Page = WelcomeWindow::Page;
using S = StepRow::Status;

void clickOn(const QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    desktop::click(p.x(), p.y());
}

std::vector<S> steps(const WelcomeWindow& w) {
    std::vector<S> out;
    for (const StepRow* row : w.readSteps()) out.push_back(row->status().value_or(S::pending));
    return out;
}

QPushButton* copyButton(const WelcomeWindow& w) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->accessibleName() == L("Copy the paragraph") && b->isVisible()) return b;
    return nullptr;
}

// What the application does around the onboarding window, in small.
struct Onboarding {
    WelcomeWindow window;
    WelcomeState state;
    Hotkey hotkey;
    OverlayPanel panel;
    std::shared_ptr<Reader> reader;
    std::optional<QString> read;
    int fired = 0;
    int words = 0;

    Onboarding() {
        state.installed = state.voiceReady = state.dictationReady = true;
        state.axGranted = Accessibility::isProcessTrusted();
        state.micGranted = true;
        state.languages = PrefsStore::load().languages;
        window.onLanguagesConfirmed = [this] {
            state.languagesConfirmed = true;
            window.apply(state);
        };
        hotkey.onFire = [this] {
            ++fired;
            read = Selection::capture();
            if (!read || read->isEmpty()) return;
            panel.setMode(OverlayPanel::Mode::reading, false);
            panel.setContent(*read);
            reader =
                Reader::make(*read, "af_heart", 1.0, {{"en-US", Provider::kokoro, "af_heart"}}, std::nullopt, false);
            reader->onWord = [this](std::optional<TextRange> w) {
                panel.highlight(w);
                if (w) ++words;
            };
            reader->start();
            panel.setPlaying(true);
            panel.showOnActiveSpace(true, false);
            state.triedRead = state.readerOpen = true;
            window.apply(state);
        };
        panel.setMode(OverlayPanel::Mode::home, false);
        panel.onClose = [this] {
            if (reader) reader->stop();
            state.readerOpen = false;
            window.apply(state);
        };
        window.apply(state);
        window.show();
    }
};

class OnboardingOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        readingtest::homeRoot(QStringLiteral("ql-welcome-"));
        // Real-time playback, so the word clock lands inside the words.
        qunsetenv("SDL_DISKAUDIODELAY");
        ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
    }
    void TearDown() override {
        readingtest::stopEngine();
        QDir(readingtest::homeRoot()).removeRecursively();
    }
};

}  // namespace

TEST_F(OnboardingOnDesktop, WalksToTheReadingPageWhereTheRealShortcutReadsAnotherWindowsSelection) {
    Onboarding app;
    ASSERT_TRUE(app.state.axGranted) << "the bed's input and accessibility bus should make the process trusted";
    ASSERT_TRUE(app.hotkey.install()) << "the read shortcut could not be grabbed";
    const auto onboarding = desktop::waitForWindow(QStringLiteral("Quorline"), 20);
    ASSERT_TRUE(onboarding) << "the onboarding window never showed";
    WelcomeWindow& w = app.window;
    // Clicks go to a window the window manager has placed and raised.
    desktop::activate(*onboarding);
    ASSERT_TRUE(desktop::waitUntil([&] { return w.isActiveWindow(); }));
    ASSERT_EQ(w.page(), Page::languages) << "a first run starts at the languages page";

    // Languages: Next confirms them and moves on.
    ASSERT_TRUE(desktop::waitUntil([&] { return w.navNext()->isVisible() && w.navNext()->isEnabled(); }));
    clickOn(w.navNext());
    ASSERT_TRUE(desktop::waitUntil([&] { return w.page() == Page::setup; })) << "Next did not leave the languages page";
    EXPECT_TRUE(app.state.languagesConfirmed);

    // Setup: the permission is granted, so the Continue tile leads on.
    ASSERT_TRUE(desktop::waitUntil([&] { return w.waitTile()->isVisible(); }));
    EXPECT_FALSE(w.navNext()->isVisible()) << "the setup page moves on through its tiles only";
    clickOn(w.waitTile());
    ASSERT_TRUE(desktop::waitUntil([&] { return w.page() == Page::read; })) << "Continue did not open the reading page";
    EXPECT_EQ(steps(w), (std::vector<S>{S::active, S::pending, S::pending}));
    EXPECT_FALSE(w.navNext()->isEnabled()) << "Next waits for the shortcut to be tried";
    // The window on screen grew for the page once its views are in: it is
    // as tall as the page needs and the paragraph shows whole.
    QCoreApplication::sendPostedEvents();
    const int needed = w.layout()->totalHeightForWidth(w.width());
    EXPECT_GE(w.height(), needed) << "the window is shorter than its page";
    ASSERT_TRUE(w.sampleView());
    EXPECT_LE(w.sampleView()->document()->size().height(), w.sampleView()->viewport()->height() + 0.5)
        << "the sample paragraph is cut";

    // Step 1: the copy button puts the paragraph on the clipboard.
    QPushButton* copy = nullptr;
    ASSERT_TRUE(desktop::waitUntil([&] { return (copy = copyButton(w)) != nullptr; }));
    clickOn(copy);
    EXPECT_TRUE(desktop::waitUntil([&] { return QGuiApplication::clipboard()->text() == w.sampleText(); }))
        << "the paragraph did not reach the clipboard";
    EXPECT_TRUE(desktop::waitUntil([&] { return steps(w) == std::vector<S>{S::done, S::active, S::pending}; }));

    // Step 2: another program's window in front with text selected, and the
    // real shortcut pressed there.
    const QString selected = QStringLiteral("Onboarding reads what you select. It reads it aloud.");
    desktop::HelperWindow helper({"--title", "Notes", "--line-edit", selected + " and not this", "--select", "0",
                                  QString::number(selected.size())});
    ASSERT_TRUE(helper.window()) << "the helper window never became ready";
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == helper.pid(); }));
    helper.drainLines();
    const qint64 audioBefore = desktop::audioOutputBytes();
    desktop::pressKey("r", {"Alt_L", "Shift_L"});
    ASSERT_TRUE(desktop::waitUntil([&] { return app.state.triedRead; }, 15))
        << "the read shortcut was not seen (fired " << app.fired << " times)";
    EXPECT_EQ(app.fired, 1);
    ASSERT_TRUE(app.read);
    EXPECT_EQ(*app.read, selected);
    EXPECT_EQ(steps(w), (std::vector<S>{S::done, S::done, S::active}));
    EXPECT_TRUE(desktop::waitUntil([&] { return app.words >= 2; }, 60)) << "the reading reported no words";
    EXPECT_TRUE(desktop::waitUntil([&] { return desktop::audioOutputBytes() > audioBefore + 48000; }, 60))
        << "nothing was played";
    EXPECT_TRUE(w.troubleButton()->isHidden()) << "the trouble hint stays away once the shortcut worked";
    // Its modifiers reach the window in front, and so may the copy the
    // selection is read with; its letter never does.
    for (const QString& line : helper.drainLines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("key R"))) << "the shortcut reached the window in front";

    // Step 3: Escape puts the reader away, and Next opens.
    const auto reader = desktop::waitForWindow(QStringLiteral("Reading"), 10);
    ASSERT_TRUE(reader) << "the reader did not come up";
    desktop::activate(*reader);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == reader; }, 10));
    desktop::pressKey("Escape");
    EXPECT_TRUE(desktop::waitUntil([&] { return !app.state.readerOpen; })) << "Escape left the reader up";
    EXPECT_TRUE(desktop::waitUntil([&] { return steps(w) == std::vector<S>{S::done, S::done, S::done}; }));
    ASSERT_TRUE(desktop::waitUntil([&] { return w.navNext()->isEnabled(); })) << "Next stayed disabled";
    desktop::activate(*onboarding);
    ASSERT_TRUE(desktop::waitUntil([&] { return w.isActiveWindow(); }));
    clickOn(w.navNext());
    EXPECT_TRUE(desktop::waitUntil([&] { return w.page() == Page::dictate; })) << "Next did not lead to dictation";
}
