// What the dictation controller tells the application: a take started or
// ended, a released take is being settled, an error, the read gesture and
// its cancellation, the level, and a landed take.
#include <QSystemTrayIcon>

#include "connect-sessions/ConnectRouter.h"
#include "core/PrefsStore.h"
#include "dictation/DictationController.h"
#include "reading/Reader.h"
#include "shell/HaloWindow.h"
#include "shell/StatusMenu.h"
#include "shell/ReviewAsk.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/Supervisor.h"

void AppDelegate::installDictationHooks() {
    DictationController& d = *dictation_;
    d.prefs = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->prefs_ : Prefs();
    };
    d.onActive = weakly([](AppDelegate& self, bool active) {
        self.isDictating_ = active;
        self.refreshStatusIcon();
        self.refreshWelcome();
        if (active) {
            if (self.reader_ && self.reader_->isPlaying()) self.reader_->togglePause();
            ConnectRouter::shared()->pauseForDictation();
        }
        self.updateHaloSoon();
    });
    d.onSettling = weakly([](AppDelegate& self, bool settling) {
        self.isProcessing_ = settling;
        self.refreshStatusIcon();
        self.updateHaloSoon();
    });
    // A refused take is told where the user looks: a notice from the tray
    // icon, and the main window's status line.
    d.onError = weakly([](AppDelegate& self, const QString& message) {
        if (self.statusMenu_)
            if (QSystemTrayIcon* tray = self.statusMenu_->trayIcon(); tray && tray->isVisible())
                tray->showMessage(QStringLiteral("Quorline"), message, QSystemTrayIcon::Information, 5000);
        if (!self.panel_) return;
        self.panel_->setStatus(message);
        self.panel_->setToolTip(message);
    });
    d.onLevel = weakly([](AppDelegate& self, float level) {
        if (self.isDictating_) self.halo().setAmplitude(level);
    });
    // The supervisor loads the model once for every take that asks.
    d.prewarm = [] { Supervisor::shared().prewarmDictation(); };
    d.onRead = weakly([](AppDelegate& self) { self.voiceKeyRead(); });
    d.onCancelRead = weakly([](AppDelegate& self) { self.cancelVoiceKeyRead(); });
    d.onInserted = weakly([](AppDelegate& self, const QString&) {
        ReviewAsk::shared().noteSuccess();
        if (!self.prefs_.triedDictation) {
            self.prefs_.triedDictation = true;
            PrefsStore::save(self.prefs_);
        }
        self.refreshHome();
        self.refreshStatusIcon();
    });
}

void AppDelegate::updateHaloSoon() {
    if (haloUpdatePending_) return;
    haloUpdatePending_ = true;
    MainQueue::async(weakly([](AppDelegate& self) {
        self.haloUpdatePending_ = false;
        self.updateHalo();
    }));
}

void AppDelegate::updateHalo() {
    // Dictation wins over reading: the user is speaking into a field.
    if (!prefs_.halo) return hideHalo();
    if (isDictating_) {
        halo().tint(HaloLook::recordRed());
        return halo().show();
    }
    if (isProcessing_) {
        halo().workingStyle = prefs_.workingIndicator;
        if (prefs_.workingIndicator == HaloWorkingStyle::off) return hideHalo();
        halo().tint(HaloLook::recordRed());
        if (!halo().isShown()) halo().show();
        return halo().setWorking();
    }
    if (isSpeaking_) {
        halo().tint(HaloLook::readBlue());
        halo().show();
        return halo().setSteady(0.6);
    }
    hideHalo();
}

HaloWindow& AppDelegate::halo() {
    if (!halo_) halo_ = std::make_unique<HaloWindow>();
    return *halo_;
}

void AppDelegate::hideHalo() {
    // Hiding a halo never shown needs no window.
    if (halo_) halo_->hide();
}
