// The voice picker over a known catalogue: scopes, filters, picks and the
// play buttons' states; the picker button and its naming rule; the PNG.
#include <QComboBox>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "platform/queues/RunLoop.h"
#include "reading/picker/PickerRowView.h"
#include "reading/picker/VoicePickerButton.h"
#include "reading/picker/VoicePickerController.h"
#include "support/TempDir.h"
#include "voice-picker/PickerFixture.h"
#include "widgets/PaperLabel.h"
#include "widgets/SegmentedControl.h"

using namespace picker_fixture;
using Kind = VoicePickerController::PickerRow::Kind;

namespace {

// Drives VoicePickerController and VoicePickerButton over the small catalogue from
// PickerFixture.h. The controller flattens languages and voices into one list of rows, a heading
// followed by its voices, and scope, search and gender decide which rows exist, so a row number
// holds only until the next rebuild. Tests therefore look rows up by voice id just before clicking
// or playing them. The catalogue, the interface language and the sample renderer are shared by the
// whole process: each test puts in place the catalogue it needs, and those that change the
// language or the renderer save the old one and put it back. Samples are rendered in the
// background, so their results are awaited by spinning the run loop.
QStringList headings(const VoicePickerController& p) {
    QStringList out;
    for (const auto& r : p.rows())
        if (r.kind == Kind::heading) out << r.heading;
    return out;
}

// The ids come back in display order, so comparing the list checks the order of the voices as well
// as which ones are there.
QStringList voiceIDs(const VoicePickerController& p) {
    QStringList out;
    for (const auto& r : p.rows())
        if (r.kind == Kind::voice) out << r.option.id;
    return out;
}

// The index counts headings too, as rowClicked(), playTapped() and rowView() expect. It is -1 when
// the voice is filtered out or outside the scope, so a caller must first make sure that the voice
// is listed.
int rowOf(const VoicePickerController& p, const QString& id) {
    for (int i = 0; i < int(p.rows().size()); ++i)
        if (p.rows()[i].kind == Kind::voice && p.rows()[i].option.id == id) return i;
    return -1;
}

// Seeds the catalogue again before each test, because it is shared and a test may replace it, as
// the scrolling test does with its long list. The VoicePickerButton tests don't use this fixture
// and set the catalogue themselves.
class Picker : public ::testing::Test {
protected:
    void SetUp() override { seedCatalogue(); }
};

}  // namespace

TEST_F(Picker, YourEnglishListsBothEnglishesAmericanFirstAndOnlyOnce) {
    // The bare code, a single region, and both together with another language must all give the
    // same first two headings. The last list names English twice, which is where a repeated
    // British heading could appear.
    for (const QStringList& declared : {QStringList{"en"}, QStringList{"en-GB"}, QStringList{"en-GB", "en", "ja-JP"}}) {
        VoicePickerController p(QString(), {}, declared, std::nullopt);
        EXPECT_EQ(headings(p).mid(0, 2), (QStringList{"American English", "British English"}))
            << declared.join(",").toStdString();
        EXPECT_EQ(headings(p).count("British English"), 1);
    }
}

TEST_F(Picker, AllLanguagesPutsYoursFirstThenTheOthersByNameAndNeverAnEmptyOne) {
    VoicePickerController p(QString(), {}, {"ja-JP"}, std::nullopt);
    EXPECT_EQ(p.languagesInScope(), QStringList{"ja-JP"});
    // The menu is set from code and the handler is then called directly, so the result does not
    // hang on which of the menu's signals the picker listens to.
    p.languageMenu()->setCurrentIndex(p.languageMenu()->findData("all"));
    p.languageChanged();
    // After the declared language the order follows the English names: American English, British
    // English, French, Spanish. Sorting by code would instead put en-GB before en-US and es-ES
    // before fr-FR.
    EXPECT_EQ(p.languagesInScope(), (QStringList{"ja-JP", "en-US", "en-GB", "fr-FR", "es-ES"}));
    EXPECT_FALSE(p.languagesInScope().contains("nl-NL"));
    // The menu: the two scopes, a separator, then the languages in the same order.
    EXPECT_EQ(p.languageMenu()->itemData(3).toString(), QStringLiteral("ja-JP"));
    EXPECT_EQ(p.languageMenu()->itemData(4).toString(), QStringLiteral("en-US"));
}

