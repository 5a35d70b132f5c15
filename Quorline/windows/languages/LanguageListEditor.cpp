/*
 * Edits an ordered list of languages, each with its voice, as a table with add and remove buttons
 * and a note, in a settings and an onboarding style. The vector declared_ holds the truth and the
 * table only shows it: reload discards the cells and builds them again, so table row r is
 * declared_[r] and row 0 is the primary language. User edits change the vector and report the
 * whole list through changed, while set takes a list in and reports nothing. Names and voices come
 * from VoiceCatalog, and a finished refresh ends in another reload. Its callbacks hold a QPointer,
 * because the editor may be gone by then.
 */
#include "windows/languages/LanguageListEditor.h"

#include <QApplication>
#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/L10n.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/MainQueue.h"
#include "reading/picker/VoicePickerButton.h"
#include "synthesis/Supervisor.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceOrdering.h"
#include "widgets/ButtonMenu.h"
#include "widgets/PaperView.h"
#include "widgets/UiFonts.h"
#include "windows/languages/FilteringMenu.h"
#include "windows/languages/LanguageTable.h"
#include "windows/languages/PrimaryMark.h"

namespace {
// Gives the index in alert.buttons of the button clicked, or -1 when the box closed without one of
// them. Platforms may lay buttons out by role, so the pointers are kept in the order added and the
// index comes from them, not from the place on screen.
int defaultAlert(const LanguageListEditor::Alert& alert) {
    QMessageBox box;
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    std::vector<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttons.size(); ++i)
        buttons.push_back(box.addButton(alert.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    for (int i = 0; i < int(buttons.size()); ++i)
        if (box.clickedButton() == buttons[i]) return i;
    return -1;
}

// Sets the role in all colour groups at once, so the colour also holds in an inactive window or a
// disabled widget.
void setColour(QWidget* w, QPalette::ColorRole role, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(role, c);
    w->setPalette(pal);
}

// The settings table's rows, and its height for a number of them under the header.
constexpr int kSettingsRow = 26;
// Never below 116. With a header of 24 and a frame of 1, say, four rows give 24 + 104 + 2 = 130,
// while two would give 78 and get 116.
int settingsTableHeight(const QTableWidget* table, int rows) {
    return std::max(116,
                    table->horizontalHeader()->sizeHint().height() + rows * kSettingsRow + 2 * table->frameWidth());
}
}  // namespace

// The identifier decides which widget cell builds, and the status column has to stay last because
// fitSettingsTable finds it there. Titles are translated on each call, which is what relocalize
// relies on.
std::vector<LanguageListEditor::Column> LanguageListEditor::columns(Style style) {
    if (style == Style::onboarding) return {{QStringLiteral("lang"), QString(), 300}};
    return {{QStringLiteral("lang"), L(QStringLiteral("Language")), 190},
            {QStringLiteral("voice"), L(QStringLiteral("Voice")), 140},
            {QStringLiteral("status"), QString(), 134}};
}

QTableWidget* LanguageListEditor::makeTable(QTableWidget* table, Style style) {
    const auto cols = columns(style);
    table->setColumnCount(int(cols.size()));
    for (int i = 0; i < int(cols.size()); ++i) {
        auto* header = new QTableWidgetItem(cols[size_t(i)].title);
        header->setData(Qt::UserRole, cols[size_t(i)].identifier);
        table->setHorizontalHeaderItem(i, header);
        table->setColumnWidth(i, cols[size_t(i)].width);
    }
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Has to follow the line above: the call without an index sets the mode of all sections and
    // would undo the stretch. The first column then takes the width the others leave, whatever
    // width was set for it.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (style == Style::settings) {
        table->verticalHeader()->setDefaultSectionSize(kSettingsRow);
        table->setAlternatingRowColors(true);
        // Four whole rows under the header until there are more (fitSettingsTable).
        table->setFixedHeight(settingsTableHeight(table, 4));
        table->setMinimumWidth(528);
    } else {
        table->verticalHeader()->setDefaultSectionSize(34);
        table->horizontalHeader()->hide();
        table->setShowGrid(false);
        table->setFrameShape(QFrame::NoFrame);
        table->viewport()->setAutoFillBackground(false);
        table->setAutoFillBackground(false);
        // Drawn without style sheets: a style sheet gives the rows the
        // application's palette, so their names would stay dark on a dark
        // window.
        setColour(table, QPalette::Base, Qt::transparent);
    }
    return table;
}

