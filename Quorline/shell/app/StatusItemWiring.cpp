// The status item in the tray: its menu's actions and facts, its icon and
// tooltip following the delegate's state, the look at whether the tray shows
// it at all, and the review offered when Home opens from it.
#include <QApplication>

#include "connect-sessions/ConnectRouter.h"
#include "core/Log.h"
#include "dictation/DictationController.h"
#include "platform/atspi/Accessibility.h"
#include "reading/Reader.h"
#include "reading/ShortcutVerdict.h"
#include "recognition/WhisperModel.h"
#include "shell/AccessibilityHelper.h"
#include "shell/MenuBarCheck.h"
#include "shell/ReviewAsk.h"
#include "shell/StatusMenu.h"
#include "shell/Updater.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "windows/settings/SettingsWindow.h"
#include "windows/welcome/WelcomeWindow.h"

// Fills the hooks first, since they are moved into the menu. The menu must then exist before
// refreshStatusIcon(), which does nothing without one, and it is shown last so that it appears
// with its look already set.
void AppDelegate::buildStatusItem() {
    StatusMenuHooks hooks;
    // This hook has to return a value, so it holds a weak pointer of its own and answers with
    // default facts once the delegate is gone.
    hooks.facts = [weak = weak_from_this()] {
        StatusMenuFacts facts;
        auto self = weak.lock();
        if (!self) return facts;
        facts.prefs = self->prefs_;
        facts.trusted = Accessibility::isProcessTrusted();
        facts.dictationArmed = self->dictation_->isArmed();
        facts.readingWarm = TTSClient::lastKnownUp();
        // A missing model is ruled out first; only an installed one is told apart as warm or
        // merely ready.
        facts.dictation = !WhisperModel::isInstalled()              ? StatusMenuFacts::Dictation::notInstalled
                          : Supervisor::shared().whisper().isWarm() ? StatusMenuFacts::Dictation::warm
                                                                    : StatusMenuFacts::Dictation::ready;
        facts.redoLanguages = self->dictation_->redoLanguages();
        return facts;
    };
    hooks.willOpen = weakly([](AppDelegate& self) { self.pullEngineSettings(); });
    // A click toggles Home only. With a reading in the panel the mode differs, so the click goes
    // on to showHome() instead of hiding the panel.
    hooks.clicked = weakly([](AppDelegate& self) {
        if (self.panel_ && self.panel_->isVisible() && self.panel_->mode() == OverlayPanel::Mode::home)
            return self.panel_->hide();
        self.showHome();
        self.offerReviewIfDue();
    });
    hooks.readSelection = weakly([](AppDelegate& self) { self.readSelection(); });
    hooks.readClipboard = weakly([](AppDelegate& self) { self.readClipboard(); });
    hooks.showPanel = weakly([](AppDelegate& self) {
        self.showHome();
        self.offerReviewIfDue();
    });
    hooks.resetShortcuts = weakly([](AppDelegate& self) { self.resetShortcuts(); });
    hooks.redoDictation = weakly([](AppDelegate& self, const QString& code) { self.dictation_->redo(code); });
    hooks.showSettings = weakly([](AppDelegate& self) { self.showSettings(); });
    hooks.grantAccessibility = [] { AccessibilityHelper::shared().show(false); };
    hooks.showPendingUpdate = [] { Updater::shared().showPendingUpdate(); };
    hooks.checkForUpdates = [] { Updater::shared().checkForUpdates(); };
    // exit, not quit: quitting asks every window to close, and the panel only hides.
    hooks.quit = [] { QCoreApplication::exit(0); };
    hooks.pickVoice = weakly([](AppDelegate& self, const QString& id) { self.applyVoice(id); });
    hooks.pickSpeed = weakly([](AppDelegate& self, double speed) { self.saveSpeed(speed); });
    // Read once, while the menu is built; the facts above are gathered again at each call.
    hooks.updaterAvailable = Updater::shared().isAvailable();
    statusMenu_ = std::make_unique<StatusMenu>(std::move(hooks));
    statusMenu_->build();
    statusMenu_->applyUpdateIndicator(Updater::shared().indicator().menuTitle());
    refreshStatusIcon();
    syncVoicePickers();
    statusMenu_->show();
}

