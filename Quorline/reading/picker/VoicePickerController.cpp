/*
 * Lists voices by language and keeps three things in step: the filters, the row records in rows_
 * and the row widgets in rowViews_. A change of search text, gender or language ends in rebuild(),
 * which works out rows_ anew and has reloadTable() make one widget per record, so an index means
 * the same row in both lists. Picks and sample plays come back from the widgets as such indexes. A
 * pick changes the marks and makes the widgets again from the same records, while a play only
 * changes the state of the buttons concerned. The constructor creates the controls first and calls
 * rebuild() last, because rebuild() reads them.
 */
#include "reading/picker/VoicePickerController.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

#include "core/L10n.h"
#include "platform/desktop/SystemColors.h"
#include "platform/queues/MainQueue.h"
#include "reading/picker/PickerRowView.h"
#include "reading/picker/VoiceSample.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceOrdering.h"
#include "widgets/DarkControls.h"
#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/PaperPalette.h"
#include "widgets/SegmentedControl.h"
#include "widgets/UiFonts.h"

namespace {

// Compares the first two characters, so en-US and en-GB count as one language.
bool sameFamily(const QString& a, const QString& b) { return a.left(2) == b.left(2); }

// Blank characters without line breaks, as the trim of the search text takes them.
bool isBlank(QChar c) {
    // QChar::isSpace also accepts line and paragraph breaks, so these are ruled out by hand; tabs
    // and no-break spaces still count as blank.
    return c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x0085) &&
           c != QChar(0x0B) && c != QChar(0x0C) && c.isSpace();
}

QString trimmedBlanks(const QString& text) {
    int start = 0, end = int(text.size());
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Some word (run of letters) of the name starts with the query.
bool nameMatches(const QString& lowerName, const QString& query) {
    // Every word starts with an empty string, so an empty query would match every language;
    // rebuild() treats that case itself.
    if (query.isEmpty()) return false;
    QString word;
    // With "american english", the query "eng" matches the second word and "lish" matches none.
    // Words hold letters only, so a query with a blank or digit in it cannot match here.
    auto test = [&] { return !word.isEmpty() && word.startsWith(query); };
    for (const QChar c : lowerName) {
        if (c.isLetter()) {
            word += c;
            continue;
        }
        if (test()) return true;
        word.clear();
    }
    // The last word has no character after it to trigger the test in the loop.
    return test();
}

// Keeps the catalog's order and lists a code once, even when several capabilities share it.
QStringList availableCodes() {
    QStringList codes;
    for (const LanguageCapability& c : VoiceCatalog::shared().capabilities())
        if (c.isAvailable() && !codes.contains(c.code)) codes << c.code;
    return codes;
}

// Orders by the name the user reads, not by the code; codes with equal names keep their order.
QStringList sortedByName(QStringList codes) {
    std::stable_sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
        return VoicePickerController::languageName(a) < VoicePickerController::languageName(b);
    });
    return codes;
}

}  // namespace

VoicePickerController::VoicePickerController(const QString& selected, const QSet<QString>& current,
                                             const QStringList& declared, const std::optional<QString>& fixedLanguage,
                                             QWidget* parent)
    : PaperView(parent), selected_(selected), current_(current), declared_(declared), fixedLanguage_(fixedLanguage) {
    setObjectName(QStringLiteral("voicePicker"));
    // The chosen voice is marked even if the caller left it out of the set. The empty id is
    // removed afterwards, because with nothing chosen the line above has just put it in.
    current_.insert(selected_);
    current_.remove(QString());
    // A fixed language holds the scope to that one code, and the language menu is hidden further
    // down.
    scope_ = fixedLanguage_ ? Scope{Scope::Kind::one, *fixedLanguage_} : Scope{Scope::Kind::yours, QString()};

    setFill(Paper::background());
    resize(kWidth, kHeight);
    setMinimumSize(kWidth, kHeight);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("voiceSearch"));
    search_->setPlaceholderText(L("Search voices"));
    search_->setAccessibleName(L("Search voices"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { filterChanged(); });

    gender_ = new SegmentedControl({L("All"), L("Female"), L("Male")}, QStringLiteral("gender"), this);
    gender_->setObjectName(QStringLiteral("genderFilter"));
    gender_->onChange = [this](int) { filterChanged(); };

    languageMenu_ = new QComboBox(this);
    languageMenu_->setObjectName(QStringLiteral("languageMenu"));
    languageMenu_->setFont(UiFonts::system(11));
    languageMenu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fillLanguageMenu();
    // QComboBox sends activated for a user's choice only, so filling the menu or setting its index
    // from code does not run languageChanged().
    connect(languageMenu_, &QComboBox::activated, this, [this] { languageChanged(); });
    languageMenu_->setVisible(!fixedLanguage_);

    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(0, 0, 0, 0);
    filters->addWidget(gender_);
    filters->addStretch(1);
    filters->addWidget(languageMenu_);

    table_ = new QScrollArea(this);
    table_->setObjectName(QStringLiteral("voiceTable"));
    DarkControls::applyToScrollBars(table_);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setWidgetResizable(true);
    // Clicking a line leaves the typing in the search field.
    table_->setFocusPolicy(Qt::NoFocus);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAutoFillBackground(false);
    tableBody_ = new QWidget;
    tableBody_->setAutoFillBackground(false);
    // The layout has to be in place before setWidget(), which also takes ownership of the body;
    // that is why the body is created without a parent.
    tableLayout_ = new QVBoxLayout(tableBody_);
    tableLayout_->setContentsMargins(0, 0, 0, 0);
    tableLayout_->setSpacing(2);
    table_->setWidget(tableBody_);

    note_ = new PaperLabel(QString(), this);
    note_->setObjectName(QStringLiteral("pickerNote"));
    note_->setFont(UiFonts::system(11));
    note_->setColor(SystemColors::secondaryLabel());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 12, 0, 10);
    root->setSpacing(0);
    auto inset = [](QWidget* w, int side) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(side, 0, side, 0);
        row->addWidget(w);
        return row;
    };
    root->addLayout(inset(search_, 12));
    root->addSpacing(14);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(12, 0, 12, 0);
    filterRow->addLayout(filters);
    root->addLayout(filterRow);
    root->addSpacing(10);
    root->addLayout(inset(table_, 4), 1);
    root->addSpacing(6);
    root->addLayout(inset(note_, 12));

    applyAppearance();
    rebuild();
}

