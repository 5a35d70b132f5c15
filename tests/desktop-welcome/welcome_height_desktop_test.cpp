// The onboarding window keeps one height from its first page to its last, in
// English and Japanese, light and dark: the navigation buttons stay where
// the user's pointer left them. Each page is kept as a screenshot
// (screenshots/welcome-<page>-<look>.png) and nothing on it is cut short.
#include <QApplication>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "desktop/LookParam.h"
#include "desktop/Looks.h"
#include "platform/atspi/Accessibility.h"
#include "platform/desktop/Appearance.h"
#include "widgets/BrandButton.h"
#include "widgets/ChoiceTile.h"
#include "widgets/PaperPalette.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

using Page = WelcomeWindow::Page;

using looks::Look;
using looks::lookName;

const char* pageName(Page page) {
    switch (page) {
    case Page::languages: return "languages";
    case Page::setup: return "setup";
    case Page::read: return "read";
    case Page::dictate: return "dictate";
    case Page::done: return "done";
    }
    return "none";
}

void clickOn(const QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    desktop::click(p.x(), p.y());
}

using WelcomeHeight = looks::LookTest;

}  // namespace

TEST_P(WelcomeHeight, EveryPageKeepsTheWindowsHeightAndItsButtonsInPlace) {
    // A user who has tried both shortcuts: Next leads through every page.
    WelcomeState state;
    state.installed = state.voiceReady = state.dictationReady = true;
    state.axGranted = Accessibility::isProcessTrusted();
    ASSERT_TRUE(state.axGranted) << "the bed's accessibility bus should be on";
    state.micGranted = state.triedRead = state.triedDictation = true;
    state.languages = {{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_heart")}};
    WelcomeWindow window;
    window.onLanguagesConfirmed = [&] {
        state.languagesConfirmed = true;
        window.apply(state);
    };
    window.apply(state);
    window.show();
    const auto id = desktop::waitForWindow(QStringLiteral("Quorline"), 20);
    ASSERT_TRUE(id) << "the onboarding window never showed";
    desktop::activate(*id);
    ASSERT_TRUE(desktop::waitUntil([&] { return window.isActiveWindow(); }));

    struct Seen {
        Page page;
        int height;
        int buttonsAt;  // the bottom edge of the row the user clicks on, on screen
    };
    std::vector<Seen> seen;
    // The page as the screen shows it, once its layout has settled.
    const auto measure = [&](Page page) {
        SCOPED_TRACE(pageName(page));
        ASSERT_TRUE(desktop::waitUntil([&] { return window.page() == page; })) << "the page never came";
        const QWidget* buttons = page == Page::setup ? static_cast<QWidget*>(window.waitTile()) : window.navNext();
        std::optional<desktop::Geometry> frame;
        ASSERT_TRUE(desktop::waitUntil([&] {
            QCoreApplication::sendPostedEvents();
            frame = desktop::windowGeometry(*id);
            return buttons->isVisible() && frame && frame->height == window.height();
        }));
        QImage shot;
        desktop::waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents();
                shot = desktop::screenshot(*id);
                return !shot.isNull() && shot == window.grab().toImage().convertToFormat(shot.format());
            },
            3);
        looks::keep(shot, QStringLiteral("welcome-%1-%2").arg(pageName(page), lookName(GetParam()).c_str()));
        EXPECT_EQ(looks::clippedTexts(&window).join("\n").toStdString(), "");
        seen.push_back({page, frame->height, buttons->mapToGlobal(QPoint(0, buttons->height())).y()});
    };

    ASSERT_NO_FATAL_FAILURE(measure(Page::languages));
    clickOn(window.navNext());
    ASSERT_NO_FATAL_FAILURE(measure(Page::setup));
    clickOn(window.waitTile());
    for (Page page : {Page::read, Page::dictate, Page::done}) {
        ASSERT_NO_FATAL_FAILURE(measure(page));
        if (page != Page::done) {
            ASSERT_TRUE(desktop::waitUntil([&] { return window.navNext()->isEnabled(); }));
            clickOn(window.navNext());
        }
    }

    for (const Seen& s : seen) {
        EXPECT_EQ(s.height, seen.front().height) << pageName(s.page) << " changes the window's height";
        // The setup page's tiles stand where the navigation row stands on the others.
        if (s.page != Page::setup) {
            EXPECT_EQ(s.buttonsAt, seen.front().buttonsAt) << pageName(s.page) << " moves the buttons";
        }
    }
    EXPECT_GE(seen.front().height, 480);
}

INSTANTIATE_TEST_SUITE_P(EnglishAndJapaneseLightAndDark, WelcomeHeight,
                         ::testing::Values(Look{"en", false}, Look{"en", true}, Look{"ja", false}, Look{"ja", true}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             std::string n = lookName(info.param);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
