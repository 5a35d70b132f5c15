// The reading-language list on a real desktop: Spanish added from the add
// menu, dragged above English with the mouse, given another voice, and its
// sample heard through the audio output; the last language cannot be
// removed.
#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "LanguagesTestWindow.h"
#include "desktop/Desktop.h"
#include "platform/audio/SystemVoices.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/queues/RunLoop.h"
#include "reading/picker/VoicePickerButton.h"
#include "reading/picker/VoiceSample.h"
#include "synthesis/VoiceCatalog.h"
#include "windows/languages/FilteringMenu.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/languages/LanguageTable.h"

namespace {

// The lambda runs while the globals are set up, before the tests start, because SDL reads these
// variables when audio opens. The disk driver writes samples to a file, so playback can be
// measured without a sound card. The final 0 of setenv keeps a value the environment already has.
const bool diskAudio = [] {
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    setenv("SDL_DISKAUDIODELAY", "0", 0);
    return true;
}();

// Gives screen coordinates, as the desktop's mouse calls need them. A widget of 100 by 20 gives
// its own point (49, 9), since QRect halves left plus right and rounds down.
QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
// Clicks where the window manager put the widget, once Qt has heard where
// that is: a window the manager moves to fit the screen (the one opened
// near the bottom) is otherwise clicked at its old place on a loaded machine.
void clickOn(QWidget* w) {
    // The outcome of the wait is dropped on purpose: if the two places never agree, the click
    // still happens and the caller's next wait reports the failure. Both sides are top-left
    // corners of the window without its frame.
    desktop::waitUntil([&] {
        const auto placed = desktop::windowGeometry(w->window()->winId());
        return placed && QPoint(placed->x, placed->y) == w->window()->geometry().topLeft();
    });
    desktop::clickOn(w);
}

// Takes the first matches in the order SystemVoices lists them, so "en" accepts en-US as well as
// en-GB. It may return fewer than asked, even none, which is why the tests assert the size before
// indexing.
std::vector<VoiceOption> systemVoices(const QString& prefix, int most) {
    std::vector<VoiceOption> out;
    for (const SystemVoice& v : SystemVoices::all()) {
        if (!v.language.startsWith(prefix) || int(out.size()) >= most) continue;
        VoiceOption o;
        o.id = v.identifier;
        o.name = v.name;
        // The same provider as in language() and in the rows the tests declare, so a row's voice
        // can be found among its language's voices.
        o.provider = Provider::apple;
        o.quality = 1;
        out.push_back(o);
    }
    return out;
}

// Flattens a catalogue to "code/voice" entries in order, for comparing two catalogues. A different
// order counts as a difference; a language without voices adds no entry and so goes unnoticed.
QStringList voiceIds(const std::vector<LanguageCapability>& list) {
    QStringList ids;
    for (const auto& c : list)
        for (const auto& v : c.voices) ids << c.code + QLatin1Char('/') + v.id;
    return ids;
}

// The voices come in by value and are moved on, so callers keep their own vector and can still
// read ids such as english[0].id afterwards.
LanguageCapability language(const QString& code, const QString& name, std::vector<VoiceOption> voices) {
    LanguageCapability c;
    c.code = code;
    c.name = name;
    c.voices = std::move(voices);
    c.preferred = Provider::apple;
    return c;
}

// Keeps the row order, so one comparison checks both which languages are listed and how they are
// ranked.
QStringList codes(const std::vector<LanguagePref>& list) {
    QStringList out;
    for (const auto& p : list) out << p.code;
    return out;
}

}  // namespace