// The two English variants have fixed names that go before the catalog's; a code the catalog does
// not list gets its name from ProviderRegistry.
QString VoicePickerController::languageName(const QString& code) {
    if (code == QLatin1String("en-US")) return L("American English");
    if (code == QLatin1String("en-GB")) return L("British English");
    for (const LanguageCapability& c : VoiceCatalog::shared().capabilities())
        if (c.code == code) return c.name;
    return ProviderRegistry::displayName(code);
}

// Any declared English stands for both variants listed here, and repeats are dropped while the
// order is kept: de, en-AU, de gives de, en-US, en-GB.
QStringList VoicePickerController::yourCodes() const {
    QStringList out;
    auto add = [&out](const QString& code) {
        if (!out.contains(code)) out << code;
    };
    for (const QString& code : declared_) {
        if (code.startsWith(QLatin1String("en"))) {
            add(QStringLiteral("en-US"));
            add(QStringLiteral("en-GB"));
        } else {
            add(code);
        }
    }
    return out;
}

// The order of this list is the order of the headings: declared languages first, as declared, then
// for the scope "all" the others by name. A single language is returned without a check that it is
// available; if it has no voices, rebuild() leaves out its heading.
QStringList VoicePickerController::languagesInScope() const {
    if (scope_.kind == Scope::Kind::one) return {scope_.code};
    const QStringList available = availableCodes();
    QStringList out;
    for (const QString& code : yourCodes())
        if (available.contains(code)) out << code;
    if (scope_.kind == Scope::Kind::all) {
        QStringList others;
        for (const QString& code : available)
            if (!out.contains(code)) others << code;
        out << sortedByName(others);
    }
    return out;
}

// Each entry carries a code or one of the words "yours" and "all" as its data, which
// languageChanged() reads back. The menu is filled once, in the constructor, so a language added
// by a pick does not move in it.
void VoicePickerController::fillLanguageMenu() {
    languageMenu_->clear();
    languageMenu_->addItem(L("Your languages"), QStringLiteral("yours"));
    languageMenu_->addItem(L("All languages"), QStringLiteral("all"));
    languageMenu_->insertSeparator(languageMenu_->count());
    const QStringList available = availableCodes();
    QStringList mine;
    for (const QString& code : yourCodes())
        if (available.contains(code)) mine << code;
    QStringList others;
    for (const QString& code : available)
        if (!mine.contains(code)) others << code;
    for (const QString& code : mine + sortedByName(others)) languageMenu_->addItem(languageName(code), code);
    languageMenu_->setCurrentIndex(0);
}

QString VoicePickerController::note() const { return note_->text(); }

void VoicePickerController::setNote(const QString& text) { note_->setText(text); }

