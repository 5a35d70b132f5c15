// The Vocabulary pane: "+" adds a selected empty row that is not saved until
// it has a word; a typed word survives saving, loading and reopening; the
// placeholders, fields and headers fit their columns in every language.
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <cmath>

#include "core/L10n.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/SettingsFixture.h"

using namespace settings_fixture;

namespace {

// childAt finds the innermost visible widget at the centre of view, for a table its viewport, so
// the loop climbs the parents until it meets view. If another widget lies on top, the climb starts
// there and never passes through view. container must be an ancestor of view for mapTo to work.
bool reachable(QWidget* view, QWidget* container) {
    const QPoint centre = view->mapTo(container, view->rect().center());
    for (QWidget* hit = container->childAt(centre); hit; hit = hit->parentWidget())
        if (hit == view) return true;
    return false;
}

// A rectangle at 10, 20 that is 30 wide and 40 high gives "{{10, 20}, {30, 40}}".
QString rectText(const QRect& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Lists the frames from view outwards, stopping short of container. Each is relative to its own
// parent, so a failure message shows at which level the layout went wrong.
QString frames(QWidget* view, QWidget* container) {
    QStringList parts;
    for (QWidget* w = view; w && w != container; w = w->parentWidget()) parts << rectText(w->geometry());
    return parts.join(QStringLiteral(" in "));
}

Prefs withEntries(std::vector<VocabEntry> entries) {
    Prefs p;
    p.vocabularyEntries = std::move(entries);
    return p;
}

}  // namespace

QL_CHECK_GROUP(vocabularyAdd) {
    using UnitTests::check;
    // One saved entry fills row 0, so the row added by + is row 1 throughout.
    Opened first = open(withEntries({{"Lackawanna", "lack uh wah nuh", ""}}), QStringLiteral("Vocabulary"));
    QWidget* container = first.window.get();
    QTableWidget* table = first.window->vocabularyTable();
    QPushButton* plus = buttonTitled(container, QStringLiteral("+"));
    // The steps below use both pointers unchecked. The window is closed on this way out as well.
    if (!table || !plus) {
        UnitTests::setupFailure(QStringLiteral("the Vocabulary pane shows its table and +"));
        close(first);
        return;
    }
    check("a click on the Vocabulary + reaches it", reachable(plus, container),
          [&] { return frames(plus, container); });
    check("a click on the Vocabulary table reaches it", reachable(table, container),
          [&] { return frames(table, container); });
    plus->click();
    RunLoop::spin(0.02);
    check("+ adds a row", table->rowCount() == 2, [&] { return QStringLiteral("%1 rows").arg(table->rowCount()); });
    // Only the top of the first selected range is read; -1 stands for no selection and cannot be
    // mistaken for a row.
    const int selected = table->selectedRanges().isEmpty() ? -1 : table->selectedRanges().front().topRow();
    check("the added row is selected", selected == 1, [&] { return QStringLiteral("row %1").arg(selected); });
    QLineEdit* added = first.window->vocabField(1, 0);
    check("the added row has an empty word field", table->rowCount() == 2 && added && added->text().isEmpty());

    // Leaving the field without typing must not remove the row. The signal is also emitted by
    // hand, so its handler runs even if the field never had the focus.
    if (QWidget* focused = first.window->focusWidget()) focused->clearFocus();
    if (added) emit added->editingFinished();
    check("an empty added row stays while it is edited", table->rowCount() == 2,
          [&] { return QStringLiteral("%1 rows").arg(table->rowCount()); });
    // last is empty as long as nothing was saved. The fallback then stands for the unchanged list,
    // since no save at all is as good as one without the empty row.
    const QStringList saved = words(first.last->value_or(withEntries({{"Lackawanna", "", ""}})).vocabularyEntries);
    check("an empty row is not saved", saved == QStringList{"Lackawanna"}, [&] { return Describe::textList(saved); });

    // setText does not emit editingFinished, so the signal has to follow for the word to be taken
    // as entered.
    if (added) {
        added->setText(QStringLiteral("Scranton"));
        emit added->editingFinished();
    }
    // If nothing was saved, the list is empty and the check fails, instead of an empty optional
    // being read.
    const QStringList typed = *first.last ? words((*first.last)->vocabularyEntries) : QStringList();
    check("a word typed in the added row is saved", typed == QStringList({"Lackawanna", "Scranton"}),
          [&] { return Describe::textList(typed); });

    // Stays empty if either encoding or decoding fails, and the next check then reports it.
    std::optional<Prefs> decoded;
    if (*first.last)
        if (auto bytes = (*first.last)->encode()) decoded = Prefs::decode(*bytes);
    check("the added word survives a save and load",
          decoded && words(decoded->vocabularyEntries) == QStringList({"Lackawanna", "Scranton"}));
    close(first);

    // Opened from the decoded settings, not the ones in memory, so the word has to come through
    // the stored form to be listed.
    Opened second = open(decoded.value_or(Prefs()), QStringLiteral("Vocabulary"));
    QLineEdit* reopened = second.window->vocabField(1, 0);
    // Keeps a missing second row apart from one whose field is empty; the failure message depends
    // on that difference.
    const std::optional<QString> read = reopened ? std::optional<QString>(reopened->text()) : std::nullopt;
    QTableWidget* reopenedTable = second.window->vocabularyTable();
    check("Settings reopened lists the added word",
          reopenedTable && reopenedTable->rowCount() == 2 && read == QStringLiteral("Scranton"),
          [&] { return read.value_or(QStringLiteral("no second row")); });
    close(second);

    for (AppLanguage language : AppLanguage::allCases()) {
        // Set before the window opens, so the pane is built with the texts of this language.
        L10n::use(language);
        const QString code = language.rawValue();
        // A placeholder shows only in an empty field, so the single entry is left blank.
        Opened o = open(withEntries({VocabEntry()}), QStringLiteral("Vocabulary"));
        QTableWidget* t = o.window->vocabularyTable();
        // One language that cannot be set up is reported and skipped; the others are still
        // checked.
        if (!t || t->rowCount() != 1) {
            UnitTests::setupFailure(QStringLiteral("the Vocabulary table shows an empty row (%1)").arg(code));
            close(o);
            continue;
        }
        const QRect visible = t->viewport()->rect();
        for (int c = 0; c < 2; ++c) {
            const QString id = c == 0 ? QStringLiteral("term") : QStringLiteral("say");
            QLineEdit* field = o.window->vocabField(0, c);
            const QRect cellRect = t->visualRect(t->model()->index(0, c));
            if (field) {
                const QFontMetricsF metrics(field->font());
                const double needed = std::ceil(metrics.horizontalAdvance(field->placeholderText())) + 4;
                // A column may run past the visible edge, so the nearer of the two right ends
                // counts. With a cell from 180 to 320 and the view ending at 300, 120 are
                // available, not 140.
                const double available = std::min(visible.right(), cellRect.right()) - cellRect.left();
                check(QStringLiteral("the %1 placeholder is whole (%2)").arg(id, code),
                      !field->placeholderText().isEmpty() && needed <= available, [&] {
                          return QStringLiteral("\"%1\" needs %2 pt, has %3")
                              .arg(field->placeholderText())
                              .arg(needed, 0, 'f', 0)
                              .arg(available, 0, 'f', 0);
                      });
                if (QWidget* holder = field->parentWidget()) {
                    const QRect f = field->geometry();
                    // Dividing by 2.0 keeps the halves: a field 21 high at 4 has its middle at
                    // 14.5, and a holder 30 high at 15. The difference of 0.5 is just allowed, as
                    // an odd and an even height cannot meet exactly.
                    const double fieldMid = f.y() + f.height() / 2.0, holderMid = holder->height() / 2.0;
                    // The field must also be more than 2 lower than its holder; one stretched over
                    // the whole row would always count as centred.
                    check(QStringLiteral("the %1 field is centred in its row (%2)").arg(id, code),
                          f.height() < holder->height() - 2 && std::abs(fieldMid - holderMid) <= 0.5,
                          [&] { return QStringLiteral("field %1 in %2").arg(rectText(f), rectText(holder->rect())); });
                }
            }
            const QTableWidgetItem* headerItem = t->horizontalHeaderItem(c);
            const QString title = headerItem ? headerItem->text() : QString();
            QHeaderView* header = t->horizontalHeader();
            const double headerNeeds = QFontMetricsF(header->font()).horizontalAdvance(title) + 8;
            const int left = header->sectionViewportPosition(c);
            const double headerHas = std::min(visible.right(), left + header->sectionSize(c)) - left;
            // A missing header item must fail by itself, because its empty title would need just 8
            // and pass as whole.
            check(QStringLiteral("the %1 header is whole (%2)").arg(id, code), headerItem && headerNeeds <= headerHas, [&] {
                if (!headerItem) return QStringLiteral("no header item");
                return QStringLiteral("\"%1\" needs %2 pt, has %3")
                    .arg(title)
                    .arg(headerNeeds, 0, 'f', 0)
                    .arg(headerHas, 0, 'f', 0);
            });
        }
        close(o);
    }
    // The last pass leaves its own language set for the whole program, so English is restored for
    // the groups that follow.
    L10n::use(AppLanguage::english);
    RunLoop::spin(0.3);
}
