// Home: the panel's home mode, its card wired to the delegate and composed
// afresh from the live state whenever something it shows changes.
#include <QCoreApplication>
#include <cmath>

#include "core/L10n.h"
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "platform/atspi/Accessibility.h"
#include "platform/audio/MicrophoneAccess.h"
#include "platform/desktop/Pasteboard.h"
#include "recognition/WhisperModel.h"
#include "shell/AccessibilityHelper.h"
#include "shell/Updater.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/LanguageLists.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "windows/home/HomeView.h"

namespace {

// Every status other than Authorized counts as needing attention, so a status this code does not
// know by name lands on the cautious side.
bool microphoneNeedsAttention() { return MicrophoneAccess::status() != MicrophoneAccess::Status::Authorized; }

}  // namespace

// Needs `panel_` to exist, since the view is handed to it without a check; buildPanel() calls this
// once the new panel is in place. It runs again for each rebuilt panel, with a new view and new
// closures. What the card shows is not filled in here: that is left to refreshHome().
void AppDelegate::wireHome() {
    // Replacing the token ends the previous panel's observation.
    historyObserver_ = NotificationCenter::shared().addObserver(HistoryStore::didChange,
                                                                weakly([](AppDelegate& self, const Notification&) {
                                                                    // The new rows go in before the card is measured;
                                                                    // the other way round it would be fitted to the old
                                                                    // history.
                                                                    self.refreshHome();
                                                                    if (self.panel_) self.panel_->sizeHomeToFit();
                                                                }));
    auto* view = new HomeView;
    view->onSettings = weakly([](AppDelegate& self) { self.showSettings(); });
    // exit, not quit: quitting asks every window to close, and the panel only hides.
    view->onQuit = [] { QCoreApplication::exit(0); };
    view->onVoice = weakly([](AppDelegate& self, const QString& id) { self.applyVoice(id); });
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The view gets a function, not a list, so that it reads the languages as they are when it
    // asks and needs no telling when they change. With the delegate gone the answer is an empty
    // list.
    view->setDeclaredLanguages([weak] {
        auto self = weak.lock();
        return self ? languageCodes(self->prefs_.languages) : QStringList();
    });
    // Codes and voices are taken from the same vector in the same order, so the entry at index 2
    // here is the voice of the code at index 2 above. An edit that filters one list must filter
    // the other alike.
    view->setCurrentVoices([weak] {
        auto self = weak.lock();
        return self ? languageVoices(self->prefs_.languages) : QStringList();
    });
    view->onSpeed = weakly([](AppDelegate& self, double speed) { self.saveSpeed(speed); });
    view->onReplay = weakly([](AppDelegate& self, const QString& text) { self.read(text); });
    // Copying needs nothing from the delegate, so this closure captures nothing and has no
    // lifetime to guard.
    view->onCopy = [](const QString& text) {
        Pasteboard::general().clearContents();
        Pasteboard::general().setString(text);
    };
    view->onClearHistory = [](HistoryKind kind) { store(kind).clear(); };
    view->onGrant = weakly([](AppDelegate& self, HomeView::Permission permission) { self.grant(permission); });
    view->onInstallUpdate = [] { Updater::shared().showPendingUpdate(); };
    // The delegate keeps no pointer to the view. refreshHome() and syncVoicePickers() get it back
    // from homeContent() with a cast, so a rebuilt panel cannot leave them holding the old one.
    panel_->setHomeContent(view);
    // There is one slot for this closure, and assigning it drops the one set for the previous
    // panel. It refreshes the card without fitting the panel to it again.
    Supervisor::shared().onChange = weakly([](AppDelegate& self) { self.refreshHome(); });
}

void AppDelegate::grant(HomeView::Permission permission) {
    if (permission == HomeView::Permission::accessibility) return AccessibilityHelper::shared().show(false);
    // Recording asks no permission here: a missing input device is all
    // there is to attend to, and a fresh look shows whether one arrived.
    refreshHome();
}

// The steps build on each other: the mode is set first, then the card gets its current state, then
// the panel is fitted to that card, and only then is it shown, so it does not appear with old
// content or an old size.
void AppDelegate::showHome() {
    if (!panel_) return;
    panel_->setMode(OverlayPanel::Mode::home, panel_->isVisible());
    refreshHome();
    panel_->sizeHomeToFit();
    panel_->showOnActiveSpace(true, true);
}

