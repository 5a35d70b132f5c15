// Launch in its two halves around the terms, the accessibility watch and the
// reactions to the notifications the running application follows.
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <algorithm>
#include <cerrno>

#include "connect-consent/ConsentPrompt.h"
#include "connect-sessions/ConnectPillController.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect-sessions/HotkeyRouter.h"
#include "connect-sessions/pill/ConnectPillWindow.h"
#include "connect/BrowserHosts.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectServer.h"
#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "core/StorageNotice.h"
#include "dictation/DictationController.h"
#include "dictation/FieldAccess.h"
#include "dictation/HistoryStore.h"
#include "platform/atspi/Accessibility.h"
#include "platform/x11/EventTapThread.h"
#include "platform/x11/WindowActivation.h"
#include "reading/Hotkey.h"
#include "reading/Reader.h"
#include "reading/ShortcutVerdict.h"
#include "reading/VoicePlanning.h"
#include "shell/AccessibilityHelper.h"
#include "shell/HaloWindow.h"
#include "shell/IssueReportWindow.h"
#include "shell/MenuBarCheck.h"
#include "shell/NoticeBox.h"
#include "shell/NoticeBubble.h"
#include "shell/ReviewAsk.h"
#include "shell/StatusMenu.h"
#include "shell/Terms.h"
#include "shell/TermsWindow.h"
#include "shell/Updater.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/Supervisor.h"
#include "synthesis/VoiceCatalog.h"
#include "widgets/WindowPlacement.h"
#include "windows/settings/SettingsWindow.h"
#include "windows/welcome/WelcomeWindow.h"

// The constructor is private, so std::make_shared cannot reach it. A shared_ptr has to own the
// object before launch: shared_from_this throws without an owner, and closures made by weakly
// would find nothing to lock.
std::shared_ptr<AppDelegate> AppDelegate::make(const LaunchInput& input, const QStringList& arguments) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(input, arguments));
}

// No owner exists yet while this runs, so nothing here may call weakly or shared_from_this; wiring
// waits for applicationDidFinishLaunching. The prefetch pause starts at the epoch, a moment
// already past, so it holds nothing back.
AppDelegate::AppDelegate(const LaunchInput& input, const QStringList& arguments)
    : arguments_(arguments),
      hotkey_(std::make_unique<Hotkey>()),
      dictation_(std::make_unique<DictationController>(HistoryStore::dictations(), Supervisor::shared().whisper())),
      prefs_(PrefsStore::load()),
      initialText_(input.text),
      kokoroVoicePrefetchPausedUntil_(QDateTime::fromMSecsSinceEpoch(0)) {
    // Written to the settings file by the save of continueLaunching.
    voiceBeforeLaunch_ = prefs_.voice;
    // Overrides only the copy in memory. The saved voice was noted one step earlier, because after
    // this assignment prefs_ no longer knows it.
    if (input.voice) prefs_.voice = *input.voice;
    launchVoice_ = input.voice;
    if (input.speed) prefs_.speed = *input.speed;
}

// Defaulted here and not in the header, where the types held by the unique_ptr members are only
// forward declared; destroying them needs the full definitions included above.
AppDelegate::~AppDelegate() = default;

