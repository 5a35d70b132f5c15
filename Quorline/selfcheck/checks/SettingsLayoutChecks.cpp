// The Settings window and its reading-language list keep their layout
// promises in every interface language: preview buttons fit their column,
// the primary star is never cut and never covers the name, names line up,
// the language table keeps its margin and no pane is wider than the window.
// Also: how the add menu groups languages, how the picker heads system
// voices, and which sample the onboarding window reads.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "core/L10n.h"
#include "platform/audio/SystemVoices.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/SettingsFixture.h"
#include "synthesis/LanguageRouter.h"
#include "synthesis/VoiceOrdering.h"
#include "synthesis/VoiceRecords.h"
#include "widgets/Symbols.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/languages/PrimaryMark.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

using UnitTests::check;
using Style = LanguageListEditor::Style;

// One language table in a 700 × 200 window kept off screen, its cells made by
// `cellFor(column identifier, row)`.
struct Harness {
    // Owns the table as well: adding it to the layout makes it a child of this window, so `table`
    // is valid only as long as the window lives.
    std::unique_ptr<QWidget> window;
    QTableWidget* table = nullptr;

    // Calls `cellFor` once for each cell, column by column, and hands the widget to the table,
    // which owns it from then on. The callback is not kept, so it may capture locals of the
    // caller.
    Harness(int rows, const std::function<QWidget*(const QString&, int)>& cellFor) {
        window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->resize(700, 200);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        table = LanguageListEditor::makeTable(new QTableWidget, Style::settings);
        layout->addWidget(table);
        table->setRowCount(rows);
        for (int c = 0; c < table->columnCount(); ++c) {
            // The identifier is read from the header item's user data and not from its visible
            // title, so it doesn't depend on the interface language.
            const QString id = table->horizontalHeaderItem(c)->data(Qt::UserRole).toString();
            for (int r = 0; r < rows; ++r) table->setCellWidget(r, c, cellFor(id, r));
        }
        // Sizes are only worth measuring once the window has been shown and laid out. The short
        // spin lets the events that follow from showing it run before a check reads any geometry.
        window->show();
        layout->activate();
        RunLoop::spin(0.001);
    }
    // Takes the column first, the reverse of `QTableWidget::cellWidget`. The cell's own layout is
    // activated so that its children have their final places when the caller measures them.
    // Returns null where the table has no widget, which callers must test.
    QWidget* cell(int column, int row) const {
        QWidget* w = table->cellWidget(row, column);
        if (w && w->layout()) w->layout()->activate();
        return w;
    }
};

// Builds a row as the Settings table shows it: the name cell in the "lang" column, with row 0 as
// the primary language, and a play button with "Improve…" in the others.
QWidget* nameRow(const QString& name, const QString& column, int row) {
    if (column == QLatin1String("lang")) return LanguageListEditor::settingsNameCell(name, row == 0);
    return LanguageListEditor::previewCell(row, QStringLiteral("play.fill"), true, false, {}, {});
}

// A widget's own position is relative to its direct parent, which may be a container inside the
// cell. Mapping to the cell puts the star and the name in the same coordinates. `view` must be
// inside `cell` or be the cell itself.
QRect inCell(QWidget* view, QWidget* cell) { return QRect(view->mapTo(cell, QPoint(0, 0)), view->size()); }

// `findChild` looks only at descendants, so the widget itself is tried first, for a cell that is
// the label and has no container around it. Returns null if neither matches.
template <typename T>
T* find(QWidget* view) {
    if (auto* t = qobject_cast<T*>(view)) return t;
    return view->findChild<T*>();
}

// Step 1.
void onboardingColumns() {
    QStringList ids;
    for (const auto& c : LanguageListEditor::columns(Style::onboarding)) ids << c.identifier;
    check("onboarding's language list has no voice column", ids == QStringList{"lang"});
}