TEST_F(Picker, WithoutLanguagesItOpensEmptyUntilAllLanguagesIsChosen) {
    VoicePickerController p(QString(), {}, {}, std::nullopt);
    EXPECT_TRUE(p.rows().empty());
    EXPECT_EQ(p.note(), QStringLiteral("No voices match."));
    EXPECT_EQ(p.languageMenu()->currentText(), QStringLiteral("Your languages"));
    p.languageMenu()->setCurrentIndex(1);
    p.languageChanged();
    EXPECT_FALSE(p.rows().empty());
    EXPECT_EQ(p.note(), QString());
    // Headings: 20 points first, 28 later; voice lines 26.
    EXPECT_EQ(VoicePickerController::rowHeight(p.rows(), 0), 20);
    EXPECT_EQ(p.rowView(0)->height(), 20);
    // The search starts at row 1 to skip the first heading. American English has four voices in
    // rows 1 to 4, so the next heading is expected at row 5.
    const int second =
        int(std::find_if(p.rows().begin() + 1, p.rows().end(), [](const auto& r) { return r.kind == Kind::heading; }) -
            p.rows().begin());
    EXPECT_EQ(p.rowView(second)->height(), 28);
    EXPECT_EQ(p.rowView(1)->height(), 26);
}

TEST_F(Picker, SearchAndGenderNarrowTheRowsAndHeadingsGoWithTheirVoices) {
    VoicePickerController p(QString(), {}, {"en", "es-ES"}, std::nullopt);
    struct Case {
        const char* query;
        // The segment to select: 0 shows everyone, 1 female voices, 2 male voices. A voice with an
        // empty gender appears only under 0.
        int gender;
        QStringList voices;
    };
    // The query is trimmed and its case ignored, and it may match the language's heading or the
    // voice's name. Both filters must pass: "span" matches the Spanish heading and so both Spanish
    // voices, then segment 2 drops Lucía and leaves only em_bruno.
    const std::vector<Case> cases = {
        {"  BRIT ", 0, {"bf_ellery", "bm_hollis"}},  // begins a word of "British English"
        {"english", 0, {"af_quorla", "am_tobin", "st_en_F3", "gmw/en-US", "bf_ellery", "bm_hollis"}},
        {"ll", 0, {"bf_ellery", "bm_hollis"}},                        // inside names only: Ellery, Hollis
        {"ob", 0, {"am_tobin"}},                                      // "Tobin"; no heading without voices
        {"", 1, {"af_quorla", "st_en_F3", "bf_ellery", "ef_lucia"}},  // female only, empty gender hidden
        {"", 2, {"am_tobin", "bm_hollis", "em_bruno"}},
        {"span", 2, {"em_bruno"}},
    };
    for (const Case& c : cases) {
        p.searchField()->setText(QString::fromUtf8(c.query));
        p.genderControl()->setSelectedSegment(c.gender);
        p.filterChanged();
        EXPECT_EQ(voiceIDs(p), c.voices) << c.query << " " << c.gender;
        // front() needs at least one row, so a case added to this table must leave a voice in the
        // list.
        EXPECT_EQ(p.rows().front().kind, Kind::heading);
    }
    // No filterChanged() follows here, so the rows empty only if the picker reacts to the field's
    // text by itself.
    p.searchField()->setText("zzz");
    EXPECT_TRUE(p.rows().empty());
    EXPECT_EQ(p.note(), QStringLiteral("No voices match."));
    p.searchField()->setText("");
    p.genderControl()->setSelectedSegment(0);
    p.filterChanged();
    EXPECT_EQ(p.note(), QString());
}