LanguageListEditor::LanguageListEditor(Style s, QObject* parent) : QObject(parent), style(s) {
    // Dialog, sound and menu go through callables, so others can be put in their place. beep and
    // popUpMenu are tested before each call and may be empty.
    runAlert = defaultAlert;
    beep = [] { QApplication::beep(); };
    popUpMenu = [](QMenu* menu, QWidget* button) { ButtonMenu::popUp(menu, button); };

    table_ = new LanguageTable;
    table_->setObjectName(QStringLiteral("languageTable"));
    table_->setAccessibleName(QStringLiteral("languageTable"));
    makeTable(table_, style);
    table_->onDrop = [this](const QString& payload, int row) { return acceptDrop(payload, row); };

    if (style == Style::settings) {
        // In this style the view to place is the table itself; in the other it is a box around the
        // table. Hence fitSettingsTable sizes table_ and fitOnboardingList sizes listView_.
        listView_ = table_;
        addButton_ = new QPushButton(QStringLiteral("+"));
        removeButton_ = new QPushButton(QStringLiteral("\u2013"));
        for (QPushButton* b : {addButton_, removeButton_}) b->setFixedSize(28, 22);
    } else {
        auto* box = new PaperView;
        box->setObjectName(QStringLiteral("languageListBox"));
        box->setFill(DynamicColor{{0.5, 0.5, 0.5, 0.1}, {0.5, 0.5, 0.5, 0.1}});
        box->setRadius(10);
        auto* inset = new QVBoxLayout(box);
        inset->setContentsMargins(10, 6, 6, 6);
        inset->addWidget(table_);
        // As tall as its rows (fitOnboardingList): a page that lets the box
        // be squeezed below them, as the window's fixed height did with
        // Japanese's longer texts, puts a scrollbar on three languages.
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        listView_ = box;
        addButton_ = new QPushButton(L(QStringLiteral("Add a language…")));
        removeButton_ = new QPushButton(L(QStringLiteral("Remove")));
    }
    addButton_->setObjectName(QStringLiteral("addLanguage"));
    removeButton_->setObjectName(QStringLiteral("removeLanguage"));
    addButton_->setAccessibleName(QStringLiteral("addLanguage"));
    removeButton_->setAccessibleName(QStringLiteral("removeLanguage"));
    // Nothing is selected yet; selectionChanged turns it on.
    removeButton_->setEnabled(false);
    buttons_ = new QWidget;
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(style == Style::settings ? 6 : 10);
    row->addWidget(addButton_);
    row->addWidget(removeButton_);
    row->addStretch(1);
    connect(addButton_, &QPushButton::clicked, this, [this] { addLanguage(); });
    connect(removeButton_, &QPushButton::clicked, this, [this] { removeLanguage(); });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });

    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("languageNote"));
    note_->setFont(UiFonts::system(11));
    note_->setTextFormat(Qt::PlainText);
    // Ignored across, so a long note cannot force the page wider than its other content.
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (style == Style::settings) note_->setMaximumWidth(440);
    setColour(note_, QPalette::WindowText, QColor(128, 128, 128));

    // The application coming to the front may bring new system voices.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) voicesMayHaveChanged();
    });
}

// A view with a parent is left to that parent. In the onboarding style deleting the box takes the
// table along, as its child.
LanguageListEditor::~LanguageListEditor() {
    stopPreview();
    // The views belong to whoever placed them; a view nobody placed goes with the editor.
    for (QWidget* w : {listView_, buttons_, static_cast<QWidget*>(note_)})
        if (w && !w->parent()) delete w;
}

// Does nothing while the window is hidden, so switching between applications costs no catalogue
// refresh for an editor nobody sees.
void LanguageListEditor::voicesMayHaveChanged() {
    QWidget* window = table_->window();
    if (!window || !window->isVisible()) return;
    QPointer<LanguageListEditor> self(this);
    VoiceCatalog::shared().refresh([self] {
        if (self) self->reload();
    });
}

