// The Settings history lists: a row's own delete button takes its entry out
// of the store and its row out of the window at once.
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "support/TestHome.h"
#include "windows/settings/SettingsWindow.h"

namespace {

// The history stores of this program are the test home's.
const auto* home = testhome::registerHome("quorline-settings-home-");

bool shows(const QWidget* window, const QString& text) {
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

}  // namespace

TEST(SettingsHistory, ARowsOwnDeleteButtonRemovesItsEntryAndRowAtOnce) {
    ASSERT_TRUE(kTestHome());
    HistoryStore& dictations = HistoryStore::dictations();
    dictations.clear();
    dictations.add(QStringLiteral("Kept dictation"));
    dictations.add(QStringLiteral("Deleted dictation"));
    const QUuid deleted = dictations.items().front().id;

    SettingsWindow window;
    window.loginItemEnabled = [] { return false; };
    window.refresh(Prefs());
    window.select(QStringLiteral("Dictation"));
    window.showHistory(HistoryKind::dictations);
    auto* trash =
        window.findChild<QToolButton*>(QStringLiteral("history-trash-") + deleted.toString(QUuid::WithoutBraces));
    ASSERT_NE(trash, nullptr);
    ASSERT_TRUE(shows(&window, QStringLiteral("Deleted dictation")));
    trash->click();

    ASSERT_EQ(dictations.items().size(), 1u);
    EXPECT_EQ(dictations.items().front().text, QStringLiteral("Kept dictation"));
    EXPECT_FALSE(shows(&window, QStringLiteral("Deleted dictation"))) << "the deleted row is still in the window";
    EXPECT_TRUE(shows(&window, QStringLiteral("Kept dictation")));
    // The row whose button was clicked goes once its click is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<QToolButton*>(QStringLiteral("history-trash-") + deleted.toString(QUuid::WithoutBraces)),
              nullptr);
    dictations.clear();
}