// The steps build on one another: the row added from the menu is the one dragged, given a voice
// and played. ASSERT guards what later steps dereference or rely on, EXPECT the rest.
TEST(LanguageListOnDesktop, AddSpanishDragItFirstPickAVoiceAndHearIt) {
    const auto english = systemVoices("en", 1);
    // Two voices are needed because the row starts on spanish[0] and is later switched to
    // spanish[1].
    const auto spanish = systemVoices("es", 2);
    ASSERT_EQ(english.size(), 1u) << "no installed English system voice";
    ASSERT_EQ(spanish.size(), 2u) << "fewer than two installed Spanish system voices";
    const std::vector<LanguageCapability> ours = {language("en-US", "English (US)", english),
                                                  language("es-ES", "Spanish (Spain)", spanish)};
    // The catalogue is shared by the whole process, so it is filled before the editor exists,
    // replacing whatever an earlier test adopted.
    VoiceCatalog::shared().adopt(ours, false);
    // Each time the window comes to the front the list asks for a discovery;
    // whatever it finds, the test's own list goes back in place.
    const auto keepOurs = NotificationCenter::shared().addObserver(VoiceCatalog::voiceCatalogChanged(), [&](auto&) {
        // The comparison ends the loop: should adopt() announce a change itself, the second call
        // finds equal ids and does nothing.
        if (voiceIds(VoiceCatalog::shared().capabilities()) != voiceIds(ours))
            VoiceCatalog::shared().adopt(ours, false);
    });

    LanguagesTestWindow shown;
    LanguageListEditor& editor = shown.editor;
    auto& changes = shown.changes;
    auto& alerts = shown.alerts;
    ASSERT_TRUE(shown.show({{"en-US", Provider::apple, english[0].id}}));
    EXPECT_TRUE(changes.empty()) << "set() never reports a change";
    // A discovery still running could swap the catalogue while the menu is being read, so it has
    // to finish before "+" is clicked.
    ASSERT_TRUE(desktop::waitUntil([&] { return !VoiceCatalog::shared().isRefreshing(); }, 90));

    // Add Spanish from the menu under "+".
    clickOn(editor.addButton());
    // The pointer is tested first because there may be no menu until the click has been handled.
    ASSERT_TRUE(desktop::waitUntil([&] { return editor.addMenu() && editor.addMenu()->isVisible(); }));
    QMenu* menu = editor.addMenu();
    QAction* add = menu->findChild<QAction*>(QStringLiteral("add-es-ES"));
    ASSERT_NE(add, nullptr);
    for (QAction* a : menu->actions()) {
        EXPECT_NE(a->data().toString(), QStringLiteral("en-US")) << "a listed language offered";
        // Every language is offered by its name, never by a bare code.
        if (!a->data().toString().isEmpty()) {
            // compare() returns 0 for equal text, so "es-es" as the title of es-ES would fail here
            // and "Spanish (Spain)" passes.
            EXPECT_NE(a->text().trimmed().compare(a->data().toString(), Qt::CaseInsensitive), 0)
                << "a bare code: " << a->text().toStdString();
        }
    }
    // Typed keys narrow the list to the languages whose name holds them.
    auto* filtering = qobject_cast<FilteringMenu*>(menu);
    ASSERT_NE(filtering, nullptr);
    RunLoop::spin(0.2);
    desktop::typeText(QStringLiteral("spa"));
    // The keys arrive as separate events, so the wait is for the full "spa" and not for the first
    // letter.
    ASSERT_TRUE(desktop::waitUntil([&] { return filtering->filter() == QStringLiteral("spa"); }))
        << filtering->filter().toStdString();
    EXPECT_TRUE(add->isVisible());
    // Actions without data stand for no language and may stay visible whatever is typed.
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->data().isNull()) {
            EXPECT_TRUE(a->text().contains("Spa", Qt::CaseInsensitive)) << a->text().toStdString();
        }
    RunLoop::spin(0.2);
    desktop::screenshot()
        .copy(menu->geometry().adjusted(-4, -4, 4, 4))
        .save(QDir::tempPath() + "/ql-add-menu-typed.png");
    // Measured after the typing, because narrowing the menu moves its items. actionGeometry() is
    // relative to the menu and is mapped to the screen for the click.
    const QRect item = menu->actionGeometry(add);
    const QPoint at = menu->mapToGlobal(item.center());
    RunLoop::spin(0.2);
    desktop::click(at.x(), at.y());
    ASSERT_TRUE(desktop::waitUntil([&] { return editor.declared().size() == 2; }));
    EXPECT_EQ(codes(editor.declared()), (QStringList{"en-US", "es-ES"}));
    ASSERT_EQ(changes.size(), 1u);
    // The default here is the first voice in the adopted list, which is why spanish[0] is
    // compared.
    EXPECT_EQ(editor.declared()[1].voice, spanish[0].id) << "a new language starts on its default voice";

    // Drag Spanish above English, once the menu has let go of the pointer
    // and the new row has its place.
    ASSERT_TRUE(desktop::waitUntil([&] { return !QApplication::activePopupWidget() && !menu->isVisible(); }));
    RunLoop::spin(0.3);
    QWidget* spanishName = editor.table()->cellWidget(1, 0);
    QWidget* englishName = editor.table()->cellWidget(0, 0);
    ASSERT_TRUE(spanishName && englishName);
    const QPoint from = centreOf(spanishName);
    // Three pixels below the top edge of the English name, so the drop asks for the place above
    // that row and not below it. Both points are taken before the drag, while the rows are still
    // in their old places.
    const QPoint to = englishName->mapToGlobal(QPoint(englishName->width() / 2, 3));
    ASSERT_TRUE(desktop::dragWhileSpinning(from.x(), from.y(), to.x(), to.y())) << "the drag never ended";
    ASSERT_TRUE(desktop::waitUntil([&] {
        return codes(editor.declared()) == QStringList{"es-ES", "en-US"};
    })) << codes(editor.declared()).join(' ').toStdString();
    // Looks at the last report and not at the number of reports, so the drag may report more than
    // once.
    EXPECT_EQ(codes(changes.back()), (QStringList{"es-ES", "en-US"}));

    // Another Spanish voice for the (now first) Spanish row, through the
    // path its voice picker takes (the picker lists one system voice per
    // language, so it cannot offer the second one here), then its sample.
    auto* picker = qobject_cast<VoicePickerButton*>(editor.table()->cellWidget(0, 1));
    // Fetched after the drag, since row 0 now belongs to Spanish and a widget taken earlier could
    // belong to another row.
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedID(), spanish[0].id) << "the moved row's picker shows its voice";
    const QString other = spanish[1].id;
    // Calling an empty std::function throws, so the callback is checked first.
    ASSERT_TRUE(bool(picker->onPick));
    picker->onPick(other);
    EXPECT_EQ(editor.declared()[0].voice, other);
    EXPECT_EQ(changes.back()[0].voice, other);
    editor.pickVoice(0, QStringLiteral("no-such-voice"));
    EXPECT_EQ(editor.declared()[0].voice, other) << "a voice the language lacks is ignored";

    // Looks the button up anew on each call, because the cell may be rebuilt when the row changes
    // between play and stop. The name carries the row number, and a missing cell gives null.
    const auto previewButton = [&] {
        QWidget* cell = editor.table()->cellWidget(0, 2);
        return cell ? cell->findChild<QPushButton*>(QStringLiteral("preview-0")) : nullptr;
    };
    auto* play = previewButton();
    ASSERT_NE(play, nullptr);
    // Read before the click, so that bytes written earlier do not count towards the sample.
    const qint64 before = desktop::audioOutputBytes();
    clickOn(play);
    // Loading may be too short to be seen, so either state will do. An empty value differs from
    // row 0, which is why "== 0" means the first row and "!previewRow()" further down means no
    // row.
    ASSERT_TRUE(desktop::waitUntil([&] { return editor.previewRow() == 0 || editor.previewLoadingRow() == 0; }, 5));
    ASSERT_TRUE(desktop::waitUntil([&] { return editor.previewRow() == 0; }, 30))
        << editor.note()->text().toStdString();
    auto* stop = previewButton();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->property("symbol").toString(), QStringLiteral("stop.fill"));
    // With 2000 bytes written before, the total must pass 10000, so a few stray bytes are not
    // taken for the sample.
    EXPECT_TRUE(desktop::waitUntil([&] { return desktop::audioOutputBytes() > before + 8000; }, 15))
        << "the sample never reached the audio output";
    EXPECT_TRUE(desktop::waitUntil([&] { return !editor.previewRow(); }, 30)) << "the row never went back to idle";
    EXPECT_TRUE(alerts.empty()) << "no better voice exists, so nothing is offered";
}

