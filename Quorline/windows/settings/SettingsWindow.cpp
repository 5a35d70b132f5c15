/*
 * Builds a window with a sidebar and one page at a time beside it, and carries settings between
 * the page controls and the owner. The constructor makes the pages first, then the sidebar that
 * reads their list, then the container that holds them. Sidebar rows, links and history requests
 * all end in showPane, which swaps the page through display. In one direction refresh puts a whole
 * Prefs into the controls with loading_ set, so signals it causes leave edited at once. In the
 * other, edited rebuilds a whole Prefs from the controls and hands it to onChange, so a control
 * must hold its current value before edited runs.
 */
#include "windows/settings/SettingsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/L10n.h"
#include "platform/atspi/Accessibility.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/LoginItem.h"
#include "recognition/WhisperModel.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SettingsSwitch.h"
#include "widgets/UiFonts.h"
#include "widgets/WindowPlacement.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/settings/ConnectionsPane.h"
#include "windows/settings/HighlightPicker.h"
#include "windows/settings/SettingsPalette.h"
#include "windows/shortcuts/ShortcutRecorder.h"

namespace {

// The id names the pane in links and stored choices; the title is what the
// sidebar shows (none: the id).
struct PaneSpec {
    const char* id;
    const char* symbol;
    const char* title = nullptr;
};
// The order is a contract: the constructor pairs entry i with builder i, and the sidebar gap
// stands before entry 6. Adding or moving a pane means changing the builders list, and perhaps
// groupBreak_, in step.
const PaneSpec kPanes[] = {
    {"General", "gearshape"},
    {"Languages", "globe"},
    {"Dictation", "mic"},
    {"Read Aloud", "speaker.wave.2"},
    {"Connections", "app.connected.to.app.below.fill"},
    {"Vocabulary", "character.book.closed"},
    // Nothing is granted there: it shows whether the desktop's accessibility
    // bus is on, the microphone found and the engines ready.
    {"Permissions", "lock.shield", "Status"},
};

}  // namespace

// Built once, on the first call. The ids stay untranslated, unlike the sidebar titles.
const QStringList& SettingsWindow::tabIDs() {
    static const QStringList ids = [] {
        QStringList list;
        for (const PaneSpec& p : kPanes) list << QString::fromLatin1(p.id);
        return list;
    }();
    return ids;
}