// Step 2.
void previewCells() {
    // The interface language is shared by the whole process. It is put back at the end, or the
    // later steps would run in whichever language the loop reached last.
    const AppLanguage remembered = L10n::language();
    // Each pair is the symbol on the first button and whether the "Improve…" button stands beside
    // it.
    const std::pair<const char*, bool> variants[] = {
        {"play.fill", true}, {"stop.fill", true}, {"ellipsis", true}, {"play.fill", false}};
    for (AppLanguage language : AppLanguage::allCases()) {
        L10n::use(language);
        const QString code = language.rawValue();
        for (const auto& [symbolName, improve] : variants) {
            const QString symbol = QString::fromLatin1(symbolName);
            Harness h(1, [&](const QString& column, int row) -> QWidget* {
                if (column == QLatin1String("status"))
                    return LanguageListEditor::previewCell(row, symbol, improve, false, {}, {});
                return new QLabel(QStringLiteral("Korean (South Korea)"));
            });
            // Column 2 has to be the "status" column. In any other the cell is the plain label
            // made above, which has no layout, and the case is reported as a setup failure.
            QWidget* stack = h.cell(2, 0);
            if (!stack || !stack->layout()) {
                UnitTests::setupFailure(QStringLiteral("languages table builds its button cell"));
                continue;
            }
            std::vector<QPushButton*> buttons;
            // Walks the layout and not the child list, so the buttons come in the order they are
            // laid out, with the symbol button first and "Improve…" last. Items that hold no
            // widget, such as stretches, are skipped by the cast.
            for (int i = 0; i < stack->layout()->count(); ++i)
                if (auto* b = qobject_cast<QPushButton*>(stack->layout()->itemAt(i)->widget())) buttons.push_back(b);
            const size_t wanted = improve ? 2 : 1;
            // The count is compared first, which keeps `front()` and `back()` from being called on
            // an empty list.
            check(QStringLiteral("button cell holds ▶%1 (%2, %3)")
                      .arg(improve ? QStringLiteral(" and Improve…") : QStringLiteral(" only"), symbol, code),
                  buttons.size() == wanted && !buttons.front()->icon().isNull() &&
                      (!improve || buttons.back()->text() == L("Improve…")));
            // Adds the width each button asks for and the gaps between them. Buttons of 30 and 80
            // with a spacing of 6 need 116, and the cell's width inside its margins must be at
            // least that, give or take half a point. The count is made an int before 1 is taken
            // off, because an unsigned 0 - 1 would wrap round.
            double needed = 0;
            for (QPushButton* b : buttons) needed += b->sizeHint().width();
            const int spacing = stack->layout()->spacing();
            needed += spacing * std::max(0, int(buttons.size()) - 1);
            const double width = stack->layout()->contentsRect().width();
            check(QStringLiteral("button cell fits its column (settings, %1%2, %3)")
                      .arg(symbol, improve ? QStringLiteral(" + Improve…") : QString(), code),
                  needed <= width + 0.5, [&] {
                      return QStringLiteral("needs %1 pt, cell is %2").arg(needed, 0, 'f', 0).arg(width, 0, 'f', 0);
                  });
        }
    }
    L10n::use(remembered);
}

// A fixed list, so that the same names are measured on every machine, with the languages of the
// system's voices added where they are not in it yet. Voices without a language are left out.
QStringList starLanguages() {
    QStringList codes = {"ar-001", "bg-BG", "bn-IN", "ca-ES", "cs-CZ", "da-DK", "de-DE", "el-GR",  "en-AU",
                         "en-GB",  "en-IE", "en-IN", "en-US", "en-ZA", "es-ES", "es-MX", "es-419", "fi-FI",
                         "fr-CA",  "fr-FR", "he-IL", "hi-IN", "hr-HR", "hu-HU", "id-ID", "it-IT",  "ja-JP",
                         "kk-KZ",  "kn-IN", "ko-KR", "lt-LT", "ms-MY", "nb-NO", "nl-BE", "nl-NL",  "pl-PL",
                         "pt-BR",  "pt-PT", "ro-RO", "ru-RU", "sk-SK", "sl-SI", "sv-SE", "ta-IN",  "te-IN",
                         "th-TH",  "tr-TR", "uk-UA", "vi-VN", "zh-CN", "zh-HK", "zh-TW"};
    for (const SystemVoice& v : SystemVoices::all())
        if (!v.language.isEmpty() && !codes.contains(v.language)) codes << v.language;
    return codes;
}