// The first half of the launch, run once from the main queue. Connect is wired and started before
// the terms are looked at, so it can answer while the terms window is open; isLaunched() stays
// false for its router until continueLaunching.
void AppDelegate::applicationDidFinishLaunching() {
    // Dictation reads and edits other programs' fields over the accessibility bus.
    FieldAccess::system() = FieldAccess::accessibility();
    // Comes before any window or notice is made, as their texts are built in the language in use
    // at that moment.
    L10n::use(prefs_.displayLanguage());
    // A settings, history or Connect file that could not be read or written.
    StorageNotice::setPresenter([](const StorageNotice::Texts& texts) { NoticeBox::storage(texts); });
    VoicePlanning::oneVoiceForMixes.store(prefs_.oneVoiceForMixes);
    if (prefs_.languagesConfirmed) L10n::rememberForSystem(prefs_.displayLanguage());
    ReviewAsk::shared().noteLaunch(QDateTime::currentDateTimeUtc());
    // A Connect read the user sought to the end of counts towards the review prompt.
    ConnectSessionController::noteReviewSuccess = [] { ReviewAsk::shared().noteSuccess(); };

    // Connect, all links weak.
    const auto& router = ConnectRouter::shared();
    const auto& server = ConnectServer::shared();
    const auto& hotkeyRouter = HotkeyRouter::shared();
    // The router, its host and the consent prompt are all in place before startConnect, so that a
    // client connecting at once finds somewhere for its request to go.
    router->host = std::static_pointer_cast<ConnectReadingHost>(shared_from_this());
    router->hotkey = hotkeyRouter;
    hotkeyRouter->sessions = router;
    server->sink = router;
    server->hotkey = hotkeyRouter;
    server->consentUI = ConsentPrompt::shared();
    ConnectPillController::shared()->makeDisplay = [] { return std::make_shared<ConnectPillWindow>(); };
    ConnectPillController::shared()->attach(router);
    startConnect();
    BrowserHosts::refreshInstalled();
    startEarlyModelFetch();

    startDriver();
    // With terms to accept, the launch pauses here and termsAgreed picks it up; otherwise the
    // second half follows in the same turn.
    if (Terms::needsAcceptance(prefs_)) showTerms();
    else continueLaunching();
}

// Success returns from inside the try; either kind of failure falls through to the timer at the
// end, which calls this again with `retrying` set. The wait is the same 2 seconds each time and
// the number of tries has no limit, so only the first failure is logged, and a late success once.
void AppDelegate::startConnect(bool retrying) {
    try {
        ConnectServer::shared()->start();
        if (retrying) Log::connect(QStringLiteral("server started on a later try"));
        return;
    } catch (const ConnectPathError& error) {
        if (!retrying) Log::connect(QStringLiteral("server did not start: ") + error.description());
        // A full disk, a read-only one, a spent quota or an I/O error is something the user can
        // act on, so it is also reported to them; other path errors stay in the log. Unlike the
        // log line, this is reached on retries too.
        if (error.code == ENOSPC || error.code == EROFS || error.code == EDQUOT || error.code == EIO)
            StorageNotice::report(StorageNotice::Kind::cannotSave, error.description());
    } catch (const std::exception& error) {
        if (!retrying) Log::connect(QStringLiteral("server did not start: ") + QString::fromUtf8(error.what()));
    }
    // One failed write must not keep Connect off for the whole session; a
    // try is one folder and one socket, cheap to repeat.
    (void)MainQueue::after(kConnectRetrySeconds, weakly([](AppDelegate& self) { self.startConnect(true); }));
}

// Returns at once and leaves the event loop running with launched_ still false. Until onAgree
// fires there is no panel or status menu, which is why applicationDidBecomeActive checks launched_
// first.
void AppDelegate::showTerms() {
    terms_ = std::make_unique<TermsWindow>();
    // Quitting from the terms window ends the application the orderly way.
    TermsWindow::terminate = [] { QCoreApplication::exit(0); };
    terms_->onAgree = weakly([](AppDelegate& self) { self.termsAgreed(); });
    WindowPlacement::centreOnPointerScreen(terms_.get());
    WindowActivation::showAndActivate(terms_.get());
    // A notice from before (a damaged settings file) stays in front of the terms.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("storageNotice") && w->isVisible()) {
            w->raise();
            w->activateWindow();
        }
}

void AppDelegate::termsAgreed() {
    // When no terms version can be had, an empty string is stored in its place.
    prefs_.acceptedTermsVersion = Terms::version().value_or(QString());
    prefs_.acceptedTermsAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // Saved before the launch goes on, so that the agreement is on disk even if a later step
    // fails. The whole copy is written, a voice or speed given at launch included.
    PrefsStore::save(prefs_);
    // The window is still inside its own click handler: release it later.
    if (terms_) terms_.release()->deleteLater();
    continueLaunching();
}