SettingsWindow::SettingsWindow() : QWidget(nullptr, Qt::Window) {
    // Set before the pages are built, so a builder already finds these defaults callable. The
    // updater and the functions behind the permission buttons stay empty until the owner fills
    // them.
    loginItemEnabled = [] { return LoginItem::isEnabled(); };
    services.accessibilityTrusted = [] { return Accessibility::isProcessTrusted(); };
    services.microphone = [] { return MicrophoneAccess::status(); };
    services.readingEngineUp = [] { return TTSClient::lastKnownUp(); };
    services.dictationModelInstalled = [] { return WhisperModel::isInstalled(); };
    services.dictationModelWarm = [] { return Supervisor::shared().whisper().isWarm(); };

    setObjectName(QStringLiteral("settings-window"));
    setWindowTitle(L("Quorline Settings"));
    // Closing only hides the window, so its pages and the owner's pointer stay valid for the next
    // showing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(816, 650);

    // The pages, in pane order.
    std::vector<QWidget* (SettingsWindow::*)()> builders = {
        &SettingsWindow::buildGeneral,    &SettingsWindow::buildLanguages,   &SettingsWindow::buildDictation,
        &SettingsWindow::buildReadAloud,  &SettingsWindow::buildConnections, &SettingsWindow::buildVocabulary,
        &SettingsWindow::buildPermissions};
    // The same index reads kPanes, so builders must never be the longer of the two lists.
    for (size_t i = 0; i < builders.size(); ++i) {
        Pane pane;
        pane.id = QString::fromLatin1(kPanes[i].id);
        pane.title = kPanes[i].title ? L(QString::fromLatin1(kPanes[i].title)) : L(pane.id);
        pane.symbol = QString::fromLatin1(kPanes[i].symbol);
        // While a builder runs, sidebar_ and paneContainer_ are still null, and the panes after
        // this one don't exist yet.
        pane.view = (this->*builders[i])();
        // For example, "Read Aloud" becomes "settings-page-read-aloud".
        pane.view->setObjectName(QStringLiteral("settings-page-") + pane.id.toLower().replace(' ', '-'));
        panes_.push_back(pane);
    }
    groupBreak_ = 6;

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("settings-sidebar-panel"));
    // Of the fixed 816 pixels this leaves 648 for the page.
    side->setFixedWidth(168);
    side->setAutoFillBackground(true);
    side->setBackgroundRole(QPalette::AlternateBase);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(8, 14, 8, 10);
    // Needs panes_ and groupBreak_ to be final, because the rows are laid out from them.
    buildSidebar();
    sideLayout->addWidget(sidebar_);
    layout->addWidget(side);

    paneContainer_ = new QWidget(this);
    paneContainer_->setObjectName(QStringLiteral("settings-pane-container"));
    paneLayout_ = new QVBoxLayout(paneContainer_);
    paneLayout_->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(paneContainer_, 1);

    // Every page lives in the window from the start (hidden until shown), so
    // its controls can be found and refreshed while another page is up.
    for (Pane& pane : panes_) {
        // The container now owns the page. The explicit hide matters: without it, showing the
        // window would show every page at once.
        pane.view->setParent(paneContainer_);
        pane.view->hide();
    }
    // The row change can already show the page through its signal. The direct call makes sure of
    // it, and a repeat finds display with nothing to swap.
    sidebar_->setCurrentRow(0);
    showPane(0);
    WindowPlacement::centreOnPointerScreen(this);

    // The observers hold a guarded pointer, which turns null when the window is destroyed, so a
    // late notification does nothing.
    QPointer<SettingsWindow> self(this);
    auto& center = NotificationCenter::shared();
    historyObserver_ = center.addObserver(HistoryStore::didChange, [self](const Notification&) {
        if (self) self->refreshHistories();
    });
    appearanceObserver_ = center.addObserver(Appearance::changed(), [self](const Notification&) {
        if (self) self->applyAppearance();
    });
    // The rows were made without icons; this first pass gives them theirs along with the colours.
    applyAppearance();
}

SettingsWindow::~SettingsWindow() {
    // The editor goes first, while the views it placed here still exist.
    delete languages_;
}

void SettingsWindow::buildSidebar() {
    sidebar_ = new QListWidget(this);
    sidebar_->setObjectName(QStringLiteral("settings-sidebar"));
    sidebar_->setAccessibleName(QStringLiteral("settings-sidebar"));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setIconSize(QSize(17, 17));
    sidebar_->setSpacing(1);
    sidebar_->viewport()->setAutoFillBackground(false);
    sidebar_->setAutoFillBackground(false);
    sidebar_->setFont(UiFonts::system(12.5));
    // One row more than there are panes, for the gap. With seven panes and a break at 6, rows 0 to
    // 5 are panes 0 to 5, row 6 is the gap and row 7 is pane 6.
    for (int row = 0; row <= int(panes_.size()); ++row) {
        auto* item = new QListWidgetItem(sidebar_);
        if (row == groupBreak_) {
            item->setFlags(Qt::NoItemFlags);
            item->setSizeHint(QSize(0, 10));
            continue;
        }
        const Pane& pane = panes_[row < groupBreak_ ? row : row - 1];
        item->setText(pane.title);
        // The text is translated, so the id is kept beside it for lookups.
        item->setData(Qt::UserRole, pane.id);
        item->setSizeHint(QSize(0, 26));
        item->setToolTip(pane.title);
    }
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row == groupBreak_) return;
        showPane(row < groupBreak_ ? row : row - 1);
    });
    // A click on the row already selected changes no row: it still returns
    // to that pane (from a connection's setup page).
    connect(sidebar_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { sidebarClicked(item ? sidebar_->row(item) : -1); });
}

