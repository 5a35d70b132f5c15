#pragma once
// The application delegate: creates, wires and owns the per-user objects of
// the running application (the reading panel, the local reader, the read
// shortcut, the dictation controller, the windows, the one live copy of the
// settings), runs the launch in its two halves around the terms, turns every
// read request into one local reading, serves the Connect router as its
// reading host, looks after the speech engine and tears everything down in
// order at the end. Exactly one exists in the application; main thread only.
// Closures handed to other objects hold it weakly.
#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

#include "connect/ConnectReadingHost.h"
#include "core/Markdown.h"
#include "core/Prefs.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/NotificationCenter.h"
#include "reading/panel/OverlayPanel.h"
#include "shell/StatusMenuModel.h"
#include "shell/app/LaunchInput.h"
#include "windows/home/HomeView.h"

class DictationController;
class Hotkey;
class HaloWindow;
class NoticeBubble;
class MenuBarCheck;
class Reader;
class SettingsWindow;
class StatusMenu;
class TermsWindow;
class WelcomeWindow;
struct WelcomeState;

class AppDelegate final : public ConnectReadingHost, public std::enable_shared_from_this<AppDelegate> {
public:
    // `arguments` is the whole command line (program name first): the
    // launch switches are read from it.
    static std::shared_ptr<AppDelegate> make(const LaunchInput& input, const QStringList& arguments);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Application events (AppLaunch.cpp; reopening and links in Reopen.cpp,
    // the end in Termination.cpp).
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // The user opened the running application again.
    bool applicationShouldHandleReopen();
    // "quorline:" links, in order.
    void openURLs(const QStringList& urls);
    // What a second launch handed over: its text, voice and speed, its links,
    // or else a plain reopen.
    void handleSecondLaunch(const LaunchInput& input, const QStringList& arguments);
    // The line a later launch prints when a value it was given cannot be
    // taken (a voice this machine does not have); empty when all can.
    QString secondLaunchRefusal(const LaunchInput& input) const;

    // Read entry (ReadEntry.cpp).
    void hotkeyPressed();
    void readSelection();
    void readClipboard();
    void read(const QString& text, std::optional<double> deferPanel = std::nullopt);
    void stopReading();
    void voiceKeyRead();
    void cancelVoiceKeyRead();

    // ConnectReadingHost
    bool isLaunched() const override { return launched_; }
    bool panelIsReading() const override;
    void stopPanelReading() override;
    void connectSpeaking(bool speaking) override;
    ReaderPrefs readerPrefs() const override;
    void fallbackRead() override { readSelection(); }
    void saveVoice(const QString& voiceId) override { applyVoice(voiceId); }
    void saveSpeed(double speed) override;

    // Settings changes (PrefsApply.cpp): the one path that saves a changed
    // copy and applies each difference to the running parts; `push` also
    // sends voice, speed and pronunciations to the engine.
    void apply(const Prefs& next, bool push);
    void applyVoice(const QString& id);

    // Home (the panel's home mode).
    void showHome();
    void refreshHome();
    HomeState homeState() const;
    void grant(HomeView::Permission permission);

    // Onboarding (WelcomeWiring.cpp): opened on a first run.
    void showWelcome();
    WelcomeState welcomeState() const;
    // The status menu's Reset Shortcuts.
    void resetShortcuts();

    const Prefs& prefs() const { return prefs_; }
    OverlayPanel* panel() const { return panel_.get(); }
    const std::shared_ptr<Reader>& reader() const { return reader_; }
    bool isSpeaking() const { return isSpeaking_; }

    // Engine upkeep rules, as pure functions of their inputs.
    // The environment version the setup script declares, none without one.
    static std::optional<qint64> wantedEngineEnv(const QString& setupScript);
    static bool engineEnvNeedsRebuild(const std::optional<QString>& setupScript, bool engineReady,
                                      const std::optional<QString>& installedVersion);
    // The process a pid file names, when it is a positive 32-bit number.
    static std::optional<qint32> pidFromFile(const std::optional<QString>& text);
    // Onboarding rules. A first run's reading languages: one English
    // language gains the reading route of a system preferred language that
    // is not English, when this machine has one.
    static std::vector<LanguagePref> firstRunLanguages(
        const std::vector<LanguagePref>& languages, const QString& preferred,
        const std::function<std::optional<LanguagePref>(const QString&)>& routeFor);
    // The remaining install time in words ("about 3 minutes left").
    static QString remainingInWords(int seconds);

private:
    AppDelegate(const LaunchInput& input, const QStringList& arguments);

    // Launch (AppLaunch.cpp).
    void showTerms();
    void termsAgreed();
    void continueLaunching();
    void applySavedPanelFrame();
    void watchForAccessibility();
    void trustGranted();
    // Tells in the status tooltip what waits on trust, until trust comes back.
    void warnUntilTrusted(TrustWarning warning);
    void eventTapsDropped();
    void interfaceLanguageChanged();
    void firstWindow();
    // A read request found no text: a beep and a notice saying so.
    void nothingToRead();
    // Settings at the pane after "--settings" in `arguments`, when one is named.
    void showAskedSettings(const QStringList& arguments);
    void adoptFreeDefaultReadShortcut();
    bool hasSwitch(const QString& name) const { return arguments_.contains(name); }

    // The interface driver's hooks (DriverWiring.cpp).
    void startDriver();
    // Starts Connect; a start that fails (a full or read-only disk, say) is
    // tried again later, with a longer wait each time up to a minute.
    // A start that fails (a full disk, say) is tried again every couple of
    // seconds, so that Connect is back soon after room is.
    static constexpr double kConnectRetrySeconds = 2;
    void startConnect(bool retrying = false);

    // Dictation hooks (DictationHooks.cpp).
    void installDictationHooks();

    // Panel (PanelWiring.cpp).
    void buildPanel();
    void rebuildPanel();
    // Light, dark or the desktop's, for every window.
    void applyAppearance(const QString& name);
    void recordFrame(OverlayPanel::Mode mode, const QRectF& frame);
    std::optional<QRectF> savedFrame(OverlayPanel::Mode mode) const;
    void jumpBy(int delta);
    void syncVoicePickers();

    // Settings window (SettingsWiring.cpp).
    void makeSettings();
    void showSettings();
    // A "quorline://settings/..." link; any other link does nothing.
    void openSettingsLink(const QString& url);

    // Home card (HomeWiring.cpp): a new card for a new panel.
    void wireHome();

    // Onboarding (WelcomeWiring.cpp).
    void seedFirstRunLanguage();
    void wireWelcome(WelcomeWindow& window);
    void refreshWelcome();
    void closeWelcome();

    // Engine upkeep (EngineUpkeep.cpp).
    void reconcileAfterVersionChange();
    static void refreshEngineAfterUpdate();
    void startEarlyModelFetch();
    void startFirstRunSetupIfNeeded();
    void startEngineAtLaunch();
    void prefetchSupertonicIfNeeded();
    void prefetchKokoroVoicesIfNeeded();
    void pullEngineSettings();
    void voiceCatalogChanged();
    void engineStatus(const std::optional<QString>& status);

    // Status item (StatusItemWiring.cpp).
    void buildStatusItem();
    void refreshStatusIcon();
    // The overflow check: the status icon looked at shortly after a start.
    void checkMenuBarIcon();

    // Review offer (StatusItemWiring.cpp).
    void offerReviewIfDue();
    bool reviewAskBusy() const;

    // Halo (DictationHooks.cpp): made on first use.
    void updateHalo();
    void updateHaloSoon();
    HaloWindow& halo();
    void hideHalo();

    // Weakly held self for closures.
    template <typename F>
    auto weakly(F fn) {
        return [weak = weak_from_this(), fn](auto&&... args) {
            if (auto self = weak.lock()) fn(*self, std::forward<decltype(args)>(args)...);
        };
    }

    const QStringList arguments_;
    std::unique_ptr<OverlayPanel> panel_;
    std::shared_ptr<Reader> reader_;
    std::optional<CleanedText> content_;
    std::optional<QString> lastRaw_;
    std::optional<std::pair<QString, QString>> readAs_;  // (raw text, language code)
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<Hotkey> hotkey_;
    std::unique_ptr<DictationController> dictation_;
    std::unique_ptr<TermsWindow> terms_;
    std::unique_ptr<WelcomeWindow> welcome_;
    std::optional<QString> shortcutNote_;
    std::unique_ptr<MenuBarCheck> menuBarCheck_;
    std::unique_ptr<SettingsWindow> settings_;
    // True while an edit of the Settings window is applied (it is not refreshed from it).
    bool settingsEditing_ = false;
    std::unique_ptr<HaloWindow> halo_;
    std::unique_ptr<NoticeBubble> notice_;
    bool launched_ = false;
    Prefs prefs_;
    std::optional<QString> initialText_;
    // A voice given at launch, made its language's voice once the voice list
    // knows it: the voice given is the voice that reads. One the engine's own
    // list lacks is refused then, and the voice from before it comes back.
    std::optional<QString> launchVoice_;
    // The launch's terminal was told that its voice waits for the engine's list.
    bool launchVoiceWaitSaid_ = false;
    QString voiceBeforeLaunch_;
    void takeLaunchVoice();
    std::unique_ptr<QProcess> earlyFetch_;
    bool panelNeedsRelocalize_ = false;
    NotificationCenter::Token historyObserver_;
    std::vector<NotificationCenter::Token> observers_;
    bool justUpdated_ = false;
    std::unique_ptr<QTimer> trustPoll_;
    TrustWarning trustWarning_ = TrustWarning::none;
    bool isDictating_ = false;
    bool isSpeaking_ = false;
    bool isProcessing_ = false;
    bool haloUpdatePending_ = false;
    bool supertonicPrefetchRequested_ = false;
    QSet<QString> kokoroVoicesRequested_;
    bool kokoroVoicePrefetching_ = false;
    QDateTime kokoroVoicePrefetchPausedUntil_;
    std::optional<QDateTime> voiceReadAt_;
    std::optional<WorkItem> pendingPanelShow_;
};
