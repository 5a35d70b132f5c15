// The status item in the tray: its menu's actions and facts, and its icon
// and tooltip following the delegate's state.
#include <QCoreApplication>

#include "dictation/DictationController.h"
#include "platform/Accessibility.h"
#include "recognition/WhisperModel.h"
#include "shell/StatusMenu.h"
#include "shell/Updater.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

void AppDelegate::buildStatusItem() {
    StatusMenuHooks hooks;
    hooks.facts = [weak = weak_from_this()] {
        StatusMenuFacts facts;
        auto self = weak.lock();
        if (!self) return facts;
        facts.prefs = self->prefs_;
        facts.trusted = Accessibility::isProcessTrusted();
        facts.dictationArmed = self->dictation_->isArmed();
        facts.readingWarm = TTSClient::isUp();
        facts.dictation = !WhisperModel::isInstalled()              ? StatusMenuFacts::Dictation::notInstalled
                          : Supervisor::shared().whisper().isWarm() ? StatusMenuFacts::Dictation::warm
                                                                    : StatusMenuFacts::Dictation::ready;
        return facts;
    };
    hooks.willOpen = weakly([](AppDelegate& self) { self.pullEngineSettings(); });
    hooks.clicked = weakly([](AppDelegate& self) {
        if (self.panel_ && self.panel_->isVisible() && self.panel_->mode() == OverlayPanel::Mode::home)
            self.panel_->hide();
        else self.showHome();
    });
    hooks.readSelection = weakly([](AppDelegate& self) { self.readSelection(); });
    hooks.readClipboard = weakly([](AppDelegate& self) { self.readClipboard(); });
    hooks.showPanel = weakly([](AppDelegate& self) { self.showHome(); });
    hooks.showPendingUpdate = [] { Updater::shared().showPendingUpdate(); };
    hooks.checkForUpdates = [] { Updater::shared().checkForUpdates(); };
    // exit, not quit: quitting asks every window to close, and the panel only hides.
    hooks.quit = [] { QCoreApplication::exit(0); };
    hooks.pickVoice = weakly([](AppDelegate& self, const QString& id) { self.applyVoice(id); });
    hooks.pickSpeed = weakly([](AppDelegate& self, double speed) { self.saveSpeed(speed); });
    hooks.updaterAvailable = Updater::shared().isAvailable();
    statusMenu_ = std::make_unique<StatusMenu>(std::move(hooks));
    statusMenu_->build();
    statusMenu_->applyUpdateIndicator(Updater::shared().indicator().menuTitle());
    refreshStatusIcon();
    statusMenu_->show();
}

void AppDelegate::refreshStatusIcon() {
    if (!statusMenu_) return;
    StatusLook look;
    look.dictating = isDictating_;
    look.processing = isProcessing_;
    look.badge = Updater::shared().indicator().badge();
    look.accessibilityMissing = !Accessibility::isProcessTrusted();
    look.waitingOnClipboard = dictation_->waitingOnClipboard();
    statusMenu_->setLook(look);
}
