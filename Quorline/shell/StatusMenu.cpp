/*
 * Owns the tray icon and its QMenu, carrying model changes to the widgets and the user's choices
 * back to the hooks. A change to the model is followed by realize(), which refills the QMenu from
 * the records or puts that off while the menu is visible. A chosen row comes back as a copy of its
 * record, and perform() matches its action name to a hook. The look is kept in `look_` whether or
 * not a tray icon exists yet, so it can be set before the first show().
 */
#include "shell/StatusMenu.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/desktop/Appearance.h"
#include "shell/IssueReportWindow.h"
#include "shell/ReviewAsk.h"
#include "shell/StatusMenuView.h"

namespace A = StatusActions;

// The alpha values make white about 92% opaque (235 of 255) and black about 85% (217 of 255).
std::function<QColor()> StatusMenu::panelForeground = [] {
    return Appearance::desktopIsDark() ? QColor(255, 255, 255, 235) : QColor(0, 0, 0, 217);
};

StatusMenu::StatusMenu(StatusMenuHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), menu_(std::make_unique<QMenu>()) {
    // Only an empty hook gets a default, so one the caller has filled wins.
    if (!hooks_.reportIssue) hooks_.reportIssue = [] { IssueReportWindow::show(); };
    if (!hooks_.rateQuorline) hooks_.rateQuorline = [] { ReviewAsk::openReviewPage(); };
    menu_->setObjectName(QStringLiteral("statusMenu"));
    // QMenu emits this before it becomes visible, so the realize() at the end of the refresh
    // refills the menu at once instead of waiting.
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusMenu::refreshForOpening);
    // Later, so the row chosen in the closing menu is reported first.
    connect(menu_.get(), &QMenu::aboutToHide, this, [this] {
        // realize() checks visibility again when the queued call runs; a menu reopened by then
        // just sets the flag once more.
        if (realizePending_)
            QMetaObject::invokeMethod(
                this, [this] { realize(); }, Qt::QueuedConnection);
    });
    build();
}

// The tray icon does not own its context menu. The link is cut while both exist; `tray_`, declared
// after `menu_`, is then destroyed first.
StatusMenu::~StatusMenu() {
    if (tray_) tray_->setContextMenu(nullptr);
}

// The model starts each build with the update rows hidden, so applyUpdateIndicator() has to follow
// a rebuild while an update waits. The texts of the status rows come with the next
// refreshForOpening().
void StatusMenu::build() {
    model_.build(hooks_.updaterAvailable, ReviewAsk::isOn);
    realize();
}

void StatusMenu::show() {
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setContextMenu(menu_.get());
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) { activated(static_cast<int>(r)); });
        // Draws the look stored while there was no tray icon, so the icon has its picture before
        // it is shown.
        setLook(look_);
    }
    tray_->show();
}

void StatusMenu::hide() {
    if (tray_) tray_->hide();
}

// Replaces the whole look, badge included. The panel colour is asked again on each call, so a
// light or dark switch shows at the next one.
void StatusMenu::setLook(const StatusLook& look) {
    look_ = look;
    if (!tray_) return;
    const StatusIcon icon = statusIcon(look);
    const QColor fg = panelForeground();
    QIcon qicon;
    // One pixmap per scale lets Qt choose the one that suits the screen's density.
    for (double scale : {1.0, 2.0}) qicon.addPixmap(QPixmap::fromImage(icon.render(scale, fg)));
    tray_->setIcon(qicon);
    tray_->setToolTip(statusTooltip(look).value_or(QString()));
}

void StatusMenu::setVoices(const std::vector<VoiceOption>& options, const QString& selected) {
    model_.setVoices(options, selected);
    realize();
}

// Row and badge follow the same optional: a title shows both, none clears both. The other fields
// of `look_` stay as they are.
void StatusMenu::applyUpdateIndicator(const std::optional<QString>& menuTitle) {
    model_.applyUpdateIndicator(menuTitle);
    realize();
    look_.badge = menuTitle.has_value();
    setLook(look_);
}

void StatusMenu::refreshForOpening() {
    if (hooks_.willOpen) hooks_.willOpen();
    if (hooks_.facts) model_.refresh(hooks_.facts());
    realize();
}

void StatusMenu::realize() {
    // Refilling an open menu closes it under the user (the engine's voice,
    // adopted at opening, arrives while it is open).
    if (menu_->isVisible()) {
        realizePending_ = true;
        return;
    }
    realizePending_ = false;
    StatusMenuView::fill(menu_.get(), model_.rows(), [this](const MenuItemRecord& row) {
        // Later, so a hook that rebuilds the menu never deletes the row
        // whose signal is running.
        QMetaObject::invokeMethod(
            this, [this, row] { perform(row); }, Qt::QueuedConnection);
    });
}

// Voice, speed and redo carry a value and are handled first; their type test is exact, so an
// integer 1 is not taken for a speed of 1.0. The other actions go through the table below.
void StatusMenu::perform(const MenuItemRecord& row) {
    const QString& a = row.action;
    const bool text = row.represented.typeId() == QMetaType::QString;
    if (a == A::pickVoice) {
        if (text && hooks_.pickVoice) hooks_.pickVoice(row.represented.toString());
        return;
    }
    if (a == A::pickSpeed) {
        if (row.represented.typeId() == QMetaType::Double && hooks_.pickSpeed)
            hooks_.pickSpeed(row.represented.toDouble());
        return;
    }
    if (a == A::redoDictation) {
        if (text && hooks_.redoDictation) hooks_.redoDictation(row.represented.toString());
        return;
    }
    using Hook = std::function<void()> StatusMenuHooks::*;
    // Holds member pointers, not hooks, so one static table serves any instance. A new row without
    // a value needs an entry here; a name that is not listed does nothing.
    static const std::pair<const QString*, Hook> plain[] = {
        {&A::grantAccessibility, &StatusMenuHooks::grantAccessibility},
        {&A::showPendingUpdate, &StatusMenuHooks::showPendingUpdate},
        {&A::readSelection, &StatusMenuHooks::readSelection},
        {&A::readClipboard, &StatusMenuHooks::readClipboard},
        {&A::showPanel, &StatusMenuHooks::showPanel},
        {&A::showSettings, &StatusMenuHooks::showSettings},
        {&A::resetShortcuts, &StatusMenuHooks::resetShortcuts},
        {&A::checkForUpdates, &StatusMenuHooks::checkForUpdates},
        {&A::reportIssue, &StatusMenuHooks::reportIssue},
        {&A::rateQuorline, &StatusMenuHooks::rateQuorline},
        {&A::quit, &StatusMenuHooks::quit},
    };
    for (const auto& [name, hook] : plain)
        if (a == *name) {
            if (const auto& f = hooks_.*hook) f();
            return;
        }
}

void StatusMenu::activated(int reason) {
    const auto r = static_cast<QSystemTrayIcon::ActivationReason>(reason);
    if (r == QSystemTrayIcon::Context) return;  // the tray pops the menu up itself
    // Double and middle clicks end here; only a plain trigger goes on, and with Ctrl held it opens
    // the menu at the cursor instead of calling `clicked`.
    if (r != QSystemTrayIcon::Trigger) return;
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
        popUp();
        return;
    }
    if (hooks_.clicked) hooks_.clicked();
}

void StatusMenu::popUp() { menu_->popup(QCursor::pos()); }
