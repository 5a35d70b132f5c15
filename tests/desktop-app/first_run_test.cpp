// A first run as a user walks it, found on the accessibility bus and clicked,
// and the panel sizes Home and the reader keep.
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

// The whole first run as a user walks it: onboarding opens at its first page,
// each page is passed with clicks, the real read shortcut reads the sample
// paragraph, a real take of recorded speech passes the dictation page, and
// once finished Home lists that reading, whose row reads it again.
TEST_F(TheApplication, AFirstRunWalksEveryOnboardingPageAndHomeListsWhatWasRead) {
    Accessible::setTimeout(2.0);
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    start();
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    const auto onboarding = waitForOnboarding();
    ASSERT_TRUE(onboarding) << "no onboarding on a first run: " << logTail().toStdString();
    desktop::activate(*onboarding);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == onboarding; }, 10));

    // Languages, the first page: Next confirms them.
    auto next = waitForNamed(pid(), QStringLiteral("Next"));
    ASSERT_TRUE(next) << "no Next on the first page: " << logTail().toStdString();
    clickAt(next->frame);
    ASSERT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().languagesConfirmed; }, 20))
        << "Next did not confirm the languages";

    // Setup: with the engine installed, the Continue tile leads on.
    const auto proceed = waitForNamed(pid(), QStringLiteral("Continue"), 60);
    ASSERT_TRUE(proceed) << "no Continue tile: " << logTail().toStdString();
    clickAt(proceed->frame);

    // Reading: the sample paragraph, selected in another window, read at
    // the real shortcut.
    const auto copy = waitForNamed(pid(), QStringLiteral("Copy the paragraph"), 30);
    ASSERT_TRUE(copy) << "the reading page did not open";
    clickAt(copy->frame);
    // The page's own paragraph, as the accessibility bus gives its text.
    std::optional<QString> sample;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto area = findElement(pid(), [](const AccessibleElement& e) {
                return AccessibleTree::role(e) == QStringLiteral("AXTextArea");
            });
            if (area) sample = AccessibleTree::stringAttribute(area->element, QStringLiteral("AXValue"));
            return sample && sample->size() > 40;
        },
        30))
        << "the sample paragraph is not on the bus";
    {
        const QString paragraph = *sample;
        HelperWindow source({"--title", "Reading Source", "--text-edit", paragraph, "--select", "0",
                             QString::number(paragraph.size())});
        ASSERT_TRUE(source.window());
        ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
        const qint64 audioBefore = desktop::audioOutputBytes();
        desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
        ASSERT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().triedRead; }, 30))
            << "the read shortcut did not count: " << logTail().toStdString();
        ASSERT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120))
            << "nothing was played: " << logTail().toStdString();
        std::optional<desktop::WindowId> panel;
        ASSERT_TRUE(desktop::waitUntil([&] { return bool(panel = window(QStringLiteral("Reading"))); }, 20));
        desktop::activate(*panel);
        desktop::waitUntil([&] { return desktop::activeWindow() == panel; }, 10);
        desktop::pressKey(QStringLiteral("Escape"));
        ASSERT_TRUE(desktop::waitUntil([&] { return !window(QStringLiteral("Reading")); }, 20));
    }
    desktop::activate(*onboarding);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == onboarding; }, 10));
    next = waitForNamed(pid(), QStringLiteral("Next"));
    ASSERT_TRUE(next);
    clickAt(next->frame);

    // Dictation: the voice key held over recorded speech fills the page's box.
    const auto heard = [&] {
        return bool(findElement(pid(), [](const AccessibleElement& e) {
            // The box wraps a long take: a text area.
            const auto role = AccessibleTree::role(e);
            if (role != QStringLiteral("AXTextField") && role != QStringLiteral("AXTextArea")) return false;
            const auto text = AccessibleTree::stringAttribute(e, QStringLiteral("AXValue"));
            return text && text->contains(QStringLiteral("young man"), Qt::CaseInsensitive);
        }));
    };
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == onboarding; }, 10));
    pauseFor(1.0);
    ASSERT_NO_FATAL_FAILURE(holdTheVoiceKeyThroughTheRecording());
    ASSERT_TRUE(desktop::waitUntil(heard, 120))
        << "the take did not land in the page's box: " << logTail().toStdString();
    next = waitForNamed(pid(), QStringLiteral("Next"));
    ASSERT_TRUE(next);
    clickAt(next->frame);

    // Done: the last button finishes, and Home comes up.
    const auto finish = waitForNamed(pid(), QStringLiteral("Start using Quorline"), 30);
    ASSERT_TRUE(finish) << "no finishing page";
    clickAt(finish->frame);
    ASSERT_TRUE(desktop::waitUntil([] { return PrefsStore::loadReadOnly().onboardingDone; }, 20));

    // Home lists the reading; its row reads it again.
    const auto row = [&] {
        return findNamed(pid(), [](const QString& n) { return n.startsWith(QStringLiteral("Read again: Welcome")); });
    };
    std::optional<Found> reading;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(reading = row()); }, 30))
        << "Home does not list the reading; windows: " << titles();
    const qint64 audioBefore = desktop::audioOutputBytes();
    clickAt(reading->frame);
    EXPECT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120))
        << "the recent row did not read again: " << logTail().toStdString();

    ASSERT_NO_FATAL_FAILURE(quitFromTheStatusMenu());
    EXPECT_TRUE(app_.waitForFinished(30000)) << "Quit in the status menu left the application running";
}

