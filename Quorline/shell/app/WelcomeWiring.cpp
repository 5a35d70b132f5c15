// Onboarding: the window opened on a first run, the state composed for it
// from the live settings, the engine and the permissions, its decisions
// folded back into the settings, and the reading language a first run adds
// for a system that does not speak English.
#include <QLocale>
#include <QPointer>
#include <cmath>

#include "core/L10n.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "dictation/HearableLanguages.h"
#include "platform/atspi/Accessibility.h"
#include "platform/audio/MicrophoneAccess.h"
#include "platform/x11/WindowActivation.h"
#include "recognition/WhisperModel.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"
#include "widgets/WindowPlacement.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

// The first of the user's preferred languages; the C and POSIX locales
// name none, which counts as English.
QString systemPreferredLanguage() {
    const QStringList preferred = QLocale::system().uiLanguages();
    const QString first = preferred.isEmpty() ? QString() : preferred.first();
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX")) return QStringLiteral("en");
    return first;
}

}  // namespace

QString AppDelegate::remainingInWords(int seconds) {
    if (seconds <= 49) return L(QStringLiteral("under a minute left"));
    const long minutes = std::lround(double(seconds) / 60.0);
    return minutes > 1 ? L(QStringLiteral("about %d minutes left"), int(minutes))
                       : L(QStringLiteral("about a minute left"));
}

// Returns the list unchanged unless it holds exactly one language, an English one, and the
// preferred language is another. With a single "en" entry and "de-DE", the prefix is "de",
// routeFor is asked for the full "de-DE", and the route it finds goes after English. If it finds
// none, the list stays as it was.
std::vector<LanguagePref> AppDelegate::firstRunLanguages(
    const std::vector<LanguagePref>& languages, const QString& preferred,
    const std::function<std::optional<LanguagePref>(const QString&)>& routeFor) {
    if (languages.size() != 1 || !languages.front().code.startsWith(QLatin1String("en"))) return languages;
    const QString prefix = preferred.left(2).toLower();
    if (prefix.isEmpty() || prefix == QLatin1String("en")) return languages;
    const auto route = routeFor(preferred);
    if (!route) return languages;
    std::vector<LanguagePref> seeded = languages;
    seeded.push_back(*route);
    return seeded;
}

// Composed anew at each call. The window gets a copy of the facts, so a change shows only after
// refreshWelcome() or showWelcome() applies a new state.
WelcomeState AppDelegate::welcomeState() const {
    const Supervisor& supervisor = Supervisor::shared();
    // The switch can only add grants: it is or-ed with the real answers below and never hides a
    // permission that was given.
    const bool simulatedGrants = hasSwitch(QStringLiteral("--welcome-sim-granted"));
    WelcomeState state;
    state.installed = supervisor.isInstalled();
    state.voiceReady = TTSClient::isVoiceReady();
    state.startedEarly = prefs_.startedEarly;
    state.dictationReady = WhisperModel::isInstalled();
    state.dictationFraction = WhisperModel::downloadFraction();
    // Without progress to report, the install fields keep their defaults. The estimate in words
    // and the one in seconds are set together or not at all.
    if (const auto progress = supervisor.installProgress()) {
        state.installLabel = progress->label;
        state.installFraction = progress->fraction;
        if (progress->etaSeconds) {
            state.installETA = remainingInWords(*progress->etaSeconds);
            state.installETASeconds = double(*progress->etaSeconds);
        }
    }
    state.statusLine = supervisor.statusLine();
    state.axGranted = Accessibility::isProcessTrusted() || simulatedGrants;
    state.micGranted = MicrophoneAccess::status() == MicrophoneAccess::Status::Authorized || simulatedGrants;
    state.triedRead = prefs_.triedRead;
    state.triedDictation = prefs_.triedDictation;
    state.readerOpen = panel_ && panel_->isVisible() && panel_->mode() == OverlayPanel::Mode::reading;
    state.dictating = isDictating_;
    state.readShortcut = prefs_.readShortcut;
    state.voiceKey = prefs_.voiceKey;
    state.shortcutNote = shortcutNote_;
    state.languages = prefs_.languages;
    state.languagesConfirmed = prefs_.languagesConfirmed;
    state.dictationLanguagesNotice =
        HearableLanguages::notice(prefs_.dictationLanguages(), Supervisor::shared().whisper().decodableLanguages());
    return state;
}

void AppDelegate::refreshWelcome() {
    if (welcome_) welcome_->apply(welcomeState());
}