// Step 3.
void primaryMarkFits() {
    // Builds a one-row table for each language name in each interface language. Faults are
    // gathered as text and reported in one check per interface language, so a bad layout doesn't
    // produce a failure for every name.
    const AppLanguage remembered = L10n::language();
    const QStringList codes = starLanguages();
    for (AppLanguage language : AppLanguage::allCases()) {
        L10n::use(language);
        const QString lang = language.rawValue();
        // Only a name that is cut lowers this. When all names fit it stays infinite, and the check
        // for at least 110 further down passes.
        double narrowest = std::numeric_limits<double>::infinity();
        QStringList problems;
        for (const QString& code : codes) {
            const QString name = ProviderRegistry::displayName(code);
            Harness h(1, [&](const QString& column, int row) { return nameRow(name, column, row); });
            QWidget* cell = h.cell(0, 0);
            if (!cell) {
                problems << code + QStringLiteral(": no cell");
                continue;
            }
            PrimaryMark* star = find<PrimaryMark>(cell);
            QLabel* field = find<QLabel>(cell);
            if (!star || !field) {
                problems << code + QStringLiteral(": no star or no name");
                continue;
            }
            const QRect s = inCell(star, cell);
            const QRect bounds = cell->rect();
            // The star must have its full width and lie inside the cell on both sides. The right
            // edge is taken as x plus width because `QRect::right()` is one less: a star at 4 that
            // is 14 wide ends at 18, where `right()` gives 17.
            if (s.width() < PrimaryMark::width - 0.5 || s.left() < bounds.left() - 0.5 ||
                s.x() + s.width() > bounds.width() + 0.5)
                problems << QStringLiteral("%1: star at %2-%3 in a %4 pt cell")
                                .arg(code)
                                .arg(s.left())
                                .arg(s.x() + s.width())
                                .arg(bounds.width());
            const QRect n = inCell(field, cell);
            if (n.left() < s.x() + s.width() - 0.5) problems << code + QStringLiteral(": name over the star");
            // Compares vertical centres: the name's with the row's, then the star's with the
            // name's, each within 1. A name at y 10 that is 16 high has its centre at 18, which is
            // right for a row 36 high, and a star 14 high would then start at 11.
            const double fieldMid = n.y() + n.height() / 2.0, starMid = s.y() + s.height() / 2.0;
            if (std::abs(fieldMid - bounds.height() / 2.0) > 1 || std::abs(starMid - fieldMid) > 1)
                problems << QStringLiteral("%1: name at y %2-%3, star at %4-%5 in a %6 pt row")
                                .arg(code)
                                .arg(n.y())
                                .arg(n.y() + n.height())
                                .arg(s.y())
                                .arg(s.y() + s.height())
                                .arg(bounds.height());
            // The size hint is the width of the whole text, so a hint larger than the width the
            // label was given means that the end is cut.
            if (field->sizeHint().width() > n.width() + 0.5) {
                // A label cuts its text without an ellipsis.
                problems << code + QStringLiteral(": \"%1\" cut with no ellipsis").arg(field->text());
                narrowest = std::min(narrowest, double(n.width()));
            }
        }
        check(QStringLiteral("primary star is never cut off (%1)").arg(lang), problems.isEmpty(), [&] {
            // One name can add several problems, so the message counts names. Each entry starts
            // with its code, and the part before the first space or colon is taken: "ko-KR: no
            // cell" counts as "ko-KR". Only the first three problems are printed in full.
            std::set<QString> distinct;
            for (const QString& p : problems)
                distinct.insert(p.section(QRegularExpression(QStringLiteral("[ :]")), 0, 0));
            return QStringLiteral("%1 of %2 names: ").arg(distinct.size()).arg(codes.size()) +
                   problems.mid(0, 3).join(QStringLiteral("; "));
        });
        check(QStringLiteral("a primary language's name keeps room beside the star (%1)").arg(lang), narrowest >= 110,
              [&] { return QStringLiteral("narrowest name %1 pt").arg(narrowest, 0, 'f', 0); });
    }
    L10n::use(remembered);
}