void AppDelegate::continueLaunching() {
    // Keeps the second half from running twice, which would add every observer again and replace
    // the windows.
    if (launched_) return;
    launched_ = true;

    // The updater asks this whenever it needs to know if the user is busy. A reading counts from
    // the moment the reader is underway, before any sound; reader_ is tested because it may not
    // exist yet. With the delegate gone, the default activity is returned.
    Updater::shared().activity = [weak = weak_from_this()] {
        Updater::Activity activity;
        if (auto self = weak.lock()) {
            activity.dictating = self->isDictating_;
            activity.settling = self->isProcessing_;
            activity.reading = self->isSpeaking_ || (self->reader_ && self->reader_->isUnderway());
        }
        return activity;
    };
    Updater::shared().start();
    if (hasSwitch(QStringLiteral("--update-check")))
        MainQueue::after(2.0, [] { Updater::shared().checkForUpdatesInBackground(); });
    if (hasSwitch(QStringLiteral("--update-probe")))
        MainQueue::after(2.0, [] { Updater::shared().checkForUpdatesQuietly(); });
    reconcileAfterVersionChange();

    auto& center = NotificationCenter::shared();
    observers_.push_back(
        center.addObserver(VoiceCatalog::voiceCatalogChanged(),
                           weakly([](AppDelegate& self, const Notification&) { self.voiceCatalogChanged(); })));
    // Called after the observer is added, so that a change announced by this refresh is heard.
    VoiceCatalog::shared().refresh();
    takeLaunchVoice();
    observers_.push_back(center.addObserver(
        QString::fromLatin1(L10n::appLanguageChanged), weakly([](AppDelegate& self, const Notification&) {
            // Put off to a later turn because the handler replaces the settings window and perhaps
            // the panel, and the language may have been changed from inside one of them. Both
            // closures are weak, as the delegate can go between the two turns.
            MainQueue::async(self.weakly([](AppDelegate& s) { s.interfaceLanguageChanged(); }));
        })));

    // Has to precede everything below that uses panel_ without a test, from the opacity to
    // firstWindow.
    buildPanel();
    Supervisor::shared().onStatus =
        weakly([](AppDelegate& self, const std::optional<QString>& status) { self.engineStatus(status); });
    makeSettings();

    panel_->setWindowOpacity(prefs_.panelOpacity);
    panel_->setReadingHighlight(ReadingHighlight::resolve(prefs_.highlightColor));
    applySavedPanelFrame();
    PrefsStore::save(prefs_);
    applyAppearance(prefs_.appearance);
    buildStatusItem();
    observers_.push_back(
        center.addObserver(Updater::updateIndicatorChanged, weakly([](AppDelegate& self, const Notification&) {
                               if (self.statusMenu_)
                                   self.statusMenu_->applyUpdateIndicator(Updater::shared().indicator().menuTitle());
                               self.refreshStatusIcon();
                               // Home carries the update row too.
                               if (!self.panel_) return;
                               self.refreshHome();
                               // Fitted once the card's new rows have been shown (the
                               // layout shows widgets added to it on the next turn).
                               MainQueue::async(self.weakly([](AppDelegate& s) {
                                   // A turn has passed since the check above: the panel may have
                                   // been replaced, hidden or switched to reading, and only a
                                   // visible home card is to be resized.
                                   if (!s.panel_ || !s.panel_->isVisible()) return;
                                   if (s.panel_->mode() == OverlayPanel::Mode::home) s.panel_->sizeHomeToFit();
                               }));
                           })));

    // Settled before the grab, so the combination grabbed is the one kept.
    adoptFreeDefaultReadShortcut();
    hotkey_->setCombo(prefs_.readShortcut);
    hotkey_->onFire = weakly([](AppDelegate& self) { self.hotkeyPressed(); });
    if (!hotkey_->install()) {
        Log::write(QStringLiteral("hotkey: read shortcut unavailable while the accessibility bus is off"));
        warnUntilTrusted(TrustWarning::shortcutUnavailable);
    }
    observers_.push_back(center.addObserver(
        ::eventTapsDropped(), weakly([](AppDelegate& self, const Notification&) { self.eventTapsDropped(); })));

    installDictationHooks();
    dictation_->gestureLogging = hasSwitch(QStringLiteral("--gesture-log"));
    // With dictation switched off, arm() is not tried and no warning is given. trustWarning_ holds
    // a single value, so when the read shortcut failed as well, the dictation warning replaces
    // that one.
    if (prefs_.dictationEnabled && !dictation_->arm()) {
        Log::write(QStringLiteral("accessibility: dictation unavailable while the accessibility bus is off"));
        warnUntilTrusted(TrustWarning::dictationUnavailable);
    }
    watchForAccessibility();

    firstWindow();
    startFirstRunSetupIfNeeded();
    startEngineAtLaunch();
    checkMenuBarIcon();
    // Links the desktop started the application with (the scheme handler's %u).
    QStringList links;
    // mid(1) passes over the program name. Switches are left out by the prefix: `quorline:a --home
    // quorline:b` gives two links, in that order.
    for (const QString& a : arguments_.mid(1))
        if (a.startsWith(QLatin1String("quorline:"))) links << a;
    if (!links.isEmpty()) openURLs(links);
}

