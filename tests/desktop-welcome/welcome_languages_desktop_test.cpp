// Onboarding's language list on a real desktop: three and four languages
// show whole, with no scrollbar, whether the page's texts wrap short
// (English) or long (Japanese), and nothing below the list is laid over it.
#include <QDir>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "desktop/Desktop.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/languages/LanguageTable.h"
#include "windows/welcome/WelcomeWindow.h"

// Each case switches the interface language, builds a new window from a state holding the first
// few languages, and waits for the table's last row to appear before comparing positions. The
// checks read live widget geometry, so they mean something only after that wait. A screenshot per
// case goes to the temporary folder.
TEST(OnboardingLanguages, EveryLanguageShowsWholeWithoutAScrollbar) {
    const std::vector<LanguagePref> all = {{QStringLiteral("en-GB"), Provider::kokoro, QStringLiteral("bf_emma")},
                                           {QStringLiteral("ja-JP"), Provider::apple, QString()},
                                           {QStringLiteral("ko-KR"), Provider::apple, QString()},
                                           {QStringLiteral("es-ES"), Provider::apple, QString()}};
    const struct {
        const char* language;
        int count;
    } cases[] = {{"en", 3}, {"ja", 3}, {"ja", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
        L10n::use(AppLanguage::resolve(QString::fromLatin1(c.language)));
        WelcomeState state;
        state.installed = state.voiceReady = state.dictationReady = true;
        // Takes a prefix of the list, so count may not exceed its four entries: 3 gives en-GB,
        // ja-JP and ko-KR.
        state.languages.assign(all.begin(), all.begin() + c.count);
        WelcomeWindow window;
        // The title differs per case, for example "Onboarding ja 4", so the wait by title below
        // cannot match another case's window.
        window.setWindowTitle(QStringLiteral("Onboarding %1 %2").arg(c.language).arg(c.count));
        window.apply(state);
        window.show();
        const auto shown = desktop::waitForWindow(window.windowTitle());
        ASSERT_TRUE(shown);
        ASSERT_EQ(window.page(), WelcomeWindow::Page::languages);
        LanguageListEditor& editor = *window.languageEditor();
        LanguageTable* table = editor.table();
        ASSERT_TRUE(desktop::waitUntil([&] {
            QWidget* last = table->cellWidget(c.count - 1, 0);
            return table->rowCount() == c.count && last && last->isVisible();
        }));
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the minus one: in
        // a viewport 120 high, a bottom of 119 still fits.
        const QRect last = table->visualRect(table->model()->index(c.count - 1, 0));
        EXPECT_LE(last.bottom(), table->viewport()->height() - 1) << "the last language is cut off";
        EXPECT_EQ(table->verticalScrollBar()->maximum(), 0) << "a scrollbar for " << c.count << " languages";
        const QWidget* box = editor.listView();
        // Both edges are mapped into the window's coordinates, since the two widgets may have
        // different parents; touching edges pass.
        EXPECT_GE(editor.buttons()->mapTo(&window, QPoint(0, 0)).y(), box->mapTo(&window, QPoint(0, box->height())).y())
            << "the buttons lie over the list";
        desktop::screenshot(*shown).save(
            QDir::tempPath() + QStringLiteral("/ql-onboarding-languages-%1-%2.png").arg(c.language).arg(c.count));
    }
    L10n::use(AppLanguage::english);
}