// Step 4.
void primaryMarkAligns() {
    // The symbols don't depend on the interface language, so they are checked once, before the
    // loop.
    for (const QString& symbol : PrimaryMark::symbols())
        check(QStringLiteral("primary star symbol %1 exists").arg(symbol), Symbols::has(symbol));
    const AppLanguage remembered = L10n::language();
    for (AppLanguage language : AppLanguage::allCases()) {
        L10n::use(language);
        const QString code = language.rawValue();
        const QString name = ProviderRegistry::displayName(QStringLiteral("en-US"));
        // Two rows with the same name: row 0 is primary and gets the star, row 1 doesn't. Any
        // difference in where the names start therefore comes from the star.
        Harness h(2, [&](const QString& column, int row) { return nameRow(name, column, row); });
        QWidget* primary = h.cell(0, 0);
        QWidget* next = h.cell(0, 1);
        if (!primary || !next) {
            UnitTests::setupFailure(QStringLiteral("primary star rows draw (%1)").arg(code));
            continue;
        }
        PrimaryMark* star = find<PrimaryMark>(primary);
        QLabel* primaryName = find<QLabel>(primary);
        QLabel* nextName = find<QLabel>(next);
        if (!star || !primaryName || !nextName) {
            UnitTests::setupFailure(QStringLiteral("primary star and names present (%1)").arg(code));
            continue;
        }
        check(QStringLiteral("only the primary row has a star (%1)").arg(code), !find<PrimaryMark>(next));
        check(QStringLiteral("primary star labelled for VoiceOver and hover (%1)").arg(code),
              star->accessibleName() == L("Primary language") && star->toolTip() == L("Primary language"));
        // Each x is measured in its own cell, and both cells are in column 0, so equal numbers
        // mean that the names line up on screen. The positions are whole numbers, which makes a
        // difference under 0.5 mean none. The second row has to leave the star's space empty for
        // this to hold.
        const double a = inCell(primaryName, primary).x(), b = inCell(nextName, next).x();
        check(QStringLiteral("names line up under the primary star (%1)").arg(code), std::abs(a - b) < 0.5,
              [&] { return QStringLiteral("primary name at %1, next at %2").arg(a, 0, 'f', 1).arg(b, 0, 'f', 1); });
    }
    L10n::use(remembered);
}

// The Languages pane's table: a table with a "status" column.
QTableWidget* languagesTable(QWidget* root) {
    // Tables on pages that are not selected live in the window too, so hidden ones are passed
    // over. Returns null if the shown page has no such table. A column without a header item is
    // skipped.
    for (QTableWidget* t : root->findChildren<QTableWidget*>()) {
        if (!t->isVisibleTo(root)) continue;
        for (int c = 0; c < t->columnCount(); ++c)
            if (auto* h = t->horizontalHeaderItem(c); h && h->data(Qt::UserRole).toString() == QLatin1String("status"))
                return t;
    }
    return nullptr;
}

