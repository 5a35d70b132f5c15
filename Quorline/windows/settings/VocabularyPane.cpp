// Vocabulary: the table of words (and how they are said) with "+" and "–".
// Rows with an empty word stay in the table while the user types but are not
// saved.
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "core/L10n.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsWindow.h"

using namespace SettingsControls;

namespace {

const char* kColumnIds[] = {"term", "say"};

// Focus in a cell selects its row, as a click on the row would.
class CellFocus : public QObject {
public:
    CellFocus(QTableWidget* table, int row) : QObject(table), table_(table), row_(row) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && table_->currentRow() != row_) table_->selectRow(row_);
        return false;
    }

private:
    QTableWidget* table_;
    int row_;
};

// A field drawn on its row: no background of its own, and only the roles set
// here its own, so its text takes the window's palette in either appearance
// (a style sheet would give it the application's, dark on a dark window). On
// the selected row its text and placeholder take the selection's text colour.
void paintField(QLineEdit* field, bool selected) {
    QPalette own;
    own.setColor(QPalette::Base, Qt::transparent);
    if (selected) {
        const QColor on = field->palette().color(QPalette::HighlightedText);
        own.setColor(QPalette::Text, on);
        QColor placeholder = on;
        placeholder.setAlphaF(0.7);
        own.setColor(QPalette::PlaceholderText, placeholder);
    }
    field->setPalette(own);
}

}  // namespace

QWidget* SettingsWindow::buildVocabulary() {
    vocabTable_ = new QTableWidget(0, 2);
    name(vocabTable_, QStringLiteral("settings-vocabulary"));
    vocabTable_->setAlternatingRowColors(true);
    vocabTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    vocabTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    vocabTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vocabTable_->verticalHeader()->hide();
    vocabTable_->verticalHeader()->setDefaultSectionSize(24);
    vocabTable_->setShowGrid(false);
    // Tab leaves a cell (ending its edit) instead of moving the table's current cell.
    vocabTable_->setTabKeyNavigation(false);
    const QString titles[] = {L("Word"), L("Reading says")};
    for (int c = 0; c < 2; ++c) {
        auto* header = new QTableWidgetItem(titles[c]);
        header->setData(Qt::UserRole, QString::fromLatin1(kColumnIds[c]));
        header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        vocabTable_->setHorizontalHeaderItem(c, header);
    }
    // The word column takes the width the spoken form leaves.
    vocabTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    vocabTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    vocabTable_->setColumnWidth(1, 230);
    vocabTable_->setMinimumSize(528, 220);
    connect(vocabTable_, &QTableWidget::itemSelectionChanged, this, [this] { vocabSelectionChanged(); });

    auto* add = makeButton(QStringLiteral("+"), QStringLiteral("settings-vocab-add"), true);
    vocabRemove_ = makeButton(QStringLiteral("–"), QStringLiteral("settings-vocab-remove"), true);
    vocabRemove_->setEnabled(false);
    connect(add, &QPushButton::clicked, this, [this] { addEntry(); });
    connect(vocabRemove_, &QPushButton::clicked, this, [this] { removeEntry(); });
    auto* buttons = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(6);
    buttonLayout->addWidget(add);
    buttonLayout->addWidget(vocabRemove_);
    buttonLayout->addStretch(1);

    QLabel* help =
        note(L("Help dictation recognise names and jargon. Set pronunciation under “Reading says” for "
               "supported voices."));
    help->setToolTip(
        L("Names and jargon for dictation to recognise. Add how a word sounds (like “lack uh wah nuh”) "
          "to fix how it is read aloud; that works for English and some other voices, not the "
          "system voices."));
    auto* box = new QWidget;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(vocabTable_);
    return page(L("Vocabulary"), {box, buttons, help});
}

void SettingsWindow::refreshVocabulary() {
    // A refresh for a change made elsewhere leaves a table being edited alone.
    std::vector<VocabEntry> kept;
    for (const VocabEntry& e : entries_)
        if (!Prefs::trimmingBlanks(e.term).isEmpty()) kept.push_back(e);
    if (kept == prefs_.vocabularyEntries && vocabTable_->rowCount() == int(entries_.size())) return;
    entries_ = prefs_.vocabularyEntries;
    reloadVocabulary();
}

QLineEdit* SettingsWindow::vocabField(int row, int column) const {
    QWidget* cell = vocabTable_->cellWidget(row, column);
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}

void SettingsWindow::reloadVocabulary() {
    const QSignalBlocker block(vocabTable_);
    vocabTable_->clearSelection();
    vocabTable_->setRowCount(int(entries_.size()));
    const QString placeholders[] = {L("word or name"), L("spell how it sounds")};
    for (int r = 0; r < int(entries_.size()); ++r) {
        for (int c = 0; c < 2; ++c) {
            // The field is centred in its cell, 2 points in from the leading edge.
            auto* cell = new QWidget;
            auto* cellLayout = new QHBoxLayout(cell);
            cellLayout->setContentsMargins(2, 0, 0, 0);
            auto* field = new QLineEdit(c == 0 ? entries_[r].term : entries_[r].say);
            name(field, QStringLiteral("settings-vocab-%1-%2").arg(QString::fromLatin1(kColumnIds[c])).arg(r));
            field->setFrame(false);
            field->setFont(UiFonts::system(12));
            field->setPlaceholderText(placeholders[c]);
            field->setFixedHeight(QFontMetrics(field->font()).height() + 4);
            field->setAutoFillBackground(false);
            paintField(field, false);
            field->installEventFilter(new CellFocus(vocabTable_, r));
            connect(field, &QLineEdit::editingFinished, this, [this, r, c, field] { cellEdited(r, c, field->text()); });
            cellLayout->addWidget(field, 1, Qt::AlignVCenter);
            vocabTable_->setCellWidget(r, c, cell);
        }
    }
    vocabRemove_->setEnabled(false);
}

void SettingsWindow::cellEdited(int row, int column, const QString& text) {
    if (row < 0 || row >= int(entries_.size())) return;
    const QString value = Prefs::trimmingBlanks(text);
    (column == 1 ? entries_[row].say : entries_[row].term) = value;
    edited();
}

void SettingsWindow::addEntry() {
    // Ending an edit in progress commits it first.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    entries_.push_back(VocabEntry());
    reloadVocabulary();
    const int last = int(entries_.size()) - 1;
    vocabTable_->selectRow(last);
    if (QLineEdit* field = vocabField(last, 0)) {
        vocabTable_->scrollToBottom();
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

void SettingsWindow::removeEntry() {
    const int selected = vocabTable_->currentRow();
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    const QList<QTableWidgetSelectionRange> ranges = vocabTable_->selectedRanges();
    const int row = ranges.isEmpty() ? selected : ranges.front().topRow();
    if (ranges.isEmpty() || row < 0 || row >= int(entries_.size())) return;
    entries_.erase(entries_.begin() + row);
    reloadVocabulary();
    edited();
}

void SettingsWindow::vocabSelectionChanged() {
    vocabRemove_->setEnabled(!vocabTable_->selectedRanges().isEmpty());
    const auto picked = vocabTable_->selectionModel()->selectedRows();
    for (int r = 0; r < vocabTable_->rowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            if (QLineEdit* field = vocabField(r, c))
                paintField(field, std::any_of(picked.begin(), picked.end(),
                                              [r](const QModelIndex& i) { return i.row() == r; }));
}
