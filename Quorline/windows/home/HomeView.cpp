/*
 * Builds the Home card once and refills its changing parts on each apply(). The header, the bottom
 * bar and the two containers rows_ and recentList_ live as long as the card, while the rows inside
 * the containers are thrown away and made anew from the stored state. Clicks go from a control to
 * one of the card's action methods or straight to an owner's callback, and nothing on the card's
 * lists changes until the owner applies a new state. After a refill the cached layout sizes are
 * dropped, as the card's height is computed from them.
 */
#include "windows/home/HomeView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Constants.h"
#include "core/L10n.h"
#include "platform/desktop/SystemColors.h"
#include "reading/picker/VoicePickerButton.h"
#include "widgets/ActionTile.h"
#include "widgets/BarButton.h"
#include "widgets/BusySpinner.h"
#include "widgets/ChoiceButton.h"
#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/QuietIconButton.h"
#include "widgets/SymbolView.h"
#include "widgets/UiFonts.h"
#include "widgets/WrappingLabel.h"
#include "windows/home/RecentRow.h"

namespace {

// The layout is installed on the owner and belongs to it, so the owner must not have a layout yet.
// The items added later become the owner's children.
QHBoxLayout* hbox(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* l = new QHBoxLayout(owner);
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

QVBoxLayout* vbox(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* l = new QVBoxLayout(owner);
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

BarButton* smallButton(const QString& title, QWidget* parent) {
    auto* b = new BarButton(parent);
    b->setBezelStyle(BarButton::Bezel::accessoryBarAction);
    b->setText(title);
    b->setFont(UiFonts::system(11));
    return b;
}

// takeAt() hands over the item but not its widget, so both are disposed of here. The widget is
// deleted later, not at once, because a refill can start inside the click handler of a row being
// removed. Until then it is hidden and unparented, so it neither shows nor counts as a child of
// the container. Spacers have no widget and only lose their item.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater(), w->hide(), w->setParent(nullptr);
        delete item;
    }
}

// Rows added to a card already on screen would show only on the next turn
// of the event loop, and a fit measured before then leaves them out: they
// are shown at once.
void showAdded(QLayout* layout) {
    // Only the layout's direct widgets are shown; their children follow by themselves, except
    // those hidden on purpose, such as the trash button of an empty history.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget(); w && w->isHidden()) w->show();
}

// Blocks in the dialog's own event loop until it closes. Return presses Clear, the default button;
// Escape presses Cancel, the one button with the reject role, so the answer is then false.
bool defaultConfirm(HistoryKind kind, QWidget* parent) {
    const bool dictations = kind == HistoryKind::dictations;
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(dictations ? L("Clear dictation history?") : L("Clear reading history?"));
    box.setInformativeText(dictations
                               ? L("This deletes every stored dictation from this computer. It cannot be undone.")
                               : L("This deletes the list of things you have had read aloud. It cannot be undone."));
    QPushButton* clear = box.addButton(L("Clear"), QMessageBox::AcceptRole);
    box.addButton(L("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(clear);
    box.exec();
    return box.clickedButton() == clear;
}

}  // namespace

HomeView::HomeView(QWidget* parent) : PaperView(parent) {
    setFill(Paper::background());

    statusDot_ = new PaperView(this);
    statusDot_->setRadius(4);
    // A radius of 4 on a square of 8 makes the dot round.
    statusDot_->setFixedSize(8, 8);
    statusTitle_ = new PaperLabel(QString(), this);
    statusTitle_->setFont(UiFonts::system(13.5, QFont::DemiBold));
    statusTitle_->setColor(Paper::head());
    statusDetail_ = new PaperLabel(QString(), this);
    statusDetail_->setFont(UiFonts::system(11));
    statusDetail_->setColor(Paper::dim());
    // The text's own width is ignored, so a long detail cannot widen the card.
    statusDetail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    spinner_ = new BusySpinner(this);
    auto* gear = new QuietIconButton(
        QStringLiteral("gearshape"), L("Settings…"), [this] { openSettings(); }, this);
    gear->setSymbolSize(13);

    auto* header = new QWidget(this);
    auto* headerColumn = vbox(header, 2, {14, 0, 14, 0});
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(7);
    statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(statusTitle_, 0, Qt::AlignVCenter);
    statusRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    statusRow->addWidget(gear, 0, Qt::AlignVCenter);
    headerColumn->addLayout(statusRow);
    headerColumn->addWidget(statusDetail_);

    // Only the two containers are made here; apply() fills them, so before the first call the card
    // has neither tiles nor history.
    rows_ = new QWidget(this);
    rowsLayout_ = vbox(rows_, 8, {14, 0, 14, 0});
    recentList_ = new QWidget(this);
    recentLayout_ = vbox(recentList_, 0, {8, 0, 8, 0});

    speedPopup_ = new ChoiceButton(this);
    speedPopup_->setFont(UiFonts::system(11));
    // Added in the order of kSpeeds(), which makes a popup index an index into that list. select()
    // and speedChanged() both rely on it.
    for (double s : kSpeeds()) speedPopup_->addItem(speedTitle(s));
    speedPopup_->setToolTip(L("Speed"));
    speedPopup_->setAccessibilityLabel(L("Speed"));
    speedPopup_->onChange = [this](int index) { speedChanged(index); };
    voicePicker_ = new VoicePickerButton(true, this);
    // The picker's callback holds a guarded pointer, so a pick that arrives after the card is gone
    // is dropped.
    QPointer<HomeView> self(this);
    voicePicker_->onPick = [self](const QString& id) {
        if (self && self->onVoice) self->onVoice(id);
    };
    auto* bottom = new QWidget(this);
    auto* bottomRow = hbox(bottom, 6, {14, 0, 14, 0});
    bottomRow->addWidget(voicePicker_, 0, Qt::AlignVCenter);
    bottomRow->addWidget(speedPopup_, 0, Qt::AlignVCenter);
    bottomRow->addStretch(1);

    auto* separator = new PaperView(this);
    separator->setFill(Paper::line());
    separator->setFixedHeight(1);

    auto* column = vbox(this, 0, {0, 34, 0, 11});
    column->addWidget(header);
    column->addSpacing(12);
    column->addWidget(rows_);
    column->addSpacing(10);
    column->addWidget(recentList_);
    column->addSpacing(10);
    // A taller window puts its extra room above the separator.
    column->addStretch(1);
    column->addWidget(separator);
    column->addSpacing(9);
    column->addWidget(bottom);

    // Quit travels to the card while it is in front.
    auto* quitAction = new QAction(this);
    quitAction->setShortcut(QKeySequence::Quit);
    // The shortcut works while the focus is on the card or one of its children, not across the
    // whole application.
    quitAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(quitAction, &QAction::triggered, this, [this] { quit(); });
    addAction(quitAction);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The wrapping labels deep inside make the column's height depend on its width, so the column is
// asked for that width, margins included. If nothing in it depends on width, its plain size hint
// serves. The result never falls below the column's minimum height, which keeps the rows from
// being squeezed.
int HomeView::heightForWidth(int width) const {
    const QLayout* column = layout();
    const int wanted =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    return std::max(wanted, column->totalMinimumSize().height());
}

QSize HomeView::sizeHint() const { return {360, heightForWidth(360)}; }

// Replaces everything the card shows, whatever changed. The rows are added in the order they
// appear: update, download note, missing permissions, tiles.
void HomeView::apply(const HomeState& state) {
    // Stored first, because refreshHistory() below reads the histories from state_ and not from
    // the argument.
    state_ = state;
    statusTitle_->setText(state.statusTitle);
    const QString detail = state.statusDetail.value_or(QString());
    statusDetail_->setText(detail);
    // An empty detail counts as none: the hidden label then takes no height in the header.
    statusDetail_->setVisible(!detail.isEmpty());
    switch (state.status) {
    case HomeState::Status::ready:
        statusDot_->setFill(Paper::acid());
        statusDot_->setEdge(Paper::acidEdge());
        break;
    case HomeState::Status::working:
        statusDot_->setFill(SystemColors::orange());
        // Cleared explicitly, or the edge from an earlier ready state would stay around the dot.
        statusDot_->setEdge(std::nullopt);
        break;
    case HomeState::Status::attention:
        statusDot_->setFill(Paper::red());
        statusDot_->setEdge(std::nullopt);
        break;
    }
    if (state.installing) spinner_->start();
    else spinner_->stop();

    clearLayout(rowsLayout_);
    if (state.updateTitle) rowsLayout_->addWidget(updateRow(*state.updateTitle));
    if (state.installing) {
        auto* text = new WrappingLabel(
            state.installDetail.value_or(
                L("Downloading the voice and speech models. This happens once and takes a few minutes.")),
            rows_);
        text->setFont(UiFonts::system(11.5));
        text->setColor(Paper::body());
        rowsLayout_->addWidget(text);
    }
    if (state.needsAccessibility)
        rowsLayout_->addWidget(
            permissionRow(QStringLiteral("lock.shield"), L("The accessibility bus is off"), Permission::accessibility));
    if (state.needsMicrophone)
        rowsLayout_->addWidget(
            permissionRow(QStringLiteral("mic.slash"), L("No microphone found"), Permission::microphone));
    auto* tiles = new QWidget(rows_);
    auto* tileRow = hbox(tiles, 8);
    tileRow->addWidget(new ActionTile(QStringLiteral("mic"), L("Dictate"), state.dictateHint, state.dictateNote, tiles),
                       1);
    tileRow->addWidget(
        new ActionTile(QStringLiteral("speaker.wave.2"), L("Read aloud"), state.readHint, state.readNote, tiles), 1);
    for (int i = 0; i < tileRow->count(); ++i) {
        QWidget* tile = tileRow->itemAt(i)->widget();
        // With their own widths ignored and equal stretch, both tiles come out equally wide
        // however long their texts are. In a card 360 wide, 28 of margins and 8 of spacing leave
        // 324, so 162 each, as long as neither tile sets a wider minimum.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    rowsLayout_->addWidget(tiles);
    showAdded(rowsLayout_);
    refreshHistory();
    // The nested columns changed: their cached sizes are stale.
    for (QWidget* column : {rows_, recentList_}) {
        column->layout()->invalidate();
        column->updateGeometry();
    }
    // The card's own layout comes after the nested ones, since its sizes are made of theirs;
    // heightForWidth() reads it. updateGeometry() then tells whatever holds the card to measure it
    // again.
    layout()->invalidate();
    updateGeometry();
}

// Returns a row that is a child of rows_ but not yet in its layout; apply() places it. The
// permission picks the button's text and goes back to the owner through grant().
QWidget* HomeView::permissionRow(const QString& symbol, const QString& title, Permission permission) {
    auto* row = new QWidget(rows_);
    auto* layout = hbox(row, 8, {0, 1, 0, 1});
    auto* icon = new SymbolView(row);
    icon->setSymbol(symbol, 13);
    icon->setColor(SystemColors::orange());
    icon->setAccessibleName(title);
    icon->setFixedWidth(17);
    auto* label = new PaperLabel(title, row);
    label->setFont(UiFonts::system(12.5));
    label->setColor(Paper::head());
    // The title takes the width the icon and button leave and cannot push the button out of the
    // card.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Nothing is granted here: the bus is a switch of the desktop, and a
    // microphone is looked for again.
    auto* button = smallButton(permission == Permission::accessibility ? L("Turn On…") : L("Look Again"), row);
    connect(button, &QPushButton::clicked, this, [this, permission] { grant(permission); });
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

QWidget* HomeView::updateRow(const QString& title) {
    auto* card = new PaperView(rows_);
    card->setFill(Paper::tile());
    card->setEdge(Paper::line());
    card->setRadius(8);
    auto* layout = hbox(card, 6, {8, 5, 6, 5});
    auto* icon = new SymbolView(card);
    icon->setSymbol(QStringLiteral("arrow.down.circle"), 13);
    icon->setColor(Paper::head());
    icon->setFixedWidth(15);
    auto* label = new PaperLabel(title, card);
    label->setFont(UiFonts::system(11.5));
    label->setColor(Paper::head());
    // The label may get less width than its title needs, so the tooltip carries the whole of it.
    label->setToolTip(title);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* button = smallButton(L("Install…"), card);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button, &QPushButton::clicked, this, [this] { installUpdate(); });
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return card;
}

// Rebuilds both sections from state_, dictations first. Each has a header and then either its rows
// or one hint line, so an empty history still takes up room.
void HomeView::refreshHistory() {
    clearLayout(recentLayout_);
    for (HistoryKind kind : {HistoryKind::dictations, HistoryKind::readings}) {
        const bool dictations = kind == HistoryKind::dictations;
        const std::vector<HistoryItem>& items = dictations ? state_.dictations : state_.recents;
        auto* header = new QWidget(recentList_);
        header->setFixedHeight(20);
        auto* headerRow = hbox(header, 6, {6, 0, 6, 0});
        auto* heading = new PaperLabel(dictations ? L("Dictations") : L("Read aloud"), header);
        heading->setFont(UiFonts::system(11, QFont::DemiBold));
        heading->setColor(Paper::dim());
        heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The button carries the kind as a plain number; clearHistory() turns it back with
        // historyKind().
        const int tag = static_cast<int>(kind);
        auto* trash = new QuietIconButton(
            QStringLiteral("trash"), dictations ? L("Clear dictation history") : L("Clear reading history"),
            [this, tag] { clearHistory(tag); }, header);
        trash->setObjectName(QStringLiteral("clearHistory"));
        trash->setProperty("tag", tag);
        // Hidden, the trash keeps its place in the header.
        QSizePolicy keep = trash->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        trash->setSizePolicy(keep);
        trash->setVisible(!items.empty());
        headerRow->addWidget(heading, 1, Qt::AlignVCenter);
        headerRow->addWidget(trash, 0, Qt::AlignVCenter);
        recentLayout_->addWidget(header);
        if (!items.empty()) {
            QPointer<HomeView> self(this);
            // At most three rows a section, from the front of the list: of five items, 0, 1 and 2
            // are shown.
            for (size_t i = 0; i < std::min<size_t>(items.size(), 3); ++i) {
                // A copy for the click handler, as the next apply() replaces the list the item
                // lives in. It is the full text, not the preview the row shows.
                const QString text = items[i].text;
                recentLayout_->addWidget(new RecentRow(
                    items[i], kind,
                    [self, text, dictations] {
                        if (!self) return;
                        // Looked up at the time of the click, so a callback set after the rows
                        // were built still works.
                        const auto& callback = dictations ? self->onCopy : self->onReplay;
                        if (callback) callback(text);
                    },
                    recentList_));
            }
        } else {
            auto* box = new QWidget(recentList_);
            auto* boxLayout = vbox(box, 0, {6, 4, 6, 4});
            auto* hint = new WrappingLabel(
                dictations ? L("Nothing dictated yet.") : L("Anything you have read aloud shows up here."), box);
            hint->setFont(UiFonts::system(11));
            hint->setColor(Paper::dim());
            boxLayout->addWidget(hint);
            recentLayout_->addWidget(box);
        }
        // A gap between the two sections, so only after the first. It goes in as a spacer, which
        // clearLayout() removes with the rows.
        if (dictations) recentLayout_->addSpacing(8);
    }
    showAdded(recentLayout_);
}

// The list of voices is not used here, only the selected one. The picker's title may change width
// with it, so its size and the card's cached layout are dropped.
void HomeView::setVoices(const std::vector<VoiceOption>&, const QString& selected) {
    voicePicker_->select(selected);
    voicePicker_->updateGeometry();
    layout()->invalidate();
}

void HomeView::select(double speed) {
    const auto& speeds = kSpeeds();
    for (size_t i = 0; i < speeds.size(); ++i)
        if (speeds[i] == speed) {
            speedPopup_->selectItem(int(i));
            speedPopup_->updateGeometry();
            layout()->invalidate();
            return;
        }
}

void HomeView::setCurrentVoices(std::function<QStringList()> voices) {
    voicePicker_->currentVoices = std::move(voices);
}
void HomeView::setDeclaredLanguages(std::function<QStringList()> codes) { voicePicker_->declared = std::move(codes); }

// Whole units, rounded down: 59 seconds give "now", 119 give "1m", 7199 give "1h" and 172799 give
// "1d". A date later than now has a negative age and also reads "now". The two dates may be in
// different time zones, as secsTo() compares them in UTC.
QString HomeView::relative(const QDateTime& date, const QDateTime& now) {
    const qint64 elapsed = date.secsTo(now);
    if (elapsed < 60) return L("now");
    if (elapsed < 3600) return L("%dm", int(elapsed / 60));
    if (elapsed < 86400) return L("%dh", int(elapsed / 3600));
    return L("%dd", int(elapsed / 86400));
}

void HomeView::openSettings() {
    if (onSettings) onSettings();
}
void HomeView::quit() {
    if (onQuit) onQuit();
}
void HomeView::installUpdate() {
    if (onInstallUpdate) onInstallUpdate();
}
void HomeView::grant(Permission permission) {
    if (onGrant) onGrant(permission);
}

// An unknown tag returns before anything is asked. A set confirmClear replaces the dialog
// altogether. Nothing is removed here: the rows stay until the owner applies a state without them.
void HomeView::clearHistory(int tag) {
    const auto kind = historyKind(tag);
    if (!kind) return;
    const bool confirmed = confirmClear ? confirmClear(*kind) : defaultConfirm(*kind, this);
    if (confirmed && onClearHistory) onClearHistory(*kind);
}

void HomeView::speedChanged(int index) {
    // The range check also covers -1, the usual index for no selection.
    if (index >= 0 && index < int(kSpeeds().size()) && onSpeed) onSpeed(kSpeeds()[size_t(index)]);
}