// Only the reading mode's frame is restored here; without a saved one the panel keeps the frame it
// was built with.
void AppDelegate::applySavedPanelFrame() {
    if (const auto frame = savedFrame(OverlayPanel::Mode::reading)) panel_->setFrame(*frame);
}

void AppDelegate::watchForAccessibility() {
    // Dropping the old timer first means there is at most one poll, although eventTapsDropped can
    // call this again and again. With the bus already on, none is started.
    trustPoll_.reset();
    if (Accessibility::isProcessTrusted()) return;
    trustPoll_ = std::make_unique<QTimer>();
    trustPoll_->setInterval(1500);
    QObject::connect(trustPoll_.get(), &QTimer::timeout, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !Accessibility::isProcessTrusted()) return;
        // The timer is running this very slot: release it on the next turn.
        if (self->trustPoll_) self->trustPoll_.release()->deleteLater();
        // trustPoll_ is already empty at this point, so trustGranted runs once for each watch.
        Log::write(QStringLiteral("accessibility: the bus came on while running — arming dictation"));
        self->trustGranted();
    });
    trustPoll_->start();
}

// The warning stays until trustGranted, applicationDidBecomeActive or eventTapsDropped finds the
// bus on and sets it back to none.
void AppDelegate::warnUntilTrusted(TrustWarning warning) {
    trustWarning_ = warning;
    refreshStatusIcon();
}

// Makes up for what failed while the bus was off: dictation is armed if it is enabled, and the
// read shortcut is installed again with the combination it already has.
void AppDelegate::trustGranted() {
    trustWarning_ = TrustWarning::none;
    refreshStatusIcon();
    if (prefs_.dictationEnabled) dictation_->arm();
    hotkey_->install();
    refreshHome();
}

void AppDelegate::applicationDidBecomeActive() {
    if (!launched_) return;
    if (Accessibility::isProcessTrusted()) {
        // Coming to the front can notice trust before the next 1.5-second tick, so the poll is no
        // longer needed. Unlike in the poll's own slot, the timer can be destroyed directly here.
        trustPoll_.reset();
        trustWarning_ = TrustWarning::none;
        // The application becomes active often, so dictation that is already armed is left alone.
        if (prefs_.dictationEnabled && !dictation_->isArmed()) dictation_->arm();
        hotkey_->install();
        // The tray's warning and tooltip go with the warning itself.
        refreshStatusIcon();
    }
    refreshHome();
}

// Dropped taps do not always mean lost trust. With the bus still on, both are set up again at
// once, without asking isArmed(); otherwise the user is warned and the poll waits for the bus to
// return.
void AppDelegate::eventTapsDropped() {
    if (Accessibility::isProcessTrusted()) {
        trustWarning_ = TrustWarning::none;
        if (prefs_.dictationEnabled) dictation_->arm();
        hotkey_->install();
        refreshStatusIcon();
    } else {
        Log::write(QStringLiteral("accessibility: shortcuts paused while the accessibility bus is off"));
        warnUntilTrusted(TrustWarning::shortcutsPaused);
        watchForAccessibility();
    }
    refreshHome();
}

void AppDelegate::interfaceLanguageChanged() {
    if (statusMenu_) statusMenu_->build();
    IssueReportWindow::relocalize();
    // The window is built in the interface language: make it again.
    const bool settingsShown = settings_ && settings_->isVisible();
    // Read before makeSettings replaces the window, so that the new one can open at the same pane;
    // General stands in when none is recorded.
    const QString tab = settings_ ? settings_->currentTabID.value_or(QStringLiteral("General")) : QString();
    makeSettings();
    if (settingsShown) {
        showSettings();
        settings_->select(tab);
    }
    // A panel showing a reading is not replaced under the user; it is only marked as needing the
    // new language. A hidden panel, or one in home mode, is rebuilt now.
    if (panel_ && panel_->isVisible() && panel_->mode() == OverlayPanel::Mode::reading) panelNeedsRelocalize_ = true;
    else rebuildPanel();
    // These follow the rebuilding so that they act on the new window and panel and not on the ones
    // just replaced.
    VoiceCatalog::shared().refresh();
    syncVoicePickers();
    refreshHome();
}

