// The collapsible history groups of the Dictation and Read Aloud panes.
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/DarkControls.h"
#include "widgets/Paper.h"
#include "widgets/Symbols.h"
#include "windows/home/HomeView.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsPalette.h"
#include "windows/settings/SettingsWindow.h"

using namespace SettingsControls;

namespace {

// Makes one icon button for a history row; the caller connects its click and puts it in a layout,
// which gives it a parent. The object name joins the symbol and the entry's id, so the Copy and
// Delete buttons of one row, and those of different rows, can be told apart.
QToolButton* itemButton(const QString& symbol, const QString& description, const QUuid& id, bool dark) {
    auto* b = new QToolButton;
    b->setAutoRaise(true);
    b->setIcon(
        Symbols::icon(symbol, 10.5, Symbols::Weight::regular, Paper::resolve(SystemColors::secondaryLabel(), dark)));
    b->setToolTip(description);
    b->setAccessibleName(description);
    b->setObjectName(QStringLiteral("history-") + symbol + "-" + id.toString(QUuid::WithoutBraces));
    b->setFixedWidth(20);
    return b;
}

}  // namespace

// Builds the frame of one group: the header with its arrow and Clear button, and the body with the
// scrolling list. The rows come from fillHistory, which needs the list layout made here.
QWidget* SettingsWindow::historyGroup(HistoryKind kind) {
    const bool dictations = kind == HistoryKind::dictations;
    // operator[] creates the entry. The other methods use find and return when there is none, so a
    // kind whose group was never built is skipped.
    History& h = histories_[kind];
    const QString title = dictations ? L("Recent dictations") : L("Read aloud history");
    const QString prefix =
        dictations ? QStringLiteral("settings-dictation-history") : QStringLiteral("settings-reading-history");
    h.disclosure = new QToolButton;
    name(h.disclosure, prefix + "-toggle");
    h.disclosure->setAccessibleName(title);
    h.disclosure->setCheckable(true);
    h.disclosure->setAutoRaise(true);
    h.disclosure->setArrowType(Qt::RightArrow);
    // The lambdas capture the kind, not the reference h, and look the group up again when they
    // run. toggled also fires when code changes the checked state, so the arrow and body follow
    // that as well.
    connect(h.disclosure, &QToolButton::toggled, this, [this, kind](bool on) { toggleHistory(kind, on); });
    h.clear = makeButton(L("Clear"), prefix + "-clear", true);
    connect(h.clear, &QPushButton::clicked, this, [this, kind] { clearHistory(kind); });
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(h.disclosure);
    headerLayout->addWidget(new QLabel(title));
    headerLayout->addStretch(1);
    headerLayout->addWidget(h.clear);

    h.listWidget = new QWidget;
    h.listWidget->setObjectName(prefix + "-list");
    h.list = new QVBoxLayout(h.listWidget);
    h.list->setContentsMargins(0, 0, 0, 0);
    h.list->setSpacing(1);
    h.scroll = new QScrollArea;
    DarkControls::applyToScrollBars(h.scroll);
    h.scroll->setFrameShape(QFrame::NoFrame);
    h.scroll->setWidgetResizable(true);
    // The fixed height keeps the pane the same size whether the list has one entry or twenty;
    // longer lists scroll inside it.
    h.scroll->setFixedHeight(104);
    h.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    h.scroll->viewport()->setAutoFillBackground(false);
    h.listWidget->setAutoFillBackground(false);
    h.scroll->setWidget(h.listWidget);
    h.body = column({h.scroll, note(dictations ? L("Last 20 dictations, stored locally.")
                                               : L("Last 10 readings, stored locally."))},
                    8);
    // Starts collapsed, in step with the right-pointing arrow and the unchecked button. The first
    // toggle shows the body and Clear together.
    h.body->hide();
    h.clear->hide();
    return column({header, h.body}, 12);
}

// Only shows or hides. The rows are not rebuilt here, because fillHistory fills the list whether
// the group is open or closed.
void SettingsWindow::toggleHistory(HistoryKind kind, bool on) {
    auto it = histories_.find(kind);
    if (it == histories_.end()) return;
    it->second.disclosure->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    it->second.body->setVisible(on);
    it->second.clear->setVisible(on);
}

// A sample list, when set, takes the place of the store. fillHistory and copyDictation both read
// through here, so an id shown in a row is looked up in the same source.
std::vector<HistoryItem> SettingsWindow::dictationItems() const {
    return sampleHistory ? *sampleHistory : HistoryStore::dictations().items();
}

void SettingsWindow::refreshHistories() {
    fillHistory(HistoryKind::dictations);
    fillHistory(HistoryKind::readings);
}

