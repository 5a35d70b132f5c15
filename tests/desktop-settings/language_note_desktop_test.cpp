// Choosing the interface language in Settings › General puts that language
// first in the reading and dictation languages, and the pane says so under
// its rows, which stay where they are.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

#include "core/PrefsStore.h"
#include "desktop-settings/PopUpChoice.h"
#include "desktop/Desktop.h"
#include "synthesis/VoiceCatalog.h"
#include "windows/settings/SettingsWindow.h"

namespace {

const LanguagePref kEnglish{QStringLiteral("en-GB"), Provider::apple, QStringLiteral("gmw/en")};

// The settings of a user who reads in British English, in a Settings
// window whose every change is kept in `saved`. The application lists its
// voices as it starts, long before its Settings window opens: the window
// here is used once they are listed, as the pop-up puts a language first
// with its voice, and a loaded machine lists them late.
class LanguagePopUp : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs prefs = PrefsStore::load();
        prefs.languages = {kEnglish};
        prefs.languagesConfirmed = true;
        PrefsStore::save(prefs);
        window.onChange = [this](const Prefs& p) { saved.push_back(p); };
        window.refresh(PrefsStore::load());
        window.show();
        ASSERT_TRUE(desktop::waitUntil([&] { return window.isActiveWindow(); }));
        const auto listed = std::make_shared<bool>(false);
        VoiceCatalog::shared().refresh([listed] { *listed = true; });
        ASSERT_TRUE(desktop::waitUntil([&] { return *listed && !VoiceCatalog::shared().isRefreshing(); }, 90))
            << "the voices were never listed";
    }
    SettingsWindow window;
    std::vector<Prefs> saved;
};

}  // namespace

TEST_F(LanguagePopUp, ChoosingTheInterfaceLanguageSaysWhichLanguageWentFirst) {
    auto* note = window.findChild<QLabel*>(QStringLiteral("settings-language-note"));
    ASSERT_TRUE(note) << "no note under the language pop-up";
    EXPECT_FALSE(note->isVisible());

    // Japanese is the second interface language: one step down the pop-up.
    auto* popup = window.findChild<QComboBox*>(QStringLiteral("settings-language"));
    ASSERT_TRUE(popup);
    // The rows stay where they are when the note comes.
    auto* version = window.findChild<QLabel*>(QStringLiteral("settings-version"));
    ASSERT_TRUE(version);
    const QPoint versionAt = version->mapTo(&window, QPoint(0, 0));
    ASSERT_NO_FATAL_FAILURE(popups::choose(popup, 1));
    ASSERT_TRUE(desktop::waitUntil([&] { return !saved.empty(); })) << "nothing was changed";
    ASSERT_FALSE(saved.back().languages.empty());
    EXPECT_TRUE(saved.back().languages.front().code.startsWith(QStringLiteral("ja")));
    EXPECT_TRUE(desktop::waitUntil([&] { return note->isVisible(); }));
    EXPECT_TRUE(note->text().contains(QStringLiteral("Japanese")) && note->text().contains(QStringLiteral("added")))
        << note->text().toStdString();
    QApplication::processEvents();
    EXPECT_EQ(version->mapTo(&window, QPoint(0, 0)), versionAt) << "the rows moved when the note came";
}

// Trying other interface languages puts each one's reading language first,
// as the pop-up promises, and going back to English puts the user's own
// English first again, with its own voice: nothing else in the list moves
// or is lost.
TEST_F(LanguagePopUp, TryingInterfaceLanguagesAndComingBackLeavesEnglishFirstWithItsVoice) {
    auto* popup = window.findChild<QComboBox*>(QStringLiteral("settings-language"));
    ASSERT_TRUE(popup);
    const auto codes = [&] {
        QStringList out;
        for (const LanguagePref& l : saved.back().languages) out << l.code.left(2);
        return out.join(' ');
    };
    // The pop-up lists English, Japanese, Chinese, Korean, Spanish.
    const auto pick = [&](int index) {
        const size_t before = saved.size();
        popups::choose(popup, index);
        return !::testing::Test::HasFatalFailure() && desktop::waitUntil([&] { return saved.size() > before; });
    };
    ASSERT_TRUE(pick(3)) << "Korean changed nothing";
    EXPECT_EQ(codes(), QStringLiteral("ko en"));
    ASSERT_TRUE(pick(1)) << "Japanese changed nothing";
    EXPECT_EQ(codes(), QStringLiteral("ja ko en"));
    ASSERT_TRUE(pick(0)) << "English changed nothing";
    EXPECT_EQ(codes(), QStringLiteral("en ja ko"));
    EXPECT_EQ(saved.back().languages.front(), kEnglish) << "English came back with another voice";
}