// Picks what the user sees first; the first case that fits wins and returns. A launch with both a
// text and `--home`, for example, reads the text and never reaches showHome. Only Settings can
// appear together with a reading.
void AppDelegate::firstWindow() {
    if (hasSwitch(QStringLiteral("--ax-helper-demo"))) AccessibilityHelper::shared().show(true);
    const bool settingsAsked = hasSwitch(QStringLiteral("--settings"));
    // Shown even when a launch text is read below.
    if (settingsAsked) showAskedSettings(arguments_);
    if (initialText_ && !initialText_->isEmpty()) {
        read(*initialText_);
        return;
    }
    if (hasSwitch(QStringLiteral("--busy-demo"))) {
        read(QStringLiteral("The rent is due on Friday and I have not paid it yet."));
        panel_->setBusy(L(QStringLiteral("Warming up the voice…")));
        return;
    }
    // Settings is already open, so neither home nor onboarding is put on top of it, even on a
    // first run.
    if (settingsAsked) return;
    if (hasSwitch(QStringLiteral("--home"))) {
        showHome();
        if (hasSwitch(QStringLiteral("--review-ask")) && !kIsReleaseVariant()) {
            // A look at the prompt only: its answer is not recorded.
            MainQueue::after(1.0, [self = shared_from_this()] {
                if (!self->panel_) return;
                auto alert = ReviewAsk::makeAlert(self->panel_.get());
                alert->exec();
            });
        }
        if (hasSwitch(QStringLiteral("--then-read"))) {
            MainQueue::after(3.0, [self = shared_from_this()] {
                self->read(
                    QStringLiteral("Release checklist. Verify the engine builds from scratch, sign the bundle, "
                                   "and staple the notarisation ticket."));
            });
        }
        return;
    }
    // A first run opens onboarding, unless a bridge started the application for a client.
    if (!prefs_.onboardingDone && !hasSwitch(QStringLiteral("--connect"))) {
        // Marks the welcome as seen, not as done: the test above looks at onboardingDone, so
        // onboarding left unfinished opens again at the next such launch.
        prefs_.hasSeenWelcome = true;
        PrefsStore::save(prefs_);
        showWelcome();
        if (hasSwitch(QStringLiteral("--welcome-sim-read"))) {
            MainQueue::after(2.0, [self = shared_from_this()] {
                // The welcome window may have been closed during the two seconds, and its sample
                // text with it.
                if (self->welcome_) self->read(self->welcome_->sampleText());
            });
        }
        return;
    }
    if (justUpdated_) {
        showHome();
        return;
    }
    // An ordinary start asks for no window: the panel is only put in home mode, ready for when it
    // is wanted.
    panel_->setMode(OverlayPanel::Mode::home, false);
}

void AppDelegate::showAskedSettings(const QStringList& arguments) {
    showSettings();
    // The word after the switch names the pane. `--settings General` selects General; `--settings
    // --home`, or `--settings` as the last word, leaves the window at the pane it opens with.
    const int at = int(arguments.indexOf(QStringLiteral("--settings")));
    if (at >= 0 && at + 1 < arguments.size() && !arguments[at + 1].startsWith(QLatin1String("--")))
        settings_->select(arguments[at + 1]);
}

void AppDelegate::adoptFreeDefaultReadShortcut() {
    // Only before onboarding is done, and never over a shortcut the user chose.
    if (prefs_.onboardingDone || !(prefs_.readShortcut == KeyCombo::defaultRead())) return;
    const KeyCombo free = ShortcutDefaults::freeDefaultRead();
    if (free == prefs_.readShortcut) return;
    // Composed before the new combination is stored, since it names both: the taken one first,
    // then the one used instead.
    shortcutNote_ = L(QStringLiteral("%1$@ is taken by a desktop shortcut, so reading is %2$@ here."),
                      prefs_.readShortcut.displayLabel(), free.displayLabel());
    prefs_.readShortcut = free;
    PrefsStore::save(prefs_);
}