TEST_F(Picker, ARowSaysWhichVoiceReallySpeaksItInTheInterfaceLanguage) {
    const AppLanguage saved = L10n::language();
    struct Case {
        AppLanguage ui;
        const char* id;
        const char* shown;  // empty: the row names no other voice
    };
    const std::vector<Case> cases = {
        {AppLanguage::english, "af_quorla", "Voice: festival slt"},
        {AppLanguage::english, "st_en_F3", "Voice: festival slt"},  // two names, one voice, both say so
        {AppLanguage::english, "am_tobin", "Voice: flite kal16"},
        {AppLanguage::english, "gmw/en-US", ""},
        {AppLanguage::english, "bf_ellery", ""},
        {AppLanguage::japanese, "af_quorla", "\u58f0: festival slt"},
        {AppLanguage::spanish, "am_tobin", "Voz: flite kal16"},
    };
    for (const Case& c : cases) {
        // The language is switched before the picker is built, so the rows take their wording from
        // it.
        L10n::use(c.ui);
        VoicePickerController p(QString(), {}, {"en"}, std::nullopt);
        const int row = rowOf(p, QString::fromUtf8(c.id));
        ASSERT_GE(row, 0) << c.id;
        auto* label = p.rowView(row)->findChild<PaperLabel*>(QStringLiteral("spokenBy"));
        // An empty expectation means that the row has no such label at all, not one with empty
        // text.
        if (*c.shown == 0) {
            EXPECT_EQ(label, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(label, nullptr) << c.id;
        EXPECT_EQ(label->text(), QString::fromUtf8(c.shown)) << c.id;
        EXPECT_EQ(p.rowView(row)->accessibleDescription(), label->text());
        EXPECT_TRUE(label->isVisibleTo(p.rowView(row)));
        // In a narrow row the voice's name stays whole; the note gives way.
        QWidget* view = p.rowView(row);
        view->resize(240, view->sizeHint().height());
        // Runs the layout at once. The picker is never shown in this test, so without this the
        // widths read below could be those from before the resize.
        view->layout()->activate();
        auto* name = view->findChild<PaperLabel*>(QStringLiteral("voiceName"));
        ASSERT_NE(name, nullptr);
        EXPECT_GE(name->width(), name->sizeHint().width()) << c.id;
    }
    L10n::use(saved);
}

TEST_F(Picker, APickMarksOneVoicePerLanguageFamilyAndAddsAnUndeclaredLanguage) {
    std::vector<QString> picked;
    // "en" is declared without a region, so it covers American and British voices alike. One voice
    // is marked for English and one for Japanese.
    VoicePickerController p("af_quorla", {"af_quorla", "jf_sakura"}, {"en", "ja-JP"}, std::nullopt);
    p.onPick = [&](const QString& id) { picked.push_back(id); };
    p.rowClicked(0);  // a heading: nothing
    EXPECT_TRUE(picked.empty());

    p.rowClicked(rowOf(p, "bm_hollis"));
    EXPECT_EQ(picked, std::vector<QString>{"bm_hollis"});
    // Marks are kept per language family: bm_hollis is en-GB and af_quorla en-US, both of family
    // "en", so the new pick replaces the old one. The Japanese mark belongs to another family and
    // stays.
    EXPECT_EQ(p.current(), (QSet<QString>{"bm_hollis", "jf_sakura"})) << "the American voice loses its mark too";
    // British English is already covered by the declared "en", so nothing is added and no note
    // appears.
    EXPECT_EQ(p.note(), QString());
    EXPECT_TRUE(p.rowView(rowOf(p, "bm_hollis"))->current());
    EXPECT_FALSE(p.rowView(rowOf(p, "af_quorla"))->current());

    // Spanish is not declared, so its voices have rows only after the scope is widened to all
    // languages.
    p.languageMenu()->setCurrentIndex(1);
    p.languageChanged();
    p.rowClicked(rowOf(p, "ef_lucia"));
    EXPECT_EQ(p.note(), QStringLiteral("Added Spanish to your languages"));
    EXPECT_TRUE(p.declared().contains("es-ES"));
    p.languageMenu()->setCurrentIndex(0);
    p.languageChanged();
    EXPECT_TRUE(headings(p).contains("Spanish")) << "a later 'yours' scope includes the added language";
}

TEST_F(Picker, PlayButtonsFollowTheSampleAndALateCompletionIsIgnored) {
    HeldRender render;
    // Long enough that a busy machine's stalls cannot end it before the
    // playing state is looked at.
    render.seconds = 3;
    // render() returns a reference to the one renderer in use, so assigning to it swaps the
    // renderer for the whole process until it is put back.
    const VoiceSample::Render saved = VoiceSample::render();
    VoiceSample::render() = render.renderer();
    {
        // The picker lives in an inner block so that it is destroyed before the sample is stopped
        // and the saved renderer restored.
        VoicePickerController p(QString(), {}, {"en"}, std::nullopt);
        const int first = rowOf(p, "af_quorla"), second = rowOf(p, "am_tobin");
        // Must be set before the first tap; otherwise the render could finish before the loading
        // state is checked.
        render.hold->store(true);
        p.playTapped(first);
        EXPECT_EQ(p.loadingRow(), first);
        EXPECT_EQ(p.rowView(first)->playSymbol(), QStringLiteral("ellipsis"));
        EXPECT_EQ(p.note(), QStringLiteral("Loading a sample…"));
        // A tap on another row takes over while the first sample is still held: the first button
        // returns to its play symbol at once, without waiting for its render to end.
        p.playTapped(second);
        EXPECT_EQ(p.loadingRow(), second);
        EXPECT_EQ(p.rowView(first)->playSymbol(), QStringLiteral("play.fill"));
        EXPECT_EQ(p.rowView(second)->playSymbol(), QStringLiteral("ellipsis"));
        // Lets go of whatever is being held, including the render for the first row. Its
        // completion now comes too late and must not make that row the playing one.
        render.hold->store(false);
        ASSERT_TRUE(RunLoop::spinUntil([&] { return !p.loadingRow(); }, 5));
        EXPECT_EQ(p.playingRow(), second);
        EXPECT_EQ(p.rowView(second)->playSymbol(), QStringLiteral("stop.fill"));
        EXPECT_EQ(p.rowView(first)->playSymbol(), QStringLiteral("play.fill"));
        // The watch sees the end and resets the button.
        ASSERT_TRUE(RunLoop::spinUntil([&] { return !p.playingRow(); }, 30));
        EXPECT_EQ(p.rowView(second)->playSymbol(), QStringLiteral("play.fill"));
        // A system voice clears the note instead of announcing a load.
        p.playTapped(rowOf(p, "gmw/en-US"));
        EXPECT_EQ(p.note(), QString());
        RunLoop::spinUntil([&] { return !p.loadingRow(); }, 5);
    }
    // The system voice tapped last may still be sounding, so it is silenced before the next test.
    VoiceSample::stop();
    VoiceSample::render() = saved;
}

TEST_F(Picker, FailedSampleNoteStaysThroughRebuilds) {
    const VoiceSample::Render saved = VoiceSample::render();
    // An empty optional is how a renderer reports that it made no file.
    VoiceSample::render() = [](const QString&, const LanguagePref&) { return std::optional<QString>(); };
    VoicePickerController p(QString(), {}, {"en"}, std::nullopt);
    p.playTapped(rowOf(p, "af_quorla"));
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !p.loadingRow(); }, 5));
    EXPECT_EQ(p.note(), QStringLiteral("Could not play a sample."));
    // Typing rebuilds the rows. "quor" still matches Quorla, so the "No voices match." note has no
    // cause to appear and the failure note must survive.
    p.searchField()->setText("quor");
    EXPECT_EQ(p.note(), QStringLiteral("Could not play a sample."));
    VoiceSample::render() = saved;
}