// Step 5.
void languagesTableFitsWindow() {
    const AppLanguage remembered = L10n::language();
    // The first part measures only the en-US name, in two interface languages and in the bare
    // harness. The second part below opens the real Settings window in all of them.
    for (AppLanguage language : {AppLanguage(AppLanguage::english), AppLanguage(AppLanguage::spanish)}) {
        L10n::use(language);
        const QString name = ProviderRegistry::displayName(QStringLiteral("en-US"));
        Harness h(1, [&](const QString& column, int row) { return nameRow(name, column, row); });
        QWidget* cell = h.cell(0, 0);
        if (!cell) {
            UnitTests::setupFailure(QStringLiteral("languages table builds its name cell"));
            continue;
        }
        QLabel* field = nullptr;
        // The label is found by its text, in case the cell holds others. If none has the name,
        // `field` stays null and the check fails with widths of 0.
        for (QLabel* l : cell->findChildren<QLabel*>())
            if (l->text() == name) {
                field = l;
                break;
            }
        const int width = field ? inCell(field, cell).width() : 0;
        const int needs = field ? field->sizeHint().width() : 0;
        check(QStringLiteral("the en-US primary \"%1\" is not truncated (%2)").arg(name, language.rawValue()),
              field && needs <= width + 0.5,
              [&] { return QStringLiteral("name needs %1 pt, has %2").arg(needs).arg(width); });
    }

    for (AppLanguage language : AppLanguage::allCases()) {
        // The language has to be set before the window is built, because the widths measured below
        // are those of the texts it is built with.
        L10n::use(language);
        const QString code = language.rawValue();
        settings_fixture::Opened o = settings_fixture::open(Prefs(), QStringLiteral("Languages"));
        // Read before any pane is selected. Everything below is compared with this width, so a
        // pane that makes the window grow is still caught.
        const int opens = o.window->width();
        if (o.window->layout()) o.window->layout()->activate();
        if (QTableWidget* table = languagesTable(o.window.get())) {
            const QRect r(table->mapTo(o.window.get(), QPoint(0, 0)), table->size());
            const int end = r.x() + r.width();
            // The table must end at least 38 before the window's right edge and be at least 528
            // wide. In a window 760 wide it may end at 722 at the latest.
            check(QStringLiteral("languages table fits the Settings window with its margin (%1)").arg(code),
                  end + 38 <= opens + 0.5 && r.width() >= 527.5, [&] {
                      return QStringLiteral("table %1 pt wide ends at %2, window opens %3 wide")
                          .arg(r.width())
                          .arg(end)
                          .arg(opens);
                  });
        } else {
            UnitTests::setupFailure(QStringLiteral("Settings shows the languages table (%1)").arg(code));
        }
        QStringList notes;
        for (const QString& tab : SettingsWindow::tabIDs()) {
            o.window->select(tab);
            RunLoop::spin(0.01);
            // A pane that is no scroll area, or has no page in it, goes into the notes and so
            // fails the check, and doesn't stop the other panes from being measured.
            auto* area = qobject_cast<QScrollArea*>(o.window->paneView(tab));
            if (!area || !area->widget()) {
                notes << QStringLiteral("%1 has no page").arg(tab);
                continue;
            }
            // The page scrolls only vertically: its width must fit beside the
            // sidebar with room for the scroller.
            const int side = o.window->width() - area->width();
            // Adds what stands beside the pane, the least width the page accepts and the scroll
            // bar. With a window of 760 and an area of 560 the side takes 200; a page that needs
            // 540 and a bar of 14 then make 754, which fits.
            const int fitting =
                side + area->widget()->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width();
            if (fitting > opens + 0.5) notes << QStringLiteral("%1 %2").arg(tab).arg(fitting);
        }
        check(QStringLiteral("every Settings pane fits the width the window opens at (%1)").arg(code), notes.isEmpty(),
              [&] { return QStringLiteral("opens %1; ").arg(opens) + notes.join(QStringLiteral(", ")); });
        settings_fixture::close(o);
    }
    RunLoop::spin(0.3);
    L10n::use(remembered);
}

// Builds a voice by hand, so the grouping checks don't depend on which voices the machine has. It
// is marked as fetched, and fields not set here keep their defaults.
VoiceOption voice(const char* id, const char* name, Provider provider, int quality,
                  std::optional<QString> accent = std::nullopt) {
    VoiceOption v;
    v.id = QString::fromLatin1(id);
    v.name = QString::fromLatin1(name);
    v.provider = provider;
    v.quality = quality;
    v.accent = std::move(accent);
    v.fetched = true;
    return v;
}

// The same for a language. `preferred` and `hasUpgrade` are given by the caller and not worked out
// from `voices`, so the caller has to keep them consistent.
LanguageCapability capability(const char* code, const char* name, std::vector<VoiceOption> voices, Provider preferred,
                              bool hasUpgrade) {
    LanguageCapability c;
    c.code = QString::fromLatin1(code);
    c.name = QString::fromLatin1(name);
    c.voices = std::move(voices);
    c.preferred = preferred;
    c.hasUpgrade = hasUpgrade;
    return c;
}