void VoicePickerController::rebuild() {
    const QString query = trimmedBlanks(search_->text()).toLower();
    // A negative segment, meaning no selection, counts as "All".
    const int segment = std::max(0, gender_->selectedSegment());
    // The numbers follow the order of the segments in the constructor. The words compared with the
    // voice's gender are plain strings, not the translated labels.
    const QString gender = segment == 1 ? QStringLiteral("Female") : segment == 2 ? QStringLiteral("Male") : QString();
    rows_.clear();
    for (const QString& code : languagesInScope()) {
        const QString name = languageName(code);
        const bool matches = nameMatches(name.toLower(), query);
        std::vector<VoiceOption> voices;
        for (const VoiceOption& v : VoiceCatalog::shared().voices(code, current_)) {
            if (!gender.isEmpty() && v.gender != gender) continue;
            // A query that matches the language's name keeps all its voices that pass the gender
            // filter; otherwise the voice's own name must contain the query, at any place.
            if (!query.isEmpty() && !matches && !v.name.toLower().contains(query)) continue;
            voices.push_back(v);
        }
        if (voices.empty()) continue;
        rows_.push_back(PickerRow{PickerRow::Kind::heading, name, {}, {}});
        for (const VoiceOption& v : voices) rows_.push_back(PickerRow{PickerRow::Kind::voice, {}, v, code});
    }
    // Both are indexes into the rows just replaced and would now point at other voices. They must
    // be cleared before reloadTable(), which reads them.
    playingRow_.reset();
    loadingRow_.reset();
    reloadTable();
    // The note's text doubles as state: only this message is cleared when voices match again, so a
    // note about an added language or a sample stays.
    const QString none = L("No voices match.");
    if (rows_.empty()) setNote(none);
    else if (note() == none) setNote(QString());
}

// A heading below other rows is 8 taller than one at the top. Heading, voice, voice, heading takes
// 20 + 26 + 26 + 28 = 100, without the layout's spacing. An index out of range gives 0.
int VoicePickerController::rowHeight(const std::vector<PickerRow>& rows, int row) {
    if (row < 0 || row >= int(rows.size())) return 0;
    if (rows[row].kind == PickerRow::Kind::voice) return 26;
    return row == 0 ? 20 : 28;
}

void VoicePickerController::reloadTable() {
    for (PickerRowView* view : rowViews_) {
        tableLayout_->removeWidget(view);
        view->hide();
        // A click on a row leads here through rowClicked(), so the view may still be running its
        // own handler; deleting it at once would pull it from under that call. It is hidden until
        // then.
        view->deleteLater();
    }
    rowViews_.clear();
    while (QLayoutItem* item = tableLayout_->takeAt(0)) delete item;
    for (int i = 0; i < int(rows_.size()); ++i) {
        const PickerRow& row = rows_[i];
        const bool isCurrent = row.kind == PickerRow::Kind::voice && current_.contains(row.option.id);
        auto* view = new PickerRowView(row, i, i == 0, isCurrent, tableBody_);
        view->setFixedHeight(rowHeight(rows_, i));
        if (row.kind == PickerRow::Kind::voice) {
            // The captured index stays right because new rows_ always come with new views.
            view->onClick = [this, i] { rowClicked(i); };
            view->onPlay = [this, i] { playTapped(i); };
            // Matters after a pick, when rows_ is unchanged and a sample may be loading or
            // playing; the new button must show that again.
            if (playingRow_ == i) view->setSample(PickerRowView::Sample::playing);
            else if (loadingRow_ == i) view->setSample(PickerRowView::Sample::loading);
        }
        tableLayout_->addWidget(view);
        rowViews_.push_back(view);
    }
    // Keeps a short list at the top. This is the item without a widget that the takeAt loop
    // removes on the next reload.
    tableLayout_->addStretch(1);
    tableBody_->adjustSize();
}

PickerRowView* VoicePickerController::rowView(int row) const {
    if (row < 0 || row >= int(rowViews_.size())) return nullptr;
    return rowViews_[row];
}

// Sets the buttons from playingRow_ and loadingRow_, so callers change those first. Indexes out of
// range and headings are passed over, and a repeated index does no harm.
void VoicePickerController::redraw(const std::vector<int>& rows) {
    for (int r : rows) {
        PickerRowView* view = rowView(r);
        if (!view || rows_[r].kind != PickerRow::Kind::voice) continue;
        view->setSample(playingRow_ == r   ? PickerRowView::Sample::playing
                        : loadingRow_ == r ? PickerRowView::Sample::loading
                                           : PickerRowView::Sample::idle);
    }
}

void VoicePickerController::filterChanged() { rebuild(); }

void VoicePickerController::languageChanged() {
    // The separator carries no data; an empty value leaves the scope as it was.
    const QString value = languageMenu_->currentData().toString();
    if (value == QLatin1String("yours")) scope_ = Scope{Scope::Kind::yours, QString()};
    else if (value == QLatin1String("all")) scope_ = Scope{Scope::Kind::all, QString()};
    else if (!value.isEmpty()) scope_ = Scope{Scope::Kind::one, value};
    rebuild();
}