// Reads the live state and changes nothing, so it can be called as often as wanted. A missing
// engine outranks everything for the status; once it is installed, a status line comes first, then
// missing access or input, then ready. Every call starts from a fresh HomeState, so a note or
// title that no longer applies is gone without being cleared.
HomeState AppDelegate::homeState() const {
    HomeState state;
    const bool trusted = Accessibility::isProcessTrusted();
    const bool micAttention = microphoneNeedsAttention();
    const Supervisor& supervisor = Supervisor::shared();
    if (supervisor.isInstalled()) {
        // Work in progress hides the attention status but not the need itself: the two flags set
        // after these branches still report it beside "Working…".
        if (const auto line = supervisor.statusLine()) {
            state.status = HomeState::Status::working;
            state.statusTitle = L(QStringLiteral("Working…"));
            state.statusDetail = *line;
        } else if (!trusted || micAttention) {
            state.status = HomeState::Status::attention;
            state.statusTitle = L(QStringLiteral("Almost ready"));
            // What is off here, not permissions: none are asked for.
            state.statusDetail = HomeState::attentionDetail(!trusted, micAttention);
        } else {
            state.status = HomeState::Status::ready;
            state.statusTitle = L(QStringLiteral("Ready"));
            // The speech engine may already run (it outlives the application)
            // while the recogniser still waits for its first take.
            const bool speaking = supervisor.reading().isReady() || TTSClient::lastKnownUp();
            if (Supervisor::shared().whisper().isWarm()) state.statusDetail = L(QStringLiteral("Both engines warm"));
            else if (speaking)
                state.statusDetail = L(QStringLiteral("Speech engine running; dictation loads on first use"));
            else state.statusDetail = L(QStringLiteral("Engines load on first use"));
        }
    } else {
        state.status = HomeState::Status::working;
        state.installing = true;
        state.statusTitle = L(QStringLiteral("Setting up…"));
        // The cast drops the fraction of a percent, so 0.456 shows as 45% and 100% appears only
        // when the fraction reaches 1. Without progress figures the supervisor's own line is used,
        // and a fixed sentence if it has none.
        if (const auto progress = supervisor.installProgress())
            state.statusDetail =
                progress->label + QLatin1Char(' ') + QString::number(int(progress->fraction * 100)) + QLatin1Char('%');
        else state.statusDetail = supervisor.statusLine().value_or(L(QStringLiteral("Installing the engine")));
    }
    // Set outside the status branches, so both needs are reported during installation too.
    state.needsAccessibility = !trusted;
    state.needsMicrophone = micAttention;

    const QString voiceKey = prefs_.voiceKey.displayLabel();
    // With separate shortcuts the dictation hint says to hold the key whatever `toggleDictation`
    // is. With one shared key, reading takes the double tap and the toggle setting decides between
    // press and hold for dictation.
    if (prefs_.separateShortcuts) {
        state.dictateHint = L(QStringLiteral("Hold %@"), voiceKey);
        state.readHint = prefs_.readShortcut.displayLabel();
    } else {
        state.dictateHint =
            prefs_.toggleDictation ? L(QStringLiteral("Press %@"), voiceKey) : L(QStringLiteral("Hold %@"), voiceKey);
        state.readHint = L(QStringLiteral("Double-tap %@"), voiceKey);
    }
    state.dictationEnabled = prefs_.dictationEnabled;
    // Only the first obstacle is named, the widest one first. Missing accessibility stops reading
    // as well as dictation and so sets both notes; the later cases leave `readNote` alone. With
    // access granted, no microphone and dictation turned off, the note is "Needs Microphone", and
    // the setting is mentioned only once an input is there.
    if (!trusted) {
        state.dictateNote = state.readNote = L(QStringLiteral("Needs the accessibility bus"));
    } else if (micAttention) {
        state.dictateNote = L(QStringLiteral("Needs Microphone"));
    } else if (!prefs_.dictationEnabled) {
        state.dictateNote = L(QStringLiteral("Turned off in Settings"));
    } else if (!WhisperModel::isInstalled()) {
        // A download without a known fraction gets the wording without a number; 0.5 gives
        // "Downloading 50%".
        const auto fraction = WhisperModel::downloadFraction();
        state.dictateNote =
            fraction ? L(QStringLiteral("Downloading %d%%"), int(*fraction * 100)) : L(QStringLiteral("Downloading…"));
    }
    state.recents = HistoryStore::readings().items();
    state.dictations = HistoryStore::dictations().items();
    state.updateTitle = Updater::shared().indicator().homeTitle();
    return state;
}

// Safe to call before the panel exists: the clipboard check and the welcome refresh do not depend
// on it. The card is given a whole new state each time, so callers need not say what changed.
void AppDelegate::refreshHome() {
    // A take parked on the clipboard can be pasted by the user once trust is back.
    if (Accessibility::isProcessTrusted() && dictation_->waitingOnClipboard()) {
        dictation_->clearWaitingOnClipboard();
        refreshStatusIcon();
    }
    // The cast gives null when the panel holds no HomeView, and the card is then skipped.
    if (panel_)
        if (auto* home = qobject_cast<HomeView*>(panel_->homeContent())) {
            home->apply(homeState());
            // homeState() carries no speed, so the selected one is passed separately.
            home->select(prefs_.speed);
        }
    refreshWelcome();
}