// Step 6.
void addMenuAndPicker() {
    const VoiceOption mira = voice("st_ko_F3", "Mira", Provider::supertonic, 0);
    const VoiceOption yuna = voice("com.apple.voice.compact.ko-KR.Yuna", "Yuna", Provider::apple, 1);
    // Korean has a voice of each kind and prefers Supertonic, while German has only an Apple one.
    // German borrows Yuna, as only the provider matters for these groups.
    const LanguageCapability korean = capability("ko-KR", "Korean", {mira, yuna}, Provider::supertonic, false);
    const LanguageCapability german = capability("de-DE", "German", {yuna}, Provider::apple, true);
    const auto groups = LanguageListEditor::addMenuGroups({korean, german});
    // Returns nothing if no group has the title, which is different from a group with no
    // languages. Comparing with a list then fails in both cases.
    auto codesUnder = [&](const QString& title) -> std::optional<QStringList> {
        for (const auto& g : groups)
            if (g.title == title) {
                QStringList codes;
                for (const auto& c : g.languages) codes << c.code;
                return codes;
            }
        return std::nullopt;
    };
    check("a Supertonic language can be added, under advanced voices",
          codesUnder(QStringLiteral("Advanced voices")) == QStringList{"ko-KR"});
    // The comparison is with the whole list, so Korean must not appear here as well, although it
    // has an Apple voice too.
    check("a macOS-only language is under Apple voices",
          codesUnder(QStringLiteral("System voices")) == QStringList{"de-DE"}, [&] {
              QStringList titles;
              for (const auto& g : groups) titles << g.title.value_or(QString());
              return titles.join(QStringLiteral(", "));
          });
    // Both voices have the accent "British" and differ in provider, so the heading looked for
    // below has to come from the provider and the accent together.
    const auto sections =
        ProviderRegistry::sections({voice("a", "Daniel", Provider::apple, 1, QStringLiteral("British")),
                                    voice("b", "Lily", Provider::kokoro, 0, QStringLiteral("British"))});
    bool british = false;
    for (const auto& s : sections) british = british || s.heading == QStringLiteral("System · British");
    check("the picker names macOS voices Apple",
          ProviderFacts::pickerHeading(Provider::apple) == QLatin1String("System voices") && british,
          [] { return ProviderFacts::pickerHeading(Provider::apple); });
    // German alone gives nothing for the advanced group, which has to be left out and not returned
    // empty.
    check("no empty add-menu sections", LanguageListEditor::addMenuGroups({german}).size() == 1);
}

// Step 7.
void readSamples() {
    // The codes are in order of preference. The cases below show the rule: the first language that
    // has a sample wins, Hindi is passed over for Korean, and with Hindi alone the English text is
    // used.
    const auto sample = [](const QStringList& codes) { return WelcomeWindow::sample(codes); };
    check("read sample is Korean for a Korean-first user",
          sample({"ko-KR", "en-US"}).contains(QStringLiteral("반가워요")));
    check("read sample is English for an English-first user",
          sample({"en-GB", "ko-KR"}).startsWith(QStringLiteral("Welcome to Quorline")));
    check("read sample skips a language with no translation",
          sample({"hi-IN", "ko-KR"}).contains(QStringLiteral("반가워요")));
    check("read sample falls back to English", sample({"hi-IN"}).startsWith(QStringLiteral("Welcome to Quorline")));
    const std::pair<const char*, const char*> languages[] = {{"ko-KR", "ko"}, {"ja-JP", "ja"}, {"zh-CN", "zh"}};
    for (const auto& [codeText, shortText] : languages) {
        const QString code = QString::fromLatin1(codeText), shortCode = QString::fromLatin1(shortText);
        // Routes the sample with its own language as the only choice. There may be several runs,
        // but there must be at least one and each must carry that code: ko-KR twice passes, ko-KR
        // followed by a run without a code fails.
        const auto runs = LanguageRouter::route(
            sample({code}), std::vector<LanguagePref>{{code, Provider::apple, QStringLiteral("x")}});
        bool whole = !runs.empty();
        QStringList printed;
        for (const LanguageRun& r : runs) {
            whole = whole && r.code == code;
            printed << (r.code ? Describe::quoted(*r.code) : QStringLiteral("nil"));
        }
        check(QStringLiteral("%1 read sample is read whole in %1").arg(shortCode), whole,
              [&] { return Describe::list(printed); });
    }
}

}  // namespace

// The steps that switch the interface language restore it before they return, so the later ones,
// which compare with fixed texts such as "System voices", run in the language the group started
// in.
QL_CHECK_GROUP(settingsLayout) {
    onboardingColumns();
    previewCells();
    primaryMarkFits();
    primaryMarkAligns();
    languagesTableFitsWindow();
    addMenuAndPicker();
    readSamples();
}
