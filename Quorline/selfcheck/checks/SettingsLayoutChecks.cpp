// The Settings window's layout promises in every interface language: no pane
// needs more width than the window opens at.
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include "core/L10n.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/SettingsFixture.h"

QL_CHECK_GROUP(settingsLayout) {
    const AppLanguage remembered = L10n::language();
    for (AppLanguage language : AppLanguage::allCases()) {
        L10n::use(language);
        settings_fixture::Opened o = settings_fixture::open(Prefs(), QStringLiteral("General"));
        const int opens = o.window->width();
        QStringList notes;
        for (const QString& tab : SettingsWindow::tabIDs()) {
            o.window->select(tab);
            RunLoop::spin(0.01);
            auto* area = qobject_cast<QScrollArea*>(o.window->paneView(tab));
            if (!area || !area->widget()) {
                notes << QStringLiteral("%1 has no page").arg(tab);
                continue;
            }
            // The page scrolls only vertically: its width must fit beside the
            // sidebar with room for the scroller.
            const int side = o.window->width() - area->width();
            const int fitting =
                side + area->widget()->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width();
            if (fitting > opens) notes << QStringLiteral("%1 %2").arg(tab).arg(fitting);
        }
        UnitTests::check(
            QStringLiteral("every Settings pane fits the width the window opens at (%1)").arg(language.rawValue()),
            notes.isEmpty(),
            [&] { return QStringLiteral("opens %1; ").arg(opens) + notes.join(QStringLiteral(", ")); });
        settings_fixture::close(o);
    }
    L10n::use(remembered);
}