// An equal list returns early, so an owner that hands back what onChange just gave it causes no
// rebuild and no loop. Nothing is reported from here, since the owner already knows the list.
void LanguageListEditor::set(const std::vector<LanguagePref>& list) {
    if (list == declared_) return;
    declared_ = list;
    reload();
    removeButton_->setEnabled(false);
}

void LanguageListEditor::changed() {
    if (onChange) onChange(declared_);
}

// Needs a selected row and a second language to remain, so the last one cannot be picked for
// removal.
void LanguageListEditor::selectionChanged() {
    const auto rows = table_->selectionModel()->selectedRows();
    removeButton_->setEnabled(!rows.isEmpty() && declared_.size() > 1);
}

void LanguageListEditor::reload() {
    // Until this goes out of scope the table emits no itemSelectionChanged, so clearing and
    // reselecting rows below does not run selectionChanged. The model is a separate object and
    // still tells the view what changed.
    const QSignalBlocker quiet(table_);
    // A refresh keeps the row the user selected.
    const auto picked = table_->selectionModel()->selectedRows();
    // Remembered by row number, not by language, and read now because clearContents drops the
    // selection. -1 stands for none.
    const int selected = picked.isEmpty() ? -1 : picked.first().row();
    table_->clearContents();
    table_->setRowCount(int(declared_.size()));
    const auto cols = columns(style);
    for (int r = 0; r < int(declared_.size()); ++r) {
        for (int c = 0; c < int(cols.size()); ++c) {
            auto* item = new QTableWidgetItem;
            // Without the editable flag a double click opens no text field over the name. An item
            // can be dragged but is no drop target itself.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            // The empty item carries selection and dragging; the cell widget put over it does the
            // showing. The table owns both.
            table_->setItem(r, c, item);
            table_->setCellWidget(r, c, cell(cols[size_t(c)].identifier, r));
        }
    }
    // The list may have become shorter since the row was picked.
    if (selected >= 0 && selected < int(declared_.size())) table_->selectRow(selected);
    // Both come last, since the status column is measured from the cell widgets just built. Each
    // returns at once in the other style.
    fitSettingsTable();
    fitOnboardingList();
}

void LanguageListEditor::fitOnboardingList() {
    if (style != Style::onboarding) return;
    // Room for three from the start, so the first additions do not move the
    // page; every language shows up to four, then the list scrolls.
    static constexpr int kLeastRows = 3, kMostRows = 4;
    // With rows of 34 and insets of 6 and 6, one language gives 3 * 34 + 12 = 114 and six give 4 *
    // 34 + 12 = 148.
    const int rows = std::clamp(int(declared_.size()), kLeastRows, kMostRows);
    const QMargins inset = listView_->layout()->contentsMargins();
    listView_->setFixedHeight(rows * table_->verticalHeader()->defaultSectionSize() + inset.top() + inset.bottom());
}

void LanguageListEditor::fitSettingsTable() {
    if (style != Style::settings) return;
    // Every language shows (up to eight before it scrolls), and the status
    // column is as wide as what it holds, so the names get the room.
    static constexpr int kLeastRows = 4, kMostRows = 8;
    table_->setFixedHeight(settingsTableHeight(table_, std::clamp(int(declared_.size()), kLeastRows, kMostRows)));
    const int status = int(columns(style).size()) - 1;
    int wide = 0;
    for (int r = 0; r < table_->rowCount(); ++r)
        if (QWidget* w = table_->cellWidget(r, status)) wide = std::max(wide, w->sizeHint().width());
    // The column's declared width is the ceiling: a widest cell of 60 gives 72, one of 10 gives 40
    // and one of 200 gives 134.
    table_->setColumnWidth(status, std::clamp(wide + 12, 40, columns(style).back().width));
}

