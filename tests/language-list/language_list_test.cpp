// The reading-language list without a desktop: drag payloads and reordering,
// set() without side effects, the add menu, removal of the last row, the
// two looks, the sample states of a row, and Prefs::declare.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <gtest/gtest.h>
#include <tuple>

#include "core/Prefs.h"
#include "platform/queues/RunLoop.h"
#include "reading/picker/VoiceSample.h"
#include "synthesis/VoiceCatalog.h"
#include "widgets/PaperPalette.h"
#include "windows/languages/FilteringMenu.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/languages/LanguageTable.h"

namespace {

// The id doubles as the display name, so a failed comparison shows the same string the test passed
// in.
VoiceOption voice(const char* id, Provider p) {
    VoiceOption v;
    v.id = id;
    v.name = id;
    v.provider = p;
    return v;
}

LanguageCapability language(const char* code, const char* name, Provider preferred, std::vector<VoiceOption> voices) {
    LanguageCapability c;
    c.code = code;
    c.name = name;
    c.preferred = preferred;
    c.voices = std::move(voices);
    return c;
}

// Shared by the tests that use the Editor fixture. English carries voices of two providers so that
// a voice pick can move a row from one provider to the other, and Finnish has no voice at all so
// that it can be refused.
std::vector<LanguageCapability> catalogue() {
    return {language("en-US", "English (US)", Provider::kokoro,
                     {voice("af_a", Provider::kokoro), voice("sys/en", Provider::apple)}),
            language("ko-KR", "Korean", Provider::supertonic, {voice("st_ko", Provider::supertonic)}),
            language("de-DE", "German", Provider::apple, {voice("sys/de", Provider::apple)}),
            language("fi-FI", "Finnish", Provider::apple, {}),
            // Codes the locale data has no name for (as some system voices carry).
            language("qya", "Qya", Provider::apple, {voice("sys/qya", Provider::apple)}),
            language("py", "Py", Provider::apple, {voice("sys/py", Provider::apple)})};
}

// Three rows with three different providers, each with a voice the catalogue lists for that
// language. The tests rely on this order: row 0 is English, row 1 Korean, row 2 German.
std::vector<LanguagePref> three() {
    return {{"en-US", Provider::kokoro, "af_a"},
            {"ko-KR", Provider::supertonic, "st_ko"},
            {"de-DE", Provider::apple, "sys/de"}};
}

QStringList codes(const std::vector<LanguagePref>& l) {
    QStringList out;
    for (const auto& p : l) out << p.code;
    return out;
}

// The items a user sees, disabled ones in parentheses (the search line aside).
QStringList titles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        // Filtered-out items are still among the menu's actions, so visibility is what tells a
        // narrowed menu from a full one.
        if (!a->isVisible() || a->isSeparator() || qobject_cast<QWidgetAction*>(a)) continue;
        out << (a->isEnabled() ? a->text() : "(" + a->text() + ")");
    }
    return out;
}

struct Editor : ::testing::Test {
    // The catalogue is shared by the whole process and AddMenuGroupsAndPicks replaces it with an
    // empty one, so it is filled again before each test of this fixture.
    void SetUp() override { VoiceCatalog::shared().adopt(catalogue(), false); }
    // The editor's callback writes into the caller's vector by reference, so the vector has to
    // outlive the editor. The tests declare it first, which destroys it last. The alert, beep and
    // popup hooks are stubbed so that nothing waits for a user; a test that cares about one
    // replaces it afterwards.
    static std::unique_ptr<LanguageListEditor> make(LanguageListEditor::Style style,
                                                    std::vector<std::vector<LanguagePref>>& changes) {
        auto e = std::make_unique<LanguageListEditor>(style);
        e->onChange = [&changes](const std::vector<LanguagePref>& l) { changes.push_back(l); };
        e->runAlert = [](const LanguageListEditor::Alert&) { return -1; };
        e->beep = [] {};
        e->popUpMenu = [](QMenu*, QWidget*) {};
        return e;
    }
    // The settings editor's add menu over English alone.
    static FilteringMenu* openedAddMenu(LanguageListEditor& e) {
        e.set({{"en-US", Provider::kokoro, "af_a"}});
        // The popUpMenu stub shows nothing, so the call returns at once and the menu is read
        // through addMenu(). With English listed, Korean and German are left to offer. The cast
        // gives null for another kind of menu, hence the callers' ASSERT.
        e.addLanguage();
        return qobject_cast<FilteringMenu*>(e.addMenu());
    }
};

}  // namespace