// Rebuilds the whole list: removes every old row, then adds one row per entry, or a single note if
// there are none. Nothing is carried over from the old rows, so this can follow any change to the
// store.
void SettingsWindow::fillHistory(HistoryKind kind) {
    auto it = histories_.find(kind);
    if (it == histories_.end()) return;
    History& h = it->second;
    const bool dictations = kind == HistoryKind::dictations;
    const std::vector<HistoryItem> items =
        dictations ? dictationItems() : (sampleReadHistory ? *sampleReadHistory : HistoryStore::readings().items());
    // The old rows leave the window at once (a store change must not leave a
    // removed entry on view), but are deleted later: a row's own button may
    // be the one whose click got here.
    while (QLayoutItem* child = h.list->takeAt(0)) {
        // The stretch added at the end is an item without a widget, hence the test.
        if (QWidget* old = child->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting it does not delete the widget it
        // held, which is why the widget is dealt with separately above.
        delete child;
    }
    // With nothing stored there is nothing to confirm or delete, so Clear is greyed.
    h.clear->setEnabled(!items.empty());
    const bool dark = Appearance::isDark(this);
    if (items.empty()) {
        QLabel* empty = note(dictations ? L("Nothing dictated yet.") : L("No readings yet."));
        SettingsPalette::setRole(empty, SettingsPalette::TextRole::tertiary);
        h.list->addWidget(empty);
    }
    for (const HistoryItem& item : items) {
        auto* rowView = new QWidget;
        auto* layout = new QHBoxLayout(rowView);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(8);
        auto* preview = new QLabel;
        preview->setFont(UiFonts::system(11.5));
        preview->setToolTip(item.text);
        preview->setMinimumWidth(40);
        // With the Ignored policy the label's text does not set the row's width, so a long entry
        // cannot push the age and buttons out of view. The label takes what is left through its
        // stretch of 1.
        preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The text is cut to 420 pixels whatever the label's real width. The tooltip holds the
        // full text.
        preview->setText(QFontMetrics(preview->font()).elidedText(item.preview(), Qt::ElideRight, 420));
        auto* age = new QLabel(HomeView::relative(item.date));
        age->setFont(UiFonts::monospaced(10));
        // The row shows a relative age; the tooltip gives the date and time in local time,
        // formatted for the interface language.
        age->setToolTip(QLocale(L10n::language().locale()).toString(item.date.toLocalTime(), QLocale::ShortFormat));
        SettingsPalette::setRole(age, SettingsPalette::TextRole::secondary);
        QToolButton* action = dictations ? itemButton(QStringLiteral("doc.on.doc"), L("Copy"), item.id, dark)
                                         : itemButton(QStringLiteral("play.fill"), L("Read again"), item.id, dark);
        QToolButton* remove = itemButton(QStringLiteral("trash"), L("Delete"), item.id, dark);
        // The click handlers run long after items and this loop are gone, so they capture copies
        // of the id and the text, not references.
        const QUuid id = item.id;
        const QString text = item.text;
        // Copy finds its text again by id when clicked, while Read again replays the text captured
        // with the row and does nothing if no onReplayHistory is set.
        if (dictations) connect(action, &QToolButton::clicked, this, [this, action, id] { copyDictation(action, id); });
        else
            connect(action, &QToolButton::clicked, this, [this, text] {
                if (onReplayHistory) onReplayHistory(text);
            });
        connect(remove, &QToolButton::clicked, this, [this, kind, id] { deleteItem(kind, id); });
        layout->addWidget(preview, 1);
        layout->addWidget(age);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(0);
        buttons->addWidget(action);
        buttons->addWidget(remove);
        layout->addLayout(buttons);
        h.list->addWidget(rowView);
    }
    // Takes up the spare height, so that one or two rows sit at the top instead of spreading over
    // the area.
    h.list->addStretch(1);
}

// Copies one dictation to the clipboard and shows a tick on its button for a moment. The entry is
// looked up first, so if it has gone meanwhile the clipboard keeps what it had.
void SettingsWindow::copyDictation(QToolButton* button, const QUuid& id) {
    const std::vector<HistoryItem> items = dictationItems();
    const auto it = std::find_if(items.begin(), items.end(), [&](const HistoryItem& i) { return i.id == id; });
    if (it == items.end()) return;
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    board.setString(it->text);
    const bool dark = Appearance::isDark(this);
    button->setIcon(
        Symbols::icon(QStringLiteral("checkmark"), 10.5, Symbols::Weight::regular, SettingsPalette::accent()));
    button->setAccessibleName(L("Copied"));
    // The list may be refilled within the 1200 ms, which deletes this button. The QPointer is null
    // by then and the timer leaves it alone. Passing this as the context drops the timer if the
    // window itself is destroyed first.
    QPointer<QToolButton> guard(button);
    QTimer::singleShot(1200, this, [guard, dark] {
        if (!guard) return;
        // Puts back the icon and name that fillHistory gave the button, so the two places have to
        // be changed together.
        guard->setIcon(Symbols::icon(QStringLiteral("doc.on.doc"), 10.5, Symbols::Weight::regular,
                                     Paper::resolve(SystemColors::secondaryLabel(), dark)));
        guard->setAccessibleName(L("Copy"));
    });
}

// A null id removes nothing and leaves the rows as they are. Otherwise the store changes first and
// the list is then rebuilt from it, in that order, or the removed row would come back.
void SettingsWindow::deleteItem(HistoryKind kind, const QUuid& id) {
    if (id.isNull()) return;
    store(kind).remove(id);
    fillHistory(kind);
}

// Asks before deleting, because the whole list goes at once. exec blocks here until the question
// is answered.
void SettingsWindow::clearHistory(HistoryKind kind) {
    const bool dictations = kind == HistoryKind::dictations;
    QMessageBox alert(QMessageBox::Warning, dictations ? L("Clear dictation history?") : L("Clear reading history?"),
                      dictations ? L("Clear dictation history?") : L("Clear reading history?"), QMessageBox::NoButton,
                      this);
    alert.setInformativeText(dictations ? L("This deletes every stored dictation from this computer. It cannot be undone.")
                                        : L("This deletes the list of things you have had read aloud. It cannot be "
                                            "undone."));
    QPushButton* clear = alert.addButton(L("Clear"), QMessageBox::DestructiveRole);
    // As the only button with the reject role, Cancel is also what Esc triggers.
    alert.addButton(L("Cancel"), QMessageBox::RejectRole);
    alert.exec();
    // Compares against the one button that deletes, so every other way of closing the question
    // leaves the history untouched.
    if (alert.clickedButton() != clear) return;
    store(kind).clear();
    // The refill finds the store empty, shows the "nothing yet" note and greys Clear.
    fillHistory(kind);
}