// A row outside the list gets no widget. Any column other than the two named here is treated as
// the status column.
QWidget* LanguageListEditor::cell(const QString& column, int row) {
    if (row < 0 || row >= int(declared_.size())) return nullptr;
    if (column == QLatin1String("lang")) return nameCell(row);
    if (column == QLatin1String("voice")) {
        const LanguagePref& pref = declared_[size_t(row)];
        auto* picker = new VoicePickerButton(true);
        picker->setObjectName(QStringLiteral("voice-%1").arg(row));
        picker->fixedLanguage = pref.code;
        // Reads the list when asked rather than copying it now, so the picker sees the codes as
        // they are at that moment.
        picker->declared = [this] {
            QStringList codes;
            for (const auto& p : declared_) codes << p.code;
            return codes;
        };
        // Comes before onPick is set, so showing the stored voice cannot come back as a pick by
        // the user.
        picker->select(pref.voice);
        QPointer<LanguageListEditor> self(this);
        // The row is fixed when the cell is built. That holds because adding, removing and moving
        // an entry each end in a reload, which makes new pickers with new rows.
        picker->onPick = [self, row](const QString& id) {
            if (self) self->pickVoice(row, id);
        };
        return picker;
    }
    return previewCell(row);
}

QWidget* LanguageListEditor::settingsNameCell(const QString& name, bool primary) {
    auto* holder = new QWidget;
    // Clicks and drags on a name reach the table: they select and move rows.
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QLabel(name);
    label->setObjectName(QStringLiteral("languageName"));
    label->setAccessibleName(name);
    label->setFont(UiFonts::system(12));
    label->setToolTip(name);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(2, 0, 2, 0);
    line->setSpacing(4);
    const int h = label->sizeHint().height();
    // Other rows get a blank widget of the same size, so all names start at the same x.
    QWidget* mark = primary ? static_cast<QWidget*>(new PrimaryMark(h)) : new QWidget;
    mark->setFixedSize(PrimaryMark::width, h);
    line->addWidget(mark, 0, Qt::AlignVCenter);
    line->addWidget(label, 1, Qt::AlignVCenter);
    return holder;
}

// The row must be in range; cell has checked it. A code the catalogue does not know, as before its
// first refresh, still gets a name from ProviderRegistry.
QWidget* LanguageListEditor::nameCell(int row) {
    const LanguagePref& pref = declared_[size_t(row)];
    const auto cap = VoiceCatalog::shared().capability(pref.code);
    const QString name = cap ? cap->name : ProviderRegistry::displayName(pref.code);
    if (style == Style::settings) {
        QWidget* holder = settingsNameCell(name, row == 0);
        holder->setObjectName(QStringLiteral("language-%1").arg(row));
        return holder;
    }
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("language-%1").arg(row));
    // Clicks and drags on a name reach the table: they select and move rows.
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QLabel(name);
    label->setObjectName(QStringLiteral("languageName"));
    label->setAccessibleName(name);
    label->setFont(UiFonts::system(13, row == 0 ? QFont::DemiBold : QFont::Normal));
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Together with the stretch at the end this centres the name, alone or with the line under it,
    // in the row's height.
    stack->addStretch(1);
    stack->addWidget(label);
    if (row == 0) {
        auto* primary = new QLabel(L(QStringLiteral("Primary")));
        primary->setFont(UiFonts::system(10.5));
        // The secondary ink of the window's palette: a colour set on a row's
        // own palette does not survive the table taking the row in.
        primary->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(primary);
    }
    stack->addStretch(1);
    return holder;
}

// Splits by preferred provider and keeps the incoming order within each group. An empty group is
// left out, so no heading stands over nothing.
std::vector<LanguageListEditor::MenuGroup> LanguageListEditor::addMenuGroups(
    const std::vector<LanguageCapability>& addable) {
    MenuGroup advanced{L(QStringLiteral("Advanced voices")), {}};
    MenuGroup apple{L(QStringLiteral("System voices")), {}};
    for (const LanguageCapability& c : addable)
        (c.preferred == Provider::apple ? apple : advanced).languages.push_back(c);
    std::vector<MenuGroup> groups;
    for (MenuGroup* g : {&advanced, &apple})
        if (!g->languages.empty()) groups.push_back(std::move(*g));
    return groups;
}