// Called at each showWelcome(), but does nothing once the languages are confirmed or onboarding is
// done. A list that already holds two languages comes back unchanged from firstRunLanguages(), so
// a repeated call adds no second entry.
void AppDelegate::seedFirstRunLanguage() {
    if (prefs_.languagesConfirmed || prefs_.onboardingDone) return;
    const QString preferred = systemPreferredLanguage();
    const std::vector<LanguagePref> seeded =
        firstRunLanguages(prefs_.languages, preferred, [](const QString& code) -> std::optional<LanguagePref> {
            const auto route = PrefsStore::macVoice(code);
            if (!route) return std::nullopt;
            return LanguagePref{route->code, route->provider, route->voice};
        });
    // Past this point the list differs, which means one entry was appended: that is why
    // seeded.back() below is the added language.
    if (seeded == prefs_.languages) return;
    Prefs next = prefs_;
    next.declare(seeded);
    next.naturalVoicesAdopted = false;
    Log::write(QStringLiteral("onboarding: added the reading language ") + seeded.back().code +
               QStringLiteral(" for the system language ") + preferred);
    apply(next, true);
}

// Seeding comes first, so the state applied below already holds the added language. A window that
// is still there is reused with its handlers, which are wired only when it is made.
void AppDelegate::showWelcome() {
    seedFirstRunLanguage();
    if (!welcome_) {
        welcome_ = std::make_unique<WelcomeWindow>();
        wireWelcome(*welcome_);
    }
    welcome_->apply(welcomeState());
    WindowPlacement::centreOnFirstShow(welcome_.get());
    WindowActivation::showAndActivate(welcome_.get());
}

void AppDelegate::closeWelcome() {
    if (!welcome_) return;
    // Often called from inside one of the window's own handlers.
    WelcomeWindow* window = welcome_.release();
    // welcome_ is already empty here, so the cleanup that onClose queues finds no window of its
    // own and leaves the deletion to deleteLater(). That waits for the event loop, which lets a
    // calling handler return before its window is gone.
    window->close();
    window->deleteLater();
}

void AppDelegate::wireWelcome(WelcomeWindow& window) {
    window.onGrant = weakly([](AppDelegate& self, HomeView::Permission permission) { self.grant(permission); });
    // This choice is written straight into prefs_ and saved without apply(), so the window is
    // refreshed explicitly.
    window.onStartEarly = weakly([](AppDelegate& self) {
        self.prefs_.startedEarly = true;
        PrefsStore::save(self.prefs_);
        self.refreshWelcome();
    });
    window.onRebindVoiceKey = weakly([](AppDelegate& self, const KeyCombo& combo) {
        Prefs next = self.prefs_;
        next.voiceKey = combo;
        self.apply(next, true);
        self.refreshHome();
    });
    window.onRebindRead = weakly([](AppDelegate& self, const KeyCombo& combo) {
        Prefs next = self.prefs_;
        next.readShortcut = combo;
        self.apply(next, true);
        self.refreshHome();
    });
    window.onLanguagesChange = weakly([](AppDelegate& self, const std::vector<LanguagePref>& list) {
        Prefs next = self.prefs_;
        next.declare(list);
        // The flag is cleared here only while the catalog has no engine voices yet.
        if (!VoiceCatalog::shared().hasEngineVoices()) next.naturalVoicesAdopted = false;
        self.apply(next, true);
        self.refreshHome();
    });
    window.onLanguagesConfirmed = weakly([](AppDelegate& self) {
        Prefs next = self.prefs_;
        next.languagesConfirmed = true;
        self.apply(next, true);
    });
    // closeWelcome() empties welcome_, so the cleanup in onClose returns early and never reaches
    // its own tray check; the one at the end here takes its place.
    window.onDone = weakly([](AppDelegate& self) {
        self.prefs_.onboardingDone = true;
        PrefsStore::save(self.prefs_);
        self.closeWelcome();
        if (self.panel_) {
            self.panel_->setMode(OverlayPanel::Mode::home, false);
            self.panel_->showOnActiveSpace(true, false);
        }
        self.refreshHome();
        self.checkMenuBarIcon();
    });
    // A guarded pointer turns null if the window is deleted before the queued call runs, where a
    // plain one would dangle.
    QPointer<WelcomeWindow> closing(&window);
    window.onClose = weakly([closing](AppDelegate& self) {
        // Queued because the window is still inside its own close handling when this is called.
        MainQueue::async(self.weakly([closing](AppDelegate& s) {
            // Only the window that closed may be released: welcome_ may by now be empty, or hold a
            // newer window that must stay.
            if (!closing || s.welcome_.get() != closing.data()) return;
            s.welcome_.release()->deleteLater();
            s.checkMenuBarIcon();
        }));
    });
}