TEST_F(Picker, OpeningScrollsTheChosenVoiceNearTheTop) {
    // Forty voices in one language; the chosen one at row 10.
    std::vector<VoiceOption> many;
    // Makes af_v00 to af_v38, padded to two digits. These 39 voices and their heading fill forty
    // rows, and af_v09, the tenth voice, lands on row 10 because the heading takes row 0.
    for (int i = 0; i < 39; ++i)
        many.push_back(voice(QStringLiteral("af_v%1").arg(i, 2, 10, QChar('0')).toUtf8().constData(),
                             QStringLiteral("Voice %1").arg(i).toUtf8().constData(), Provider::kokoro, "Female"));
    VoiceCatalog::shared().adopt({language("en-US", "English", many)}, false);
    VoicePickerController p("af_v09", {}, {"en-US"}, std::nullopt);
    ASSERT_EQ(rowOf(p, "af_v09"), 10);
    p.show();
    // Lets the shown window lay itself out and scroll before positions are read.
    RunLoop::spin(0.1);
    QScrollArea* table = p.table();
    const int top = table->verticalScrollBar()->value(), bottom = top + table->viewport()->height();
    // One row above the chosen voice and three below it must lie wholly inside the viewport, so
    // the voice is seen with its neighbours and not cut off at an edge.
    for (int row = 9; row <= 13; ++row) {
        const QWidget* v = p.rowView(row);
        EXPECT_GE(v->y(), top) << row;
        EXPECT_LE(v->y() + v->height(), bottom) << row;
    }
    EXPECT_EQ(p.focusWidget(), p.searchField()) << "the user can type at once";
}