// Needs neither the fixture nor an editor, because parseRowIndex is static and works from the text
// and the row count alone.
TEST(LanguageListDrops, RowPayloadsParseStrictly) {
    struct Case {
        const char* payload;
        std::optional<int> row;
    } cases[] = {
        {"0", 0},
        {"2", 2},
        {"+1", 1},
        {"-0", 0},
        {"3", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1 ", std::nullopt},
        {" 1", std::nullopt},
        {"1.0", std::nullopt},
        {"0x1", std::nullopt},
        {"١", std::nullopt},
        // Too large for any integer: refused, never wrapped round onto a real row.
        {"18446744073709551617", std::nullopt},
        {"4294967297", std::nullopt},
    };
    // With a count of 3 the valid rows are 0 to 2, so "3" is already out of range. The two long
    // numbers are 2^64 + 1 and 2^32 + 1: cut to 64 or 32 bits, both would become 1, a real row.
    // Decoding as UTF-8 lets the Arabic digit arrive as one character, a digit by Unicode but not
    // an accepted one.
    for (const Case& c : cases)
        EXPECT_EQ(LanguageListEditor::parseRowIndex(QString::fromUtf8(c.payload), 3), c.row) << c.payload;
}

TEST_F(Editor, DropsReorderAndRefuseTheirOwnPlace) {
    std::vector<std::vector<LanguagePref>> changes;
    auto e = make(LanguageListEditor::Style::settings, changes);
    e->set(three());
    EXPECT_TRUE(changes.empty());
    // The second argument is a gap between rows, counted before the dragged row is taken out. Gaps
    // 0 and 1 both touch row 0, so dropping it there would change nothing and is refused.
    EXPECT_FALSE(e->acceptDrop("0", 0));
    EXPECT_FALSE(e->acceptDrop("0", 1)) << "directly below itself";
    EXPECT_FALSE(e->acceptDrop("4294967296", 0));
    EXPECT_FALSE(e->acceptDrop("two", 0));
    EXPECT_TRUE(changes.empty());
    // Gap 3 is the end of the list. Once row 0 is taken out the others move up by one, so the row
    // ends at index 2.
    EXPECT_TRUE(e->acceptDrop("0", 3)) << "row 0 below row 2";
    EXPECT_EQ(codes(e->declared()), (QStringList{"ko-KR", "de-DE", "en-US"}));
    // One accepted drop gives one report, and the refused ones gave none. ASSERT stops the test
    // here, since back() on an empty vector is undefined.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(codes(changes.back()), codes(e->declared()));
    // The opposite move, upwards: the last row goes to gap 0, which needs no shift and restores
    // the starting order.
    EXPECT_TRUE(e->acceptDrop("2", 0));
    EXPECT_EQ(codes(e->declared()), (QStringList{"en-US", "ko-KR", "de-DE"}));
}

TEST_F(Editor, SetWithTheSameListLeavesSelectionAndButtonsAlone) {
    std::vector<std::vector<LanguagePref>> changes;
    auto e = make(LanguageListEditor::Style::settings, changes);
    e->set(three());
    e->table()->selectRow(1);
    EXPECT_TRUE(e->removeButton()->isEnabled());
    QWidget* before = e->table()->cellWidget(1, 0);
    e->set(three());
    EXPECT_EQ(e->table()->cellWidget(1, 0), before) << "an equal list reloads nothing";
    EXPECT_TRUE(e->removeButton()->isEnabled());
    // The codes and their order stay the same and just one voice differs, so this fails if lists
    // are compared by code alone. The reload that follows drops the selection, and the remove
    // button goes with it.
    auto other = three();
    other[2].voice = "sys/de2";
    e->set(other);
    EXPECT_FALSE(e->removeButton()->isEnabled());
    // None of the three set() calls is reported: onChange is for the user's edits, so an owner can
    // push its own list in without hearing it back.
    EXPECT_TRUE(changes.empty());
}

TEST_F(Editor, AddMenuGroupsAndPicks) {
    std::vector<std::vector<LanguagePref>> changes;
    auto e = make(LanguageListEditor::Style::settings, changes);
    e->set({{"en-US", Provider::kokoro, "af_a"}});
    e->addLanguage();
    ASSERT_TRUE(e->addMenu());
    // Finnish has no usable voice; English is listed already.
    EXPECT_EQ(titles(e->addMenu()), (QStringList{"(Advanced voices)", "   Korean", "(System voices)", "   German"}));
    // Of these three picks just German goes through: Finnish has no voice and xx-XX is not in the
    // catalogue. The new row takes the catalogue's preferred provider and the voice listed for it.
    e->pickLanguage("de-DE");
    e->pickLanguage("fi-FI");
    e->pickLanguage("xx-XX");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(e->declared().back(), (LanguagePref{"de-DE", Provider::apple, "sys/de"}));
    // Now English, German and Korean are listed. The codes qya and py have voices too but are
    // never offered, so the menu counts as used up.
    e->pickLanguage("ko-KR");
    e->addLanguage();
    EXPECT_EQ(titles(e->addMenu()), (QStringList{"(Every language this computer can speak is listed)"}));
    // An empty catalogue must not read as "every language is listed", although there is nothing to
    // offer in either case.
    VoiceCatalog::shared().adopt({}, false);
    e->addLanguage();
    EXPECT_EQ(titles(e->addMenu()), (QStringList{"(Still finding this computer's voices…)"}));
}

// Typing narrows the add menu by name (case and accents aside), keeping the
// headings of groups with a match; Backspace and Escape take the text back.
TEST_F(Editor, TypingFiltersTheAddMenu) {
    std::vector<std::vector<LanguagePref>> changes;
    auto e = make(LanguageListEditor::Style::settings, changes);
    auto* menu = openedAddMenu(*e);
    ASSERT_TRUE(menu);
    // The menu is never shown, so keys go straight to it. sendEvent delivers before it returns,
    // which lets the event live on the stack and the next line check the result.
    const auto type = [&](int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(menu, &press);
    };
    type(Qt::Key_G, "g");
    type(Qt::Key_E, "E");
    // The filter keeps the case as typed; case is ignored when matching, so "gE" still finds
    // German.
    EXPECT_EQ(menu->filter(), "gE");
    EXPECT_EQ(titles(menu), (QStringList{"(System voices)", "   German"}));
    type(Qt::Key_X, "x");
    EXPECT_EQ(titles(menu), (QStringList{"(No language matches)"}));
    type(Qt::Key_Backspace);
    EXPECT_EQ(titles(menu), (QStringList{"(System voices)", "   German"}));
    // Backspace took one character, the "x"; Escape clears the remaining "gE" in one go, and both
    // groups return.
    type(Qt::Key_Escape);
    EXPECT_EQ(menu->filter(), "");
    EXPECT_EQ(titles(menu), (QStringList{"(Advanced voices)", "   Korean", "(System voices)", "   German"}));
    // The typed text may sit anywhere in the title, as "CANA" does in "Français (Canada)". Folding
    // cannot simply strip every mark: ñ may become n, but ポ also decomposes into ホ and a mark, and
    // those two must stay apart.
    EXPECT_TRUE(FilteringMenu::matches("Español", "espanol"));
    EXPECT_TRUE(FilteringMenu::matches("Français (Canada)", "CANA"));
    EXPECT_FALSE(FilteringMenu::matches("German", "korean"));
    // Kana with and without voicing marks are other sounds; width still folds.
    for (const auto& [title, typed, found] :
         std::vector<std::tuple<QString, QString, bool>>{{"ポルトガル語", "ボ", false},
                                                         {"ポルトガル語", "ホ", false},
                                                         {"ポルトガル語", "ポ", true},
                                                         {"ポルトガル語", "ﾎﾟ", true},
                                                         {"ボスニア語", "ボ", true},
                                                         {"ボスニア語", "ﾎﾞ", true},
                                                         {"ホンジュラス", "ボ", false}})
        EXPECT_EQ(FilteringMenu::matches(title, typed), found) << title.toStdString() << " / " << typed.toStdString();
}

// The typed text reads as text; only the prompt before it is grey.
TEST_F(Editor, TheAddMenusTypedTextIsInTextColour) {
    std::vector<std::vector<LanguagePref>> changes;
    auto e = make(LanguageListEditor::Style::settings, changes);
    auto* menu = openedAddMenu(*e);
    ASSERT_TRUE(menu);
    auto* line = menu->findChild<QLabel*>(QStringLiteral("menuFilter"));
    ASSERT_TRUE(line);
    // Looks up the colour by the label's enabled state and its foreground role, so the test holds
    // whichever of the two the menu changes to grey the prompt.
    const auto ink = [line] {
        return line->palette().color(line->isEnabled() ? QPalette::Active : QPalette::Disabled, line->foregroundRole());
    };
    const QColor text = menu->palette().color(QPalette::Active, QPalette::WindowText);
    const QColor grey = menu->palette().color(QPalette::Disabled, QPalette::WindowText);
    // If the palette had one colour for both, the checks below would pass or fail without meaning
    // anything.
    ASSERT_NE(text, grey);
    EXPECT_EQ(ink(), grey) << "the prompt";
    menu->setFilter(QStringLiteral("ge"));
    EXPECT_EQ(ink(), text) << "typed text";
    menu->setFilter(QString());
    EXPECT_EQ(ink(), grey) << "the prompt again";
}

TEST_F(Editor, TheLastRowIsKeptAndVoicePicksAreChecked) {
    std::vector<std::vector<LanguagePref>> changes;
    auto e = make(LanguageListEditor::Style::settings, changes);
    int beeps = 0;
    // Replaces the silent stub from make() with a counter, to tell a refusal, which beeps, from a
    // call that has nothing to act on.
    e->beep = [&] { ++beeps; };
    e->set({{"en-US", Provider::kokoro, "af_a"}});
    e->removeLanguage();
    EXPECT_EQ(beeps, 0) << "nothing selected: nothing happens";
    e->table()->selectRow(0);
    EXPECT_FALSE(e->removeButton()->isEnabled());
    // Calls the method directly, past the disabled button: the rule of keeping one row is held by
    // removeLanguage itself, which answers with a beep and a note.
    e->removeLanguage();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(e->note()->text(), "Keep at least one language.");
    EXPECT_EQ(e->declared().size(), 1u);

    // Only the voice id is passed. The provider follows from the catalogue, so the row goes from
    // kokoro to apple along with the voice.
    e->pickVoice(0, "sys/en");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(e->declared()[0], (LanguagePref{"en-US", Provider::apple, "sys/en"}));
    // st_ko exists but belongs to Korean, and row 3 is past the end of a list of one. Both must be
    // dropped without a report.
    e->pickVoice(0, "st_ko");
    e->pickVoice(3, "af_a");
    EXPECT_EQ(changes.size(), 1u) << "another language's voice or a vanished row changes nothing";
}

TEST_F(Editor, TheTwoLooks) {
    std::vector<std::vector<LanguagePref>> changes;
    auto onboarding = make(LanguageListEditor::Style::onboarding, changes);
    EXPECT_EQ(onboarding->table()->columnCount(), 1);
    EXPECT_EQ(onboarding->addButton()->text(), "Add a language…");
    const auto settingsColumns = LanguageListEditor::columns(LanguageListEditor::Style::settings);
    // ASSERT, because the next lines index the third column.
    ASSERT_EQ(settingsColumns.size(), 3u);
    EXPECT_EQ(settingsColumns[2].identifier, "status");
    EXPECT_EQ(settingsColumns[2].width, 134);
    auto settings = make(LanguageListEditor::Style::settings, changes);
    settings->set(three());
    // The mark belongs to the position, not the language: the first row has it and the second does
    // not.
    EXPECT_NE(settings->table()->cellWidget(0, 0)->findChild<QWidget*>("primaryMark"), nullptr);
    EXPECT_EQ(settings->table()->cellWidget(1, 0)->findChild<QWidget*>("primaryMark"), nullptr);
}

// The onboarding list in a dark window: the names are drawn in the window's
// light ink, not the application's dark one.
TEST_F(Editor, OnboardingRowsTakeTheInkOfTheirWindow) {
    for (const bool dark : {false, true}) {
        std::vector<std::vector<LanguagePref>> changes;
        // The editor goes before the window that holds its views.
        QWidget window;
        auto editor = make(LanguageListEditor::Style::onboarding, changes);
        PaperPalette::apply(&window, dark);
        // Lets show() polish and lay out the widgets without a window appearing on the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor->listView());
        window.resize(400, 200);
        editor->set(three());
        window.show();
        RunLoop::spin(0.05);
        QLabel* name = editor->table()->cellWidget(0, 0)->findChild<QLabel*>("languageName");
        ASSERT_NE(name, nullptr);
        QImage image(name->size(), QImage::Format_ARGB32_Premultiplied);
        // The fill is the opposite of the expected ink, and DrawWindowBackground is left out of
        // the render flags below, so the window's own background is not painted over it.
        image.fill(dark ? Qt::black : Qt::white);
        name->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The darkest (light look) or lightest (dark look) pixel is the ink.
        int extreme = dark ? 0 : 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Glyph edges are blended with the background, so single pixels can have any grey
                // in between; the extreme comes from the core of the strokes. In the dark look the
                // search starts at 0, the grey of the black fill, so a name drawn in a grey of 30
                // would give 30 and fail the limit of 170.
                const int g = qGray(image.pixel(x, y));
                extreme = dark ? std::max(extreme, g) : std::min(extreme, g);
            }
        if (dark) EXPECT_GT(extreme, 170) << "the name is not drawn in light ink on a dark window";
        else EXPECT_LT(extreme, 80) << "the name is not drawn in dark ink on a light window";
    }
}

