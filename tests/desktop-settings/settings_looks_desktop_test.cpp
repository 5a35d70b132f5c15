// Settings as a user sees it in English and Japanese, light and dark: the
// Status pane (the desktop's accessibility bus, the microphone found, the
// engines) and the General pane with the note a language choice brings,
// under its rows. Each is kept as a screenshot
// (screenshots/settings-<pane>-<look>.png) and nothing on it is cut short.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "desktop-settings/PopUpChoice.h"
#include "desktop/Desktop.h"
#include "desktop/LookParam.h"
#include "desktop/Looks.h"
#include "platform/desktop/Appearance.h"
#include "widgets/PaperPalette.h"
#include "windows/settings/SettingsWindow.h"

namespace {

using looks::Look;
using looks::lookName;

class SettingsLooks : public looks::LookTest {
protected:
    // The window as the screen shows it, kept, with nothing cut short.
    QImage look(const QWidget& window, const char* pane) {
        SCOPED_TRACE(pane);
        const QImage shot = looks::asShown(&window);
        EXPECT_FALSE(shot.isNull()) << "the screen never showed the window";
        looks::keep(shot, QStringLiteral("settings-%1-%2").arg(pane, lookName(GetParam()).c_str()));
        EXPECT_EQ(looks::clippedTexts(&window).join("\n").toStdString(), "");
        return shot;
    }
};

}  // namespace

TEST_P(SettingsLooks, TheStatusPaneAndTheGeneralPanesNote) {
    SettingsWindow window;
    window.services.accessibilityTrusted = [] { return true; };
    window.services.microphone = [] { return MicrophoneAccess::Status::Authorized; };
    Prefs prefs;
    prefs.languages = {{QStringLiteral("en-GB"), Provider::apple, QStringLiteral("gmw/en")}};
    prefs.languagesConfirmed = true;
    window.refresh(prefs);
    window.select(QStringLiteral("Permissions"));
    window.show();
    ASSERT_TRUE(desktop::waitUntil([&] { return window.isActiveWindow(); }));
    look(window, "status");

    window.select(QStringLiteral("General"));
    auto* popup = window.findChild<QComboBox*>(QStringLiteral("settings-language"));
    ASSERT_TRUE(popup);
    // Another interface language than the look's, picked as a user picks
    // it: its reading language goes first.
    ASSERT_NO_FATAL_FAILURE(popups::choose(popup, popup->currentIndex() == 0 ? 1 : 0));
    auto* note = window.findChild<QLabel*>(QStringLiteral("settings-language-note"));
    ASSERT_TRUE(note);
    ASSERT_TRUE(desktop::waitUntil([&] { return note->isVisible(); }));
    look(window, "general-note");
}

INSTANTIATE_TEST_SUITE_P(EnglishAndJapaneseLightAndDark, SettingsLooks,
                         ::testing::Values(Look{"en", false}, Look{"en", true}, Look{"ja", false}, Look{"ja", true}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             std::string n = lookName(info.param);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