void SettingsWindow::sidebarClicked(int row) {
    if (row < 0) row = sidebar_->currentRow();
    if (row < 0 || row == groupBreak_) return;
    const int index = row < groupBreak_ ? row : row - 1;
    // Compares the view on display, not the tab id: when a setup page has taken the pane's place,
    // the row still matches but the view doesn't. After an ordinary click the row change has
    // already shown the pane, so this does nothing.
    if (index < int(panes_.size()) && current_ != panes_[index].view) showPane(index);
}

QWidget* SettingsWindow::paneView(const QString& tab) const {
    for (const Pane& p : panes_)
        if (p.id.compare(tab, Qt::CaseInsensitive) == 0) return p.view;
    return nullptr;
}

// An unknown name leaves the row and the page as they were.
void SettingsWindow::select(const QString& tab) {
    QString wanted = tab.toLower();
    if (wanted == QLatin1String("connected apps")) wanted = QStringLiteral("connections");
    for (int i = 0; i < int(panes_.size()); ++i) {
        if (panes_[i].id.toLower() != wanted) continue;
        const int row = i >= groupBreak_ ? i + 1 : i;
        {
            // Without the block, the row change would call showPane as well. The call below is
            // still needed, since choosing the current row again emits nothing.
            const QSignalBlocker block(sidebar_);
            sidebar_->setCurrentRow(row);
        }
        showPane(i);
        return;
    }
}

void SettingsWindow::open(const QString& tab, const std::optional<QString>& connection) {
    select(tab);
    // currentTabID holds the spelling from kPanes, so this exact comparison works whatever case
    // the caller used.
    if (connection && currentTabID == QLatin1String("Connections")) connections->show(*connection);
}

std::optional<std::pair<QString, std::optional<QString>>> SettingsWindow::deepLink(const QString& text) {
    // Parsed by hand: the scheme and host compare without case, and the path
    // components are taken as written.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || text.left(colon).toLower() != QLatin1String("quorline")) return std::nullopt;
    QString rest = text.mid(colon + 1);
    if (!rest.startsWith(QLatin1String("//"))) return std::nullopt;
    rest = rest.mid(2);
    // The path ends at the first '?' or '#', whichever comes earlier, or at the end of the text.
    const int cut = [&] {
        int end = int(rest.size());
        for (QChar c : {QChar('?'), QChar('#')}) {
            const int at = int(rest.indexOf(c));
            if (at >= 0) end = std::min(end, at);
        }
        return end;
    }();
    rest = rest.left(cut);
    const int slash = int(rest.indexOf(QLatin1Char('/')));
    const QString host = slash < 0 ? rest : rest.left(slash);
    if (host.toLower() != QLatin1String("settings")) return std::nullopt;
    // The path is split before it is percent-decoded, so an encoded slash stays inside its
    // component. Empty components are dropped: "settings//Dictation" still names Dictation.
    QStringList parts;
    if (slash >= 0)
        for (const QString& part : rest.mid(slash + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts))
            parts << QUrl::fromPercentEncoding(part.toUtf8());
    const QString tab = parts.isEmpty() ? QStringLiteral("General") : parts[0];
    std::optional<QString> connection;
    if (parts.size() >= 2) connection = parts[1].toLower();
    return std::make_pair(tab, connection);
}

void SettingsWindow::showPane(int index) {
    if (index < 0 || index >= int(panes_.size())) return;
    currentTabID = panes_[index].id;
    // Going to a pane by any route leaves a connection's setup page.
    currentConnectionSetupID.reset();
    display(panes_[index].view);
    // The voice capabilities are asked for whenever the list comes into view
    // (a discovery per settings edit would be wasted work).
    if (isVisible() && panes_[index].view == paneView(QStringLiteral("Languages"))) languages_->refreshCapabilities();
    // Applications come and go while the window stays open: the list is
    // read again whenever it comes into view.
    if (connections && panes_[index].view == paneView(QStringLiteral("Connections"))) connections->reload();
}