TEST(LanguageListOnDesktop, TheLastLanguageCannotBeRemoved) {
    const auto english = systemVoices("en", 1);
    ASSERT_EQ(english.size(), 1u);
    VoiceCatalog::shared().adopt({language("en-US", "English (US)", english)}, false);
    LanguagesTestWindow shown(QStringLiteral("One Language"));
    LanguageListEditor& editor = shown.editor;
    int beeps = 0;
    // Replaces the sound with a counter, so the refusal can be checked without hearing it.
    editor.beep = [&] { ++beeps; };
    ASSERT_TRUE(shown.show({{"en-US", Provider::apple, english[0].id}}));

    ASSERT_TRUE(desktop::waitUntil([&] { return !VoiceCatalog::shared().isRefreshing(); }, 90));
    // The row is selected first; otherwise the button could be disabled merely because nothing is
    // selected.
    editor.table()->selectRow(0);
    ASSERT_FALSE(editor.table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(editor.removeButton()->isEnabled()) << "the only row cannot be removed";
    // Called directly because a disabled button takes no click; this checks that the method
    // refuses by itself too.
    editor.removeLanguage();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(editor.note()->text(), QStringLiteral("Keep at least one language."));
    EXPECT_EQ(editor.declared().size(), 1u);
    EXPECT_TRUE(shown.changes.empty());
}

// Every language shows whole in the settings table (four, five, six: the
// last row is not cut off and nothing scrolls), and the status column is as
// wide as its buttons, not a blank strip. Screenshots: ql-languages-N.png.
TEST(LanguageListOnDesktop, EveryLanguageShowsWhole) {
    const auto english = systemVoices("en", 1);
    ASSERT_EQ(english.size(), 1u);
    const char* codes[] = {"en-US", "de-DE", "fr-FR", "es-ES", "it-IT", "ja-JP"};
    for (int count : {4, 5, 6}) {
        SCOPED_TRACE(count);
        LanguagesTestWindow shown(QStringLiteral("Languages %1").arg(count));
        std::vector<LanguagePref> list;
        // The rows share one English voice, as only the layout is measured here. A count above six
        // would read past the end of codes.
        for (int i = 0; i < count; ++i) list.push_back({codes[i], Provider::apple, english[0].id});
        ASSERT_TRUE(shown.show(list));
        QTableWidget* table = shown.editor.table();
        ASSERT_TRUE(desktop::waitUntil([&] { return table->isVisible() && table->rowCount() == count; }));
        // visualRect() is in viewport coordinates, and QRect's bottom is its last pixel row: a row
        // of 30 starting at 90 ends at 119, which just fits a viewport of 120.
        const QRect last = table->visualRect(table->model()->index(count - 1, 0));
        EXPECT_LE(last.bottom(), table->viewport()->height() - 1) << "the last row is cut off";
        EXPECT_EQ(table->verticalScrollBar()->maximum(), 0);
        QWidget* play = table->cellWidget(0, 2);
        ASSERT_TRUE(play);
        // Allows 12 pixels around the button: one that wants 28 may have a column of up to 40.
        EXPECT_LE(table->columnWidth(2), play->sizeHint().width() + 12) << "a blank status column";
        desktop::screenshot(shown.window.winId())
            .save(QDir::tempPath() + QStringLiteral("/ql-languages-%1.png").arg(count));
    }
}

// Every language this computer speaks is more than a screen holds: the add
// menu still opens at its button, within the screen, and scrolls, in both
// looks and with the button high and low on the screen.
TEST(LanguageListOnDesktop, TheLongAddMenuOpensAtItsButton) {
    std::map<QString, std::vector<VoiceOption>> byCode;
    for (const SystemVoice& v : SystemVoices::all()) {
        // The first voice listed for a language wins, which leaves one entry per code; the map
        // also sorts them by code.
        if (v.language.isEmpty() || byCode.count(v.language)) continue;
        VoiceOption o;
        o.id = v.identifier;
        o.name = v.name;
        o.provider = Provider::apple;
        o.quality = 1;
        byCode[v.language] = {o};
    }
    std::vector<LanguageCapability> all;
    for (const auto& [code, voices] : byCode) all.push_back(language(code, voices[0].name, voices));
    // Also guarantees that byCode is not empty, which the uses of byCode.begin() below depend on.
    ASSERT_GT(all.size(), 60u) << "too few installed system voices for a long menu";
    // A name with "&" in it, as the locale data names Bosnia's.
    const QString bosnian = QStringLiteral("Bosnian (Bosnia & Herzegovina)");
    // The Bosnian entry is renamed if the computer has one and otherwise added with a borrowed
    // voice, so the "&" case is tested either way.
    const auto bs =
        std::find_if(all.begin(), all.end(), [](const auto& c) { return c.code == QLatin1String("bs-BA"); });
    if (bs != all.end()) bs->name = bosnian;
    else all.push_back(language(QStringLiteral("bs-BA"), bosnian, byCode.begin()->second));
    VoiceCatalog::shared().adopt(all, false);
    const auto keepOurs = NotificationCenter::shared().addObserver(VoiceCatalog::voiceCatalogChanged(), [&](auto&) {
        if (voiceIds(VoiceCatalog::shared().capabilities()) != voiceIds(all)) VoiceCatalog::shared().adopt(all, false);
    });
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    struct Case {
        LanguageListEditor::Style style;
        int y;  // where the window opens
    };
    // The last case puts the window near the bottom edge: with a screen bottom of 1079 it opens at
    // 819, leaving the menu little room beneath its button.
    const Case cases[] = {{LanguageListEditor::Style::settings, 60},
                          {LanguageListEditor::Style::onboarding, 60},
                          {LanguageListEditor::Style::settings, screen.bottom() - 260}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        QWidget window;
        // Style and height make the title unique, so waitForWindow() cannot take an earlier case's
        // window for this one.
        window.setWindowTitle(QStringLiteral("Add menu %1 %2").arg(int(c.style)).arg(c.y));
        auto* layout = new QVBoxLayout(&window);
        LanguageListEditor editor(c.style);
        layout->addWidget(editor.listView());
        layout->addWidget(editor.buttons());
        editor.set({{"en-US", Provider::apple, byCode.begin()->second[0].id}});
        window.move(120, c.y);
        window.show();
        const auto shown = desktop::waitForWindow(window.windowTitle());
        ASSERT_TRUE(shown);
        ASSERT_TRUE(desktop::waitUntil([&] { return editor.addButton()->isVisible(); }));
        ASSERT_TRUE(desktop::waitUntil([&] { return !VoiceCatalog::shared().isRefreshing(); }, 90));
        clickOn(editor.addButton());
        ASSERT_TRUE(desktop::waitUntil([&] { return editor.addMenu() && editor.addMenu()->isVisible(); }));
        QMenu* menu = editor.addMenu();
        // A menu can be visible before it has its final size, so its geometry is read only once it
        // has some height.
        ASSERT_TRUE(desktop::waitUntil([&] { return menu->geometry().height() > 100; }));
        const QRect m = menu->geometry();
        const QPoint button = editor.addButton()->mapToGlobal(QPoint(0, 0));
        const int buttonBottom = button.y() + editor.addButton()->height();
        EXPECT_TRUE(screen.contains(m)) << "menu " << m.x() << "," << m.y() << " " << m.width() << "x" << m.height();
        // For a button from 100 to 124, "under" accepts a menu top of 120 to 128 and "over" a menu
        // bottom of 96 to 104.
        const bool under = std::abs(m.top() - buttonBottom) <= 4, over = std::abs(m.bottom() - button.y()) <= 4;
        EXPECT_TRUE(under || over) << "menu top " << m.top() << ", button " << button.y() << "-" << buttonBottom;
        EXPECT_LE(std::abs(m.left() - button.x()), 4) << m.left() << " vs " << button.x();
        EXPECT_GE(m.height(), 150) << "no room left for the list";
        desktop::screenshot().save(QDir::tempPath() +
                                   QStringLiteral("/ql-add-menu-%1-%2.png").arg(int(c.style)).arg(c.y));

        // Typed into, it narrows and stays at its button, the typed text in sight.
        RunLoop::spin(0.2);
        desktop::typeText(QStringLiteral("bosn"));
        auto* filtering = qobject_cast<FilteringMenu*>(menu);
        ASSERT_TRUE(filtering);
        ASSERT_TRUE(desktop::waitUntil([&] { return filtering->filter() == QStringLiteral("bosn"); }));
        RunLoop::spin(0.3);
        const QRect n = menu->geometry();
        // Uses the side found before typing, so the menu may not jump across: opened under, its
        // top must hold; opened over, its bottom must hold while the top comes down.
        EXPECT_TRUE(under ? std::abs(n.top() - buttonBottom) <= 4 : std::abs(n.bottom() - button.y()) <= 4)
            << "the narrowed menu left its button: top " << n.top() << ", bottom " << n.bottom() << ", button "
            << button.y() << "-" << buttonBottom;
        EXPECT_TRUE(screen.contains(n));
        const auto* typed = menu->findChild<QLabel*>(QStringLiteral("menuFilter"));
        ASSERT_TRUE(typed);
        EXPECT_EQ(typed->text(), QStringLiteral("bosn"));
        // A label scrolled out of sight can still count as visible to Qt, so its centre must also
        // lie within the menu.
        EXPECT_TRUE(typed->isVisible() && n.contains(typed->mapToGlobal(typed->rect().center())))
            << "the typed text is scrolled out of the menu";
        QAction* item = menu->findChild<QAction*>(QStringLiteral("add-bs-BA"));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isVisible());
        EXPECT_EQ(FilteringMenu::shownTitle(item->text()).trimmed(), bosnian) << "the \"&\" taken for a mnemonic";
        // Qt reads a single "&" as marking a shortcut letter and "&&" as a literal sign, so the
        // raw text must yield no mnemonic while shownTitle() gives back the plain name.
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty());
        desktop::screenshot().save(QDir::tempPath() +
                                   QStringLiteral("/ql-add-menu-typed-%1-%2.png").arg(int(c.style)).arg(c.y));
        // Closed without choosing, and waited for, so that an open popup does not swallow the next
        // case's click.
        menu->hide();
        ASSERT_TRUE(desktop::waitUntil([&] { return !menu->isVisible(); }));
    }
}