// A reader frame saved at the Home card's size (what a change of the
// interface language used to store) opens the reader wide enough for its
// whole bar, under the saved top-left corner.
TEST_F(TheApplication, AReaderFrameSavedAtTheHomeCardsSizeOpensTheWholeBar) {
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    prefs.panelFrame = QStringLiteral("{{200, 200}, {360, 362}}");
    PrefsStore::save(prefs);
    start({"--text", kParagraph});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::WindowId> reading;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(reading = window(QStringLiteral("Reading"))); }, 60))
        << "no reader: " << titles() << "; " << logTail().toStdString();
    std::optional<desktop::Geometry> shown;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            shown = desktop::windowGeometry(*reading);
            return shown && shown->width > 500;
        },
        10))
        << "the reader kept the Home card's width: " << (shown ? shown->width : 0);
    EXPECT_GE(shown->height, 362);
    EXPECT_EQ(shown->x, 200);
    // Painted, with its text and bar.
    QImage look;
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            look = desktop::screenshot(reading);
            return !look.isNull() && desktop::countColour(look, Qt::black) < look.width() * look.height() / 2;
        },
        10));
    look.save(QDir::tempPath() + "/ql-app-grown-reader.png");
}

// The interface language switched in Settings (its pop-up opened with a
// click, the next language taken with the keys) while the reader is up: the
// panel, rebuilt in the new language once the reading ends, opens again at
// the reader's own size, and so it does after a restart.
TEST_F(TheApplication, ALanguageSwitchKeepsThePanelsReadingSize) {
    Accessible::setTimeout(2.0);
    desktop::TrayHost tray;  // else the no-tray notice would come up
    ASSERT_TRUE(tray.running());
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    // At the bottom of the screen, clear of the top of Settings: the reader floats.
    prefs.panelFrame = QStringLiteral("{{0, 0}, {820, 430}}");
    PrefsStore::save(prefs);
    QString longText;
    for (int i = 0; i < 12; ++i) longText += kParagraph + u' ';
    start({"--text", longText});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    std::optional<desktop::WindowId> reading;
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(reading = window(QStringLiteral("Reading"))); }, 60))
        << "no reader: " << titles() << "; " << logTail().toStdString();
    const auto sized = [](std::optional<desktop::Geometry> g) { return g && g->width == 820 && g->height == 430; };
    ASSERT_TRUE(desktop::waitUntil([&] { return sized(desktop::windowGeometry(*reading)); }, 10));

    // Settings, opened by a link handed to a second launch.
    QProcess link;
    link.setProcessEnvironment(environment_);
    link.start(Bundle::executableDir() + "/Quorline", {"quorline://settings/General"});
    ASSERT_TRUE(link.waitForFinished(20000));
    const auto settings = desktop::waitForWindow(QStringLiteral("Quorline Settings"), 30);
    ASSERT_TRUE(settings) << "no Settings window: " << titles();
    desktop::activate(*settings);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == settings; }, 10));
    // The language pop-up shows the current language by its own name.
    std::optional<Found> popup;
    desktop::waitUntil(
        [&] {
            popup = findElement(pid(), [](const AccessibleElement& e) {
                return AccessibleTree::role(e) == QStringLiteral("AXComboBox") &&
                       AccessibleTree::stringAttribute(e, QStringLiteral("AXTitle")) == QStringLiteral("English");
            });
            return bool(popup);
        },
        30);
    ASSERT_TRUE(popup) << "no language pop-up in Settings";
    const auto listOpen = [&] {
        for (const auto& w : desktop::mappedWindowsOf(pid()))
            if (w.overrideRedirect && !w.embedded && w.geometry.height > 40) return true;
        return false;
    };
    clickAt(popup->frame);
    ASSERT_TRUE(desktop::waitUntil(listOpen, 10)) << "the language pop-up did not open, clicked at "
                                                  << popup->frame.center().x() << "," << popup->frame.center().y();
    // English is first; the next language down is Japanese.
    desktop::pressKey(QStringLiteral("Down"));
    desktop::pressKey(QStringLiteral("Return"));
    ASSERT_TRUE(
        desktop::waitUntil([] { return PrefsStore::loadReadOnly().displayLanguage() == AppLanguage::japanese; }, 20))
        << "the interface language did not change: " << logTail().toStdString();
    EXPECT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Quorline 設定"))); }, 20))
        << "Settings was not made again in Japanese: " << titles();

    // The reading ends with Escape; the reader's size is kept while the
    // panel is made again.
    // Escape goes to the reader only once it is in front; under load the
    // window manager can take a while to bring it there.
    QElapsedTimer sinceAsked;
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto shown = window(QStringLiteral("Reading"));
            if (!shown) return true;
            if (sinceAsked.isValid() && sinceAsked.elapsed() < 1000) return false;
            if (desktop::activeWindow() == shown) desktop::pressKey(QStringLiteral("Escape"));
            else desktop::activate(*shown);
            sinceAsked.start();
            return false;
        },
        60))
        << "the reader did not close with Escape: " << titles();
    const auto savedSize = [] {
        const auto f = PanelFrames::parse(PrefsStore::loadReadOnly().panelFrame);
        return f ? f->size() : QSizeF();
    };
    EXPECT_EQ(savedSize(), QSizeF(820, 430));

    // Read again: the rebuilt, Japanese reader at the reading size.
    const QString japaneseReading = QStringLiteral("読み上げ中");
    const auto readAgain = [&](std::optional<desktop::WindowId>* found) {
        ASSERT_TRUE(desktop::waitUntil([&] { return bool(*found = window(japaneseReading)); }, 60))
            << "no Japanese reader: " << titles() << "; " << logTail().toStdString();
        std::optional<desktop::Geometry> g;
        EXPECT_TRUE(desktop::waitUntil([&] { return sized(g = desktop::windowGeometry(**found)); }, 10))
            << "the reader opened at " << (g ? g->width : 0) << " x " << (g ? g->height : 0);
    };
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(Bundle::executableDir() + "/Quorline", {"--text", kParagraph});
    ASSERT_TRUE(second.waitForFinished(20000));
    std::optional<desktop::WindowId> again;
    ASSERT_NO_FATAL_FAILURE(readAgain(&again));
    pauseFor(0.5);
    desktop::screenshot(again).save(QDir::tempPath() + "/ql-app-reader-after-language-switch.png");
    EXPECT_EQ(savedSize(), QSizeF(820, 430));

    // And after a restart.
    ASSERT_NO_FATAL_FAILURE(quitFromTheStatusMenu());
    ASSERT_TRUE(app_.waitForFinished(30000)) << "Quit in the status menu left the application running";
    EXPECT_EQ(savedSize(), QSizeF(820, 430));
    start({"--text", kParagraph});
    std::optional<desktop::WindowId> restarted;
    ASSERT_NO_FATAL_FAILURE(readAgain(&restarted));
    pauseFor(0.5);
    desktop::screenshot(restarted).save(QDir::tempPath() + "/ql-app-reader-after-restart.png");
}