// The outgoing view is hidden, not deleted, and keeps its parent. current_ is a guarded pointer,
// so a view destroyed in the meantime reads as null and is skipped.
void SettingsWindow::display(QWidget* view) {
    if (current_ == view) return;
    if (current_) {
        paneLayout_->removeWidget(current_);
        current_->hide();
    }
    paneLayout_->addWidget(view);
    view->show();
    current_ = view;
}

void SettingsWindow::refresh(const Prefs& prefs) {
    loading_ = true;
    prefs_ = prefs;
    // Both start at the pushed value, so the first edit is compared with what the owner sent.
    editedFrom_ = reported_ = prefs;
    connections->prefs = prefs;
    connections->reload();
    refreshHistories();
    refreshGeneral();
    refreshLanguages();
    refreshDictation();
    refreshReadAloud();
    refreshVocabulary();
    refreshPermissions();
    // Must be reached on every path: while the flag is set, edited ignores the user's changes too.
    loading_ = false;
}

void SettingsWindow::edited() {
    if (loading_) return;
    // Starts from the current value, so settings that have no control here pass through unchanged.
    Prefs next = prefs_;
    next.showInDock = dockCheck_->isChecked();
    static const char* appearances[] = {"system", "light", "dark"};
    // The array follows the order of the popup's items. With nothing chosen the index is -1, which
    // clamps to "system".
    next.appearance = QString::fromLatin1(appearances[std::clamp(appearancePopup_->currentIndex(), 0, 2)]);
    next.dictationEnabled = dictationCheck_->isChecked();
    next.voiceKey = voiceRecorder_->combo();
    next.readShortcut = readRecorder_->combo();
    next.toggleDictation = modeControl_->selectedSegment() == 1;
    next.removeFillers = fillersCheck_->isChecked();
    next.keepTranscriptOnClipboard = clipboardCheck_->isChecked();
    next.halo = haloCheck_->isChecked();
    const int working = std::max(0, workingPopup_->currentIndex());
    // No choice counts as the first style, and an index above 2 as the third.
    next.workingIndicator = HaloWorkingStyles::allCases[std::min<size_t>(working, 2)];
    workingPopup_->setEnabled(next.halo);
    // Live typing streams into the recogniser on every supported system here.
    next.liveTyping = liveCheck_->isChecked();
    const auto& speeds = kSpeeds();
    // An index outside the list keeps the previous speed.
    if (speedPopup_->currentIndex() >= 0 && speedPopup_->currentIndex() < int(speeds.size()))
        next.speed = speeds[speedPopup_->currentIndex()];
    next.renderMarkdown = markdownCheck_->isChecked();
    next.oneVoiceForMixes = oneVoiceCheck_->isChecked();
    // Called only when the list differs, so an unrelated edit doesn't declare the languages again.
    if (languages_->declared() != next.languages) next.declare(languages_->declared());
    // The slider counts in percent: 85 is stored as 0.85.
    next.panelOpacity = opacitySlider_->value() / 100.0;
    next.highlightColor = highlightPicker_->stored();
    // Entries with a blank word are left out of the report but stay in entries_, so a row just
    // added survives while it is being filled in.
    next.vocabularyEntries.clear();
    for (const VocabEntry& e : entries_)
        if (!Prefs::trimmingBlanks(e.term).isEmpty()) next.vocabularyEntries.push_back(e);
    next.separateShortcuts = separateCheck_->isChecked();
    syncReadWarning(next.readShortcut);
    // Against what was last shown or reported, not prefs_: a control may
    // have put its change there before this (the interface language does).
    editedFrom_ = reported_;
    // If the speed goes from 1 to 1.5, editedFrom_ now holds 1 and reported_ 1.5; the next edit is
    // measured from 1.5.
    reported_ = next;
    prefs_ = next;
    connections->prefs = next;
    // Called after the stored copies are updated, so an owner that reads prefs() or editedFrom()
    // from inside the callback sees this edit.
    if (onChange) onChange(next);
    syncSeparateRow(next.separateShortcuts);
    gestureHint_->setText(gestureHintText(next));
}

