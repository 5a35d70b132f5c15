// Adding a language whose better voices need a pack this installation never
// gets (nothing is downloaded at run time): no download is offered, and the
// row has no "Improve…" button. The languages come from the real engine.
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "LanguagesTestWindow.h"
#include "desktop/Desktop.h"
#include "platform/queues/RunLoop.h"
#include "support/ReadingEngineHome.h"
#include "synthesis/VoiceCatalog.h"
#include "windows/languages/FilteringMenu.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/languages/LanguageTable.h"

TEST(VoiceOffer, NoDownloadIsOfferedForAVoiceThatCannotBeHad) {
    readingtest::homeRoot(QStringLiteral("ql-voice-offer-"));
    ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
    // The callback alone is not enough: the wait below also asks for engine voices, because what
    // is said about Japanese further down depends on them being in the catalogue.
    bool refreshed = false;
    VoiceCatalog::shared().refresh([&] { refreshed = true; });
    ASSERT_TRUE(desktop::waitUntil([&] { return refreshed && VoiceCatalog::shared().hasEngineVoices(); }, 90));
    const auto japanese = VoiceCatalog::shared().capability(QStringLiteral("ja-JP"));
    ASSERT_TRUE(japanese && japanese->isAvailable()) << "no Japanese voice on this computer";
    ASSERT_TRUE(japanese->needsExtra) << "Japanese's engine voices are usable here: nothing to test";

    LanguagesTestWindow shown;
    LanguageListEditor& editor = shown.editor;
    ASSERT_TRUE(shown.show({{QStringLiteral("en-GB"), Provider::kokoro, QStringLiteral("bf_emma")}}));
    // Waits for a catalogue refresh still running to end, so that the menu and the rows are not
    // judged against a list that is changing.
    ASSERT_TRUE(desktop::waitUntil([&] { return !VoiceCatalog::shared().isRefreshing(); }, 90));

    // Japanese, from the add menu, as a user picks it.
    desktop::clickOn(editor.addButton());
    ASSERT_TRUE(desktop::waitUntil([&] { return editor.addMenu() && editor.addMenu()->isVisible(); }));
    QMenu* menu = editor.addMenu();
    RunLoop::spin(0.2);
    desktop::typeText(QStringLiteral("japan"));
    // Found by object name, "add-" and the language's identifier, so the lookup does not depend on
    // the wording of the row.
    QAction* add = menu->findChild<QAction*>(QStringLiteral("add-ja-JP"));
    ASSERT_TRUE(add);
    // An action without a laid-out rectangle has no centre to click, so the filter has to have
    // settled with this row still shown.
    ASSERT_TRUE(desktop::waitUntil([&] { return add->isVisible() && !menu->actionGeometry(add).isEmpty(); }));
    RunLoop::spin(0.2);
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(add).center());
    desktop::click(at.x(), at.y());
    // One language was there at the start, en-GB, so two means that the click added Japanese.
    ASSERT_TRUE(desktop::waitUntil([&] { return editor.declared().size() == 2; }));
    // An alert that must not come cannot be waited for; this gives a late one time to turn up.
    RunLoop::spin(0.5);
    EXPECT_TRUE(shown.alerts.empty()) << "offered: "
                                      << (shown.alerts.empty() ? "" : shown.alerts.front().toStdString());
    // Row 0 is en-GB and row 1 the language just added; column 2 holds the widget searched for the
    // button.
    QWidget* status = editor.table()->cellWidget(1, 2);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->findChild<QPushButton*>(QStringLiteral("improve-1"))) << "an Improve… that cannot work";
    EXPECT_TRUE(editor.note()->text().isEmpty()) << editor.note()->text().toStdString();
    desktop::screenshot(shown.window.winId()).save(readingtest::homeRoot() + "/../ql-voice-offer.png");
    readingtest::stopEngine();
}