void VoicePickerController::rowClicked(int row) {
    if (row < 0 || row >= int(rows_.size()) || rows_[row].kind != PickerRow::Kind::voice) return;
    // A copy, so that the picked voice stays valid even if the owner's onPick causes rows_ to be
    // rebuilt.
    const PickerRow picked = rows_[row];
    if (onPick) onPick(picked.option.id);
    // One voice per language stays marked: picking an en-GB voice removes the mark of an en-US
    // one, while a German one keeps its own. An id the catalog cannot find has no known language
    // and stays.
    for (auto it = current_.begin(); it != current_.end();) {
        const auto found = VoiceCatalog::shared().lookup(*it);
        if (found && sameFamily(found->code, picked.code)) it = current_.erase(it);
        else ++it;
    }
    // Inserted after the loop, which would otherwise remove it again as a voice of the same
    // language.
    current_.insert(picked.option.id);
    const bool known = std::any_of(declared_.begin(), declared_.end(),
                                   [&](const QString& code) { return sameFamily(code, picked.code); });
    if (known) {
        setNote(QString());
    } else {
        // With only de declared, picking a fr-FR voice adds fr-FR. The rows stay as they are;
        // "Your languages" includes it from the next rebuild().
        declared_ << picked.code;
        setNote(L("Added %@ to your languages", languageName(picked.code)));
    }
    // The marks redraw in place: the list keeps its scroll position.
    const int scroll = table_->verticalScrollBar()->value();
    reloadTable();
    table_->verticalScrollBar()->setValue(scroll);
}

void VoicePickerController::playTapped(int row) {
    if (row < 0 || row >= int(rows_.size()) || rows_[row].kind != PickerRow::Kind::voice) return;
    // Gathered before the state changes, so that the rows that lose their playing or loading mark
    // are redrawn along with the tapped one.
    std::vector<int> redrawn{row};
    if (playingRow_) redrawn.push_back(*playingRow_);
    if (loadingRow_) redrawn.push_back(*loadingRow_);
    // A second tap on the playing row only stops it; a tap on a row still loading goes on below
    // and starts again.
    if (playingRow_ == row) {
        VoiceSample::stop();
        playingRow_.reset();
        redraw(redrawn);
        return;
    }
    VoiceSample::stop();
    playingRow_.reset();
    // Set before play() is called, because the first callback ignores an answer for a row that is
    // not the loading one.
    loadingRow_ = row;
    const PickerRow& line = rows_[row];
    setNote(line.option.provider == Provider::apple ? QString() : L("Loading a sample…"));
    redraw(redrawn);
    QPointer<VoicePickerController> self(this);
    VoiceSample::play(
        line.option, line.code,
        [self, row](bool ok) {
            // Drops answers that come too late: after taps on row 3 and then row 5, loadingRow_ is
            // 5 and the answer for row 3 changes nothing. The picker itself may also be gone by
            // then.
            if (!self || self->loadingRow_ != row) return;
            self->loadingRow_.reset();
            if (ok) {
                self->playingRow_ = row;
                self->setNote(QString());
            } else {
                self->setNote(L("Could not play a sample."));
            }
            self->redraw({row});
        },
        // The row's button returns to play once its sample ends.
        [self, row] {
            // The end of an earlier sample must not reset the button of the row now playing.
            if (!self || self->playingRow_ != row) return;
            self->playingRow_.reset();
            self->redraw({row});
        });
}

void VoicePickerController::scrollToRow(int row) {
    PickerRowView* view = rowView(row);
    if (!view) return;
    table_->ensureWidgetVisible(view, 0, 0);
}

void VoicePickerController::viewDidAppear() {
    search_->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < int(rows_.size()); ++i) {
        if (rows_[i].kind != PickerRow::Kind::voice || rows_[i].option.id != selected_) continue;
        // Row positions are valid only once the layout has run, and the scrolling below depends on
        // them.
        tableBody_->layout()->activate();
        // Two steps leave some context around the chosen voice. For row 10 of 40, row 13 is
        // brought into view first, then row 9, so the row above the choice is visible for certain.
        // For row 0 or 1 the list goes to the very top, heading included.
        scrollToRow(std::min(i + 3, int(rows_.size()) - 1));
        scrollToRow(i <= 1 ? 0 : i - 1);
        break;
    }
}

void VoicePickerController::applyAppearance() {
    PaperPalette::apply(this);
    update();
}

void VoicePickerController::showEvent(QShowEvent* event) {
    PaperView::showEvent(event);
    // Runs on each showing, since the appearance may have changed while the picker was hidden.
    applyAppearance();
    // Focus and scroll position are set on the first showing only; a later one leaves them as the
    // user had them.
    if (appeared_) return;
    appeared_ = true;
    QPointer<VoicePickerController> self(this);
    // After the first layout, so that rows have their places.
    MainQueue::async([self] {
        if (self) self->viewDidAppear();
    });
}
