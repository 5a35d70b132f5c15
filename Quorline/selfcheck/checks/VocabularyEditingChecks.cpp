// A word or a respelling typed in the Vocabulary table is saved however the
// edit ends (Tab, a click elsewhere, closing the window), and "–" pressed
// while a row is being edited removes that row and leaves the next alone.
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/SettingsFixture.h"

using namespace settings_fixture;

namespace {

// Each ending is run against both a new word and a respelling. A value added here needs a case in
// wayName and in endEdit, and a place in the loop of the check group.
enum class Way { tab, clickElsewhere, closing };

const char* wayName(Way way) {
    switch (way) {
    case Way::tab: return "Tab";
    case Way::clickElsewhere: return "a click elsewhere";
    case Way::closing: return "closing the window";
    }
    return "";
}

// Only the term is filled in. The say field starts empty, so a respelling found in the saved
// preferences must have come from the typing.
Prefs withEntries(const QStringList& terms) {
    Prefs p;
    for (const QString& t : terms) p.vocabularyEntries.push_back({t, QString(), QString()});
    return p;
}

// Focuses the field and types over its text, as the user would; false when
// the field cannot take the focus.
bool typeInto(QLineEdit* field, const QString& text) {
    // A null field counts as one that cannot be typed into, so callers pass a lookup's result
    // straight in without testing it.
    if (!field) return false;
    field->setFocus(Qt::MouseFocusReason);
    // Focus changes may need a turn of the event loop before they show, so hasFocus is asked only
    // after it.
    RunLoop::spin(0.01);
    if (!field->hasFocus()) return false;
    // insert replaces the selection. Without selectAll, typing over "Pim" would leave the old
    // letters beside the new ones.
    field->selectAll();
    field->insert(text);
    return true;
}

// Ends the edit in the given way, then turns the event loop so that a save queued by the ending
// arrives before the caller reads o.last.
void endEdit(Way way, Opened& o, QLineEdit* field) {
    switch (way) {
    case Way::tab: {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
        break;
    }
    case Way::clickElsewhere:
        // Taking the focus away is what a click elsewhere does to the field. The window may have
        // no focus widget, hence the test.
        if (QWidget* focused = o.window->focusWidget()) focused->clearFocus();
        break;
    case Way::closing: o.window->closeWindow(); break;
    }
    RunLoop::spin(0.01);
}

// Tells "no save happened" apart from "a save with an empty list", and lists the say or the term
// column depending on which one was edited.
QString savedDetail(const std::optional<Prefs>& last, bool says) {
    if (!last) return QStringLiteral("saved nothing");
    QStringList list;
    for (const VocabEntry& e : last->vocabularyEntries) list << (says ? e.say : e.term);
    return QStringLiteral("saved ") + Describe::textList(list);
}

}  // namespace

QL_CHECK_GROUP(vocabularyCommitsOnEndEditing) {
    using UnitTests::check;
    for (Way way : {Way::tab, Way::clickElsewhere, Way::closing}) {
        const QString name = QString::fromLatin1(wayName(way));
        {
            // Each case opens its own window and closes it again, so o.last holds only what this
            // edit saved.
            Opened o = open(withEntries({"Pim"}), QStringLiteral("Vocabulary"));
            QPushButton* plus = buttonTitled(o.window.get(), QStringLiteral("+"));
            if (!o.window->vocabularyTable() || !plus) {
                UnitTests::setupFailure(QStringLiteral("the Vocabulary pane shows its table and + (%1)").arg(name));
            } else {
                plus->click();
                // Pim is row 0, so the row that + adds is row 1. Column 0 holds the word and
                // column 1 the respelling.
                QLineEdit* field = o.window->vocabField(1, 0);
                if (!typeInto(field, QStringLiteral("Dasko"))) {
                    UnitTests::setupFailure(QStringLiteral("the added word field takes typing (%1)").arg(name));
                } else {
                    endEdit(way, o, field);
                    const auto& last = *o.last;
                    check(QStringLiteral("a word typed in Vocabulary is saved when %1 ends the edit").arg(name),
                          last && words(last->vocabularyEntries) == QStringList({"Pim", "Dasko"}),
                          [&] { return savedDetail(last, false); });
                }
            }
            close(o);
        }
        {
            Opened o = open(withEntries({"Pim"}), QStringLiteral("Vocabulary"));
            QLineEdit* field = o.window->vocabularyTable() ? o.window->vocabField(0, 1) : nullptr;
            if (!typeInto(field, QStringLiteral("Tove"))) {
                UnitTests::setupFailure(QStringLiteral("the Reading says field takes typing (%1)").arg(name));
            } else {
                endEdit(way, o, field);
                const auto& last = *o.last;
                QStringList says;
                if (last)
                    for (const VocabEntry& e : last->vocabularyEntries) says << e.say;
                check(QStringLiteral("a respelling typed in Vocabulary is saved when %1 ends the edit").arg(name),
                      last && says == QStringList{"Tove"}, [&] { return savedDetail(last, true); });
            }
            close(o);
        }
    }

    // Two entries are needed: the second shows whether the removal, or the unfinished edit,
    // touched the row below.
    Opened o = open(withEntries({"Pim", "CPZM"}), QStringLiteral("Vocabulary"));
    QTableWidget* table = o.window->vocabularyTable();
    QPushButton* minus = buttonTitled(o.window.get(), QStringLiteral("–"));
    if (!table || !minus) {
        UnitTests::setupFailure(QStringLiteral("the Vocabulary pane shows its table and –"));
    } else {
        table->selectRow(0);
        typeInto(o.window->vocabField(0, 0), QStringLiteral("Dasko"));
        // endEdit is not called first, so the typed text is still pending when the row goes. Were
        // it written to row 0 after the removal, the saved list would be Dasko instead of CPZM.
        minus->click();
        const auto& last = *o.last;
        check("– while editing a row removes that row and leaves the next alone",
              last && words(last->vocabularyEntries) == QStringList{"CPZM"}, [&] { return savedDetail(last, false); });
    }
    close(o);
    // A longer turn of the event loop, so that work still queued after the last close runs before
    // the group returns.
    RunLoop::spin(0.3);
}