TEST(VoicePickerButton, NamesVoicesFromTheirIds) {
    // With an empty catalogue a name can come only from the id itself.
    VoiceCatalog::shared().adopt({}, false);
    // A dotted system id gives its last part, and an "st_" id is named by its final code, or left
    // whole if that code is unknown. Other ids are split at underscores and used only if exactly
    // two parts remain, the first two characters long: "__af__bella_" leaves "af" and "bella" and
    // becomes "Bella". Each word of the name is capitalised.
    const std::vector<std::pair<QString, QString>> cases = {
        {"com.apple.voice.super-compact.ja-JP.Kyoko", "Kyoko"},
        {"st_ko_F3", "Mira"},
        {"st_ko_X9", "st_ko_X9"},
        {"af_bella", "Bella"},
        {"af_mary jane", "Mary Jane"},
        {"__af__bella_", "Bella"},   // empty parts dropped
        {"abc_bella", "abc_bella"},  // first part not two characters
        {"a_b_c_d", "a_b_c_d"},      // too many parts
        {"plainid", "plainid"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(VoicePickerButton::displayName(id), name) << id.toStdString();
    seedCatalogue();
    EXPECT_EQ(VoicePickerButton::displayName("af_quorla"), QStringLiteral("Quorla")) << "the catalogue's name wins";
}

TEST(VoicePickerButton, AFixedButtonShowsThePickAtOnceThePanelsLeavesItToItsOwner) {
    seedCatalogue();
    VoicePickerButton empty;
    // An empty id is allowed and means that no voice is chosen; the button then shows a general
    // title and hint.
    empty.select(QString());
    EXPECT_EQ(empty.text(), QStringLiteral("Voice"));
    EXPECT_EQ(empty.toolTip(), QStringLiteral("Choose a voice"));

    // The same pick is made on a button tied to one language and on one whose owner supplies the
    // current voices through a callback.
    for (bool fixed : {true, false}) {
        VoicePickerButton b;
        std::vector<QString> picks;
        b.select("af_quorla");
        if (fixed) b.fixedLanguage = QStringLiteral("en-US");
        else b.currentVoices = [] { return QStringList{"af_quorla"}; };
        b.declared = [] { return QStringList{"en"}; };
        b.onPick = [&](const QString& id) {
            picks.push_back(id);
            // Checked inside the callback because the order matters: a fixed button has already
            // changed its text when onPick runs, while the other still shows the old voice and
            // relies on its owner to call select().
            EXPECT_EQ(b.text(), fixed ? QStringLiteral("Tobin") : QStringLiteral("Quorla"));
        };
        b.open();
        ASSERT_TRUE(b.isOpen());
        VoicePickerController* p = b.picker();
        ASSERT_NE(p, nullptr);
        // A button tied to one language has no scope to choose, so its picker hides the language
        // menu.
        EXPECT_EQ(p->languageMenu()->isHidden(), fixed);
        p->rowClicked(rowOf(*p, "am_tobin"));
        EXPECT_EQ(picks, std::vector<QString>{"am_tobin"});
        EXPECT_TRUE(b.isOpen()) << "picking keeps the picker open";
        b.open();
        EXPECT_FALSE(b.isOpen());
    }
}

TEST(VoicePickerButton, ClosingThePickerSilencesAPlayingSample) {
    seedCatalogue();
    HeldRender render;
    const VoiceSample::Render saved = VoiceSample::render();
    VoiceSample::render() = render.renderer();
    VoicePickerButton b;
    b.declared = [] { return QStringList{"en"}; };
    b.open();
    VoicePickerController* p = b.picker();
    // Keeps the sample unfinished, so the picker is closed during loading and not during playback.
    render.hold->store(true);
    p->playTapped(rowOf(*p, "af_quorla"));
    b.open();  // closes while the sample is still being made
    render.hold->store(false);
    // The counter rises once the file has been written, but before the result is handed back. The
    // short spin after it gives a late completion time to arrive and, wrongly, start playing.
    RunLoop::spinUntil([&] { return *render.renders == 1; }, 5);
    RunLoop::spin(0.1);
    EXPECT_FALSE(VoiceSample::isPlaying());
    VoiceSample::render() = saved;
}

TEST(VoicePickerButton, SnapshotWritesAPickerImageOrReportsFailure) {
    seedCatalogue();
    TempDir dir;
    for (bool dark : {false, true}) {
        const QString path = dir.file(dark ? "dark.png" : "light.png");
        ASSERT_TRUE(VoicePickerButton::snapshot(path, {"en", "ja-JP"}, {"af_quorla"}, "af_quorla", dark));
        QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(640, 1640)) << "320 by 820 points at scale 2";
        // The background is the paper background of that appearance.
        EXPECT_EQ(image.pixelColor(4, 1600).rgb(), (dark ? QColor(0x10, 0x12, 0x10) : QColor(0xF7, 0xF8, 0xF2)).rgb());
    }
    // The folder does not exist and is not created for the caller: the failed write is reported as
    // false.
    EXPECT_FALSE(VoicePickerButton::snapshot(dir.file("missing/folder/out.png"), {"en"}, {}, QString()));
}