void LanguageListEditor::addLanguage() {
    std::vector<LanguageCapability> addable;
    const auto& all = VoiceCatalog::shared().capabilities();
    for (const LanguageCapability& c : all) {
        // A language the locale data cannot name would show as its bare code.
        if (!c.isAvailable() || !ProviderRegistry::hasDisplayName(c.code)) continue;
        const bool listed =
            std::any_of(declared_.begin(), declared_.end(), [&](const LanguagePref& p) { return p.code == c.code; });
        if (!listed) addable.push_back(c);
    }
    // The previous menu outlives its closing and is freed only here. deleteLater leaves it alive
    // until control is back in the event loop.
    if (addMenu_) addMenu_->deleteLater();
    // A filtering menu only when there is something to filter; the cast further down depends on
    // this same test.
    auto* menu = addable.empty() ? new QMenu(addButton_) : new FilteringMenu(addButton_);
    menu->setObjectName(QStringLiteral("addLanguageMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    addMenu_ = menu;
    // A catalogue that is still empty gets a different line from one with nothing left to add.
    if (addable.empty()) {
        QAction* none =
            menu->addAction(all.empty() ? L(QStringLiteral("Still finding this computer's voices…"))
                                        : L(QStringLiteral("Every language this computer can speak is listed")));
        none->setEnabled(false);
    } else {
        std::vector<MenuGroup> groups;
        if (style == Style::onboarding) {
            // Sorted by the rules of the user's locale, where plain code order would put accented
            // letters after z. Numeric mode puts 2 before 10.
            QCollator collator(QLocale::system());
            collator.setNumericMode(true);
            std::sort(addable.begin(), addable.end(), [&](const LanguageCapability& a, const LanguageCapability& b) {
                return collator.compare(a.name, b.name) < 0;
            });
            groups.push_back({std::nullopt, addable});
        } else {
            groups = addMenuGroups(addable);
        }
        for (const MenuGroup& g : groups) {
            // The cast holds because this branch runs only when addable is not empty, and then the
            // menu was made as a FilteringMenu.
            if (g.title) static_cast<FilteringMenu*>(menu)->addHeading(*g.title);
            for (const LanguageCapability& c : g.languages) {
                // An "&" in a name is shown, not taken for a mnemonic.
                QAction* item =
                    menu->addAction(FilteringMenu::menuTitle(g.title ? QStringLiteral("   ") + c.name : c.name));
                item->setData(c.code);
                item->setObjectName(QStringLiteral("add-") + c.code);
                // A copy, because c refers into groups, which is gone by the time an item may be
                // triggered.
                const QString code = c.code;
                connect(item, &QAction::triggered, this, [this, code] { pickLanguage(code); });
            }
        }
    }
    // The choice arrives through the item's triggered signal, not as a result of this call.
    if (popUpMenu) popUpMenu(menu, addButton_);
}

// Asks the catalogue again, since it may have been refreshed while the menu was open; a language
// now gone or without a default voice is dropped silently. The new entry goes to the end, so an
// existing primary stays primary. The upgrade offer comes once the list is shown and reported.
void LanguageListEditor::pickLanguage(const QString& code) {
    const auto cap = VoiceCatalog::shared().capability(code);
    if (!cap) return;
    const auto voice = cap->defaultVoice();
    if (!voice) return;
    declared_.push_back({code, voice->provider, voice->id});
    reload();
    changed();
    offerUpgrade(*cap, *voice);
}

void LanguageListEditor::removeLanguage() {
    const auto selection = table_->selectionModel()->selectedRows();
    if (selection.isEmpty()) return;
    const int row = selection.first().row();
    if (row < 0 || row >= int(declared_.size())) return;
    // The list never goes below one language by this path, even if the call comes while the button
    // is disabled.
    if (declared_.size() < 2) {
        if (beep) beep();
        note_->setText(L(QStringLiteral("Keep at least one language.")));
        return;
    }
    stopPreview();
    declared_.erase(declared_.begin() + row);
    // Otherwise reload would select the language that moved up: with row 1 of three removed, the
    // old row 2 now sits at 1.
    table_->clearSelection();
    reload();
    removeButton_->setEnabled(false);
    changed();
}

// Reads a dragged row number strictly: one optional sign, then ASCII digits and nothing else. With
// a count of 3, "2", "+2" and "02" give 2 and "-0" gives 0, while "3", "-1", "+", " 2" and an
// empty payload give nothing.
std::optional<int> LanguageListEditor::parseRowIndex(const QString& payload, int count) {
    int i = 0;
    bool negative = false;
    if (i < payload.size() && (payload[i] == QLatin1Char('+') || payload[i] == QLatin1Char('-'))) {
        negative = payload[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= payload.size()) return std::nullopt;
    long long value = 0;
    for (; i < payload.size(); ++i) {
        const QChar c = payload[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        // Cannot overflow: value is at most count, an int, before each step, and ten times that
        // fits a long long.
        value = value * 10 + (c.unicode() - '0');
        // Past any row there can be: refused rather than wrapped round.
        if (value > count) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    // A value equal to count passes the test in the loop and is refused here.
    if (value >= count) return std::nullopt;
    return int(value);
}

// The row is the gap to insert at, counted while the moved entry is still in the list. From A B C
// D, dragging A to gap 3 gives to = 2 and the result B C A D; dragging D to gap 1 gives A D B C.
// Returns false when nothing moves.
bool LanguageListEditor::acceptDrop(const QString& payload, int row) {
    const auto from = parseRowIndex(payload, int(declared_.size()));
    if (!from) return false;
    // Taking out an entry above the gap shifts the gap up by one. So row 1 dropped at gap 1 or gap
    // 2 stays where it is, and the next line refuses it.
    const int to = *from < row ? row - 1 : row;
    if (to == *from) return false;
    stopPreview();
    // Copied out, since a reference into the vector would not survive the erase.
    const LanguagePref moved = declared_[size_t(*from)];
    declared_.erase(declared_.begin() + *from);
    // Clamped after the erase, so a row of -1 puts the entry at the top and one past the end puts
    // it last.
    declared_.insert(declared_.begin() + std::min<int>(std::max(to, 0), int(declared_.size())), moved);
    changed();
    reload();
    return true;
}

// The provider is taken from the catalogue's entry for the voice, so the two fields change
// together. An id not among the usable voices changes and reports nothing. There is no reload
// here: it would take away the picker whose callback is running.
void LanguageListEditor::pickVoice(int row, const QString& voiceID) {
    if (row < 0 || row >= int(declared_.size())) return;
    const auto cap = VoiceCatalog::shared().capability(declared_[size_t(row)].code);
    if (!cap) return;
    for (const VoiceOption& v : cap->usableVoices()) {
        if (v.id != voiceID) continue;
        declared_[size_t(row)].voice = v.id;
        declared_[size_t(row)].provider = v.provider;
        changed();
        return;
    }
}

// Works in up to two rounds. The first refresh shows what the catalogue has and calls then; if
// that list came from the cache and the supervisor is installed, the reading side is prepared and
// the catalogue refreshed once more.
void LanguageListEditor::refreshCapabilities(std::function<void()> then) {
    QPointer<LanguageListEditor> self(this);
    VoiceCatalog::shared().refresh([self, then = std::move(then)] {
        // With the editor gone the chain ends here, and then is not called either.
        if (!self) return;
        self->reload();
        // Runs once, after the first round, so the caller does not wait for the second.
        if (then) then();
        if (!VoiceCatalog::shared().listIsCached() || !Supervisor::shared().isInstalled()) return;
        // The preparation runs off the main thread. self is only carried through it and is tested
        // again in the last callback, back on the main queue, where the widgets may be touched.
        GlobalQueue::async([self] {
            const bool ready = Supervisor::shared().prepareReading();
            if (!ready) return;
            MainQueue::async([self] {
                VoiceCatalog::shared().refresh([self] {
                    if (self) self->reload();
                });
            });
        });
    });
}

// Only onboarding has words on its buttons; the settings buttons show signs that need no
// translation, but that table has visible column titles.
void LanguageListEditor::relocalize() {
    if (style == Style::onboarding) {
        addButton_->setText(L(QStringLiteral("Add a language…")));
        removeButton_->setText(L(QStringLiteral("Remove")));
    } else {
        const auto cols = columns(style);
        for (int i = 0; i < int(cols.size()) && i < table_->columnCount(); ++i)
            if (auto* h = table_->horizontalHeaderItem(i)) h->setText(cols[size_t(i)].title);
    }
    // The note holds text already translated into the former language, so it is emptied rather
    // than kept.
    note_->clear();
    // Builds the cells again, which fetches the language names and the primary label anew.
    reload();
}