void SettingsWindow::showHistory(HistoryKind kind) {
    select(kind == HistoryKind::dictations ? QStringLiteral("Dictation") : QStringLiteral("Read Aloud"));
    auto it = histories_.find(kind);
    if (it == histories_.end()) return;
    it->second.disclosure->setChecked(true);
    // Called directly because setChecked emits nothing when the section is already open.
    toggleHistory(kind, true);
    if (auto* area = qobject_cast<QScrollArea*>(current_.data())) {
        // The section may have only just opened; the layout must settle before the scroll position
        // is worked out from it.
        if (area->widget() && area->widget()->layout()) area->widget()->layout()->activate();
        area->ensureWidgetVisible(it->second.body, 0, 24);
    }
}

void SettingsWindow::closeWindow() {
    // Taking the focus away ends a cell's editing, which commits it.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // The window remembers its own focus widget even while another window is active, a case the
    // application-wide check above misses.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    hide();
}

// Shows the actual state, not the one asked for: if the login item could not be registered, the
// switch goes back to off. Signals are blocked so that this isn't taken for a user's toggle.
void SettingsWindow::syncLoginState() {
    const QSignalBlocker block(loginCheck_);
    loginCheck_->setChecked(loginItemEnabled && loginItemEnabled());
}

void SettingsWindow::loginToggled() {
    if (onLoginToggle) onLoginToggle(loginCheck_->isChecked());
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyAppearance();
    // showPane skips this request while the window is hidden, so a window that opens on Languages
    // makes it here.
    if (currentTabID == QLatin1String("Languages")) languages_->refreshCapabilities();
}

void SettingsWindow::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

void SettingsWindow::applyAppearance() {
    const bool dark = Appearance::isDark(this);
    // Comes first because it sets the palette of every widget, the sidebar included; the sidebar's
    // own colours below would otherwise be overwritten.
    SettingsPalette::apply(this, dark);
    // The sidebar draws on the panel's own background (no style sheet: one
    // would give its rows the application's palette, dark text on a dark
    // window).
    QPalette side = sidebar_->palette();
    side.setColor(QPalette::Base, Qt::transparent);
    // The chosen row's white title on a blue deep enough to read at 4.5:1.
    if (dark) {
        side.setColor(QPalette::Highlight, QColor(0x1f, 0x5f, 0xbf));
        side.setColor(QPalette::HighlightedText, Qt::white);
    } else {
        side.setColor(QPalette::Highlight, palette().color(QPalette::Highlight));
        side.setColor(QPalette::HighlightedText, palette().color(QPalette::HighlightedText));
    }
    sidebar_->setPalette(side);
    for (int row = 0; row < sidebar_->count(); ++row)
        if (QListWidgetItem* item = sidebar_->item(row); row != groupBreak_) {
            // The symbols are tinted when made, so a change of appearance needs new icons.
            item->setIcon(SettingsPalette::symbolIcon(panes_[row < groupBreak_ ? row : row - 1].symbol, 12, dark));
            item->setForeground(side.color(QPalette::Text));
        }
}

SettingsWindow::PopupState SettingsWindow::workingPopupState() const {
    // Reads a missing choice as 0, as edited does.
    return {workingPopup_->isEnabled(), std::max(0, workingPopup_->currentIndex())};
}

std::optional<QString> SettingsWindow::readShortcutWarning() const {
    // Tests the label's own hidden flag, so the answer holds even while its page or the window
    // isn't on screen.
    if (!readWarning_ || readWarning_->isHidden()) return std::nullopt;
    return readWarning_->text();
}
