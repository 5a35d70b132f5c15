// Choosing the interface language in Settings › General puts that language
// first in the reading and dictation languages, and the pane says so.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "windows/settings/SettingsWindow.h"

TEST(SettingsLanguageNote, ChoosingTheInterfaceLanguageSaysWhichLanguageWentFirst) {
    Prefs prefs = PrefsStore::load();
    prefs.languages = {LanguagePref{QStringLiteral("en-GB"), Provider::apple, QStringLiteral("gmw/en")}};
    prefs.languagesConfirmed = true;
    PrefsStore::save(prefs);
    SettingsWindow window;
    std::vector<Prefs> saved;
    window.onChange = [&](const Prefs& p) { saved.push_back(p); };
    window.refresh(PrefsStore::load());
    window.show();
    ASSERT_TRUE(desktop::waitUntil([&] { return window.isActiveWindow(); }));
    auto* note = window.findChild<QLabel*>(QStringLiteral("settings-language-note"));
    ASSERT_TRUE(note) << "no note under the language pop-up";
    EXPECT_FALSE(note->isVisible());

    // Japanese is the second interface language: one step down the pop-up.
    auto* popup = window.findChild<QComboBox*>(QStringLiteral("settings-language"));
    ASSERT_TRUE(popup);
    desktop::clickOn(popup);
    ASSERT_TRUE(desktop::waitUntil([&] { return popup->view()->isVisible(); }));
    desktop::pressKey(QStringLiteral("Down"));
    desktop::pressKey(QStringLiteral("Return"));
    ASSERT_TRUE(desktop::waitUntil([&] { return !saved.empty(); })) << "nothing was changed";
    ASSERT_FALSE(saved.back().languages.empty());
    EXPECT_TRUE(saved.back().languages.front().code.startsWith(QStringLiteral("ja")));
    EXPECT_TRUE(desktop::waitUntil([&] { return note->isVisible(); }));
    EXPECT_TRUE(note->text().contains(QStringLiteral("Japanese")) && note->text().contains(QStringLiteral("added")))
        << note->text().toStdString();
}