TEST_F(Editor, SampleStatesOfARow) {
    const auto saved = VoiceSample::render();
    // Every sample fails from here on, without any speech being made, so the test can follow a row
    // from loading to the failure note.
    VoiceSample::render() = [](const QString&, const LanguagePref&) { return std::optional<QString>(); };
    std::vector<std::vector<LanguagePref>> changes;
    auto e = make(LanguageListEditor::Style::settings, changes);
    e->set(three());
    // Reads the button's state from its "symbol" property in the third column. A missing cell or
    // button gives "(none)", which fails the comparison instead of crashing.
    auto symbol = [&](int row) {
        QWidget* cell = e->table()->cellWidget(row, 2);
        auto* b = cell ? cell->findChild<QPushButton*>(QStringLiteral("preview-%1").arg(row)) : nullptr;
        return b ? b->property("symbol").toString() : QString("(none)");
    };
    EXPECT_EQ(symbol(0), "play.fill");
    // The outcome arrives through the run loop, so the loading state can be checked before
    // anything spins it.
    e->previewVoice(0);
    EXPECT_EQ(e->previewLoadingRow(), 0);
    EXPECT_EQ(symbol(0), "ellipsis");
    EXPECT_EQ(e->note()->text(), "Loading a sample…") << "an engine voice takes a moment";
    // Just one row loads at a time: the new click takes over the loading row, clears the note of
    // the first and gives row 0 its play symbol back.
    e->previewVoice(2);
    EXPECT_EQ(e->previewLoadingRow(), 2) << "the second click wins";
    EXPECT_EQ(e->note()->text(), "") << "a system voice says nothing while it loads";
    EXPECT_EQ(symbol(0), "play.fill");
    // Loading ends on failure too. After it no row counts as playing, and row 2 can be clicked
    // again.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !e->previewLoadingRow(); }, 10, 0.02));
    EXPECT_FALSE(e->previewRow());
    EXPECT_EQ(e->note()->text(), "Could not play a sample.");
    EXPECT_EQ(symbol(2), "play.fill");
    VoiceSample::render() = saved;
}

TEST(PrefsDeclare, AnEngineVoiceFirstBecomesTheReadingVoice) {
    Prefs p;
    p.voice = "bf_emma";
    // The first entry decides. Korean leads with a supertonic voice, so the reading voice stays,
    // even though a kokoro voice follows in second place.
    p.declare({{"ko-KR", Provider::supertonic, "st_ko"}, {"en-US", Provider::kokoro, "af_a"}});
    EXPECT_EQ(p.voice, "bf_emma");
    EXPECT_EQ(p.languages.size(), 2u);
    // With the kokoro entry in front, its voice replaces bf_emma.
    p.declare({{"en-US", Provider::kokoro, "af_a"}});
    EXPECT_EQ(p.voice, "af_a");
    // An empty list clears the languages but has no first entry to take a voice from, so the last
    // reading voice stays.
    p.declare({});
    EXPECT_TRUE(p.languages.empty());
    EXPECT_EQ(p.voice, "af_a");
}