// Builds the whole look anew from the current state, so callers need not say what changed. It may
// be called before the menu exists, but once there is a menu dictation_ must be set too.
void AppDelegate::refreshStatusIcon() {
    if (!statusMenu_) return;
    StatusLook look;
    look.dictating = isDictating_;
    look.processing = isProcessing_;
    look.badge = Updater::shared().indicator().badge();
    look.accessibilityMissing = !Accessibility::isProcessTrusted();
    look.waitingOnClipboard = dictation_->waitingOnClipboard();
    look.trustWarning = trustWarning_;
    statusMenu_->setLook(look);
}

void AppDelegate::resetShortcuts() {
    // The leading colons pick the free function; without them the name would find this method,
    // which takes no arguments. An empty result ends here, with nothing saved or refreshed.
    const auto next = ::resetShortcuts(prefs_, ShortcutDefaults::freeDefaultRead());
    if (!next) return;
    Log::write(QStringLiteral("shortcuts: reset from the menu"));
    apply(*next, true);
    if (settings_) settings_->refresh(prefs_);
    refreshWelcome();
    refreshHome();
}

// The check and its hooks are made once and kept; later calls only start it again. The hooks hold
// weak pointers, so the check does not keep the delegate alive.
void AppDelegate::checkMenuBarIcon() {
    if (!menuBarCheck_) {
        menuBarCheck_ = std::make_unique<MenuBarCheck>();
        const std::weak_ptr<AppDelegate> weak = weak_from_this();
        // With no delegate or no status menu the icon counts as hidden, whereas the two hooks
        // below answer false when the delegate is gone.
        menuBarCheck_->iconHidden = [weak] {
            auto self = weak.lock();
            return !self || !self->statusMenu_ || MenuBarCheck::trayIconHidden(self->statusMenu_->trayIcon());
        };
        menuBarCheck_->welcomeOpen = [weak] {
            auto self = weak.lock();
            return self && self->welcome_;
        };
        menuBarCheck_->showInDock = [weak] {
            auto self = weak.lock();
            return self && self->prefs_.showInDock;
        };
    }
    menuBarCheck_->start();
}

// True while anything is going on that a review request would interrupt.
bool AppDelegate::reviewAskBusy() const {
    if (isDictating_ || isProcessing_ || isSpeaking_) return true;
    // isSpeaking_ turns false whenever the reader reports that it is not playing, so the reader
    // itself is asked as well.
    if (reader_ && reader_->isUnderway()) return true;
    // No phase means no session; a session that has ended but is still the active one does not
    // count as busy.
    if (const auto phase = ConnectRouter::shared()->activePhase(); phase && *phase != SessionPhase::ended) return true;
    if (welcome_ && welcome_->isVisible()) return true;
    // A modal window, or a sheet on the panel (window-modal, so also active-modal).
    return QApplication::activeModalWidget() != nullptr;
}

// Asks twice: now, to avoid a needless timer, and again when the 0.8 seconds are over.
void AppDelegate::offerReviewIfDue() {
    if (!ReviewAsk::shared().isDue(QDateTime::currentDateTimeUtc(), reviewAskBusy())) return;
    MainQueue::after(
        0.8, weakly([](AppDelegate& self) {
            // Not when Home was closed or turned into a reading meanwhile.
            if (!self.panel_ || !self.panel_->isVisible() || self.panel_->mode() != OverlayPanel::Mode::home) return;
            // A dictation or a modal window may have begun during the wait, so both the due date
            // and the busy state are taken afresh.
            if (!ReviewAsk::shared().isDue(QDateTime::currentDateTimeUtc(), self.reviewAskBusy())) return;
            ReviewAsk::present(self.panel_.get());
        }));
}
