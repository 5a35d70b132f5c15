// What the dictation controller tells the application: a take started or
// ended, a released take is being settled, an error, the read gesture and
// its cancellation, the level, and a landed take.
#include "connect-sessions/ConnectRouter.h"
#include "core/PrefsStore.h"
#include "dictation/DictationController.h"
#include "reading/Reader.h"
#include "shell/ReviewAsk.h"
#include "shell/app/AppDelegate.h"

void AppDelegate::installDictationHooks() {
    DictationController& d = *dictation_;
    d.prefs = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->prefs_ : Prefs();
    };
    d.onActive = weakly([](AppDelegate& self, bool active) {
        self.isDictating_ = active;
        self.refreshStatusIcon();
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
    d.onError = weakly([](AppDelegate& self, const QString& message) {
        if (!self.panel_) return;
        self.panel_->setStatus(message);
        self.panel_->setToolTip(message);
    });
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
    // The listening halo is not part of this build: nothing to tint yet.
}
