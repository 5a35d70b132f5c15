#pragma once
// The Connections page of Settings: the Connect switches, one row per known
// client application and one per other application holding a grant, each
// offering the one action that fits (Connect, Set up, Get, Revoke), and the
// two-step setup page of clients that need a plug-in or an extension first.
// The pane keeps no state of its own: it shows the Connect store and the
// system and writes every change back to the store or the services it calls.
// Every service is a replaceable function member (the self-checks replace
// them). Main thread only.
//
// Written in ConnectionsPane.cpp (the page and its rows) and
// ConnectionsServices.cpp (the production services on this desktop).
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "connect-sessions/ConnectWakeQuery.h"
#include "connect/ConnectCatalog.h"
#include "connect/ConnectStore.h"
#include "connect/ConnectionState.h"
#include "core/Prefs.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;
class SettingsSwitch;
class WrappingLabel;

class ConnectionsPane : public QObject {
    Q_OBJECT
public:
    class Row;
    class PluginSetupPage;

    static constexpr int rowWidth = 500;
    // True unless the identity is "unverified:…".
    static bool isVerified(const QString& identity);
    // "Used just now" under a minute (a future date too), else "Used " and
    // the relative time in the interface language.
    static QString used(const QDateTime& date, const QDateTime& now);
    // The application's own Safari extension: none on this platform.
    static const QString& safariExtensionId();
    static bool safariExtensionEmbedded();

    explicit ConnectionsPane(std::vector<ConnectCatalogEntry> entries = ConnectCatalogEntry::all());
    ~ConnectionsPane() override;

    // --- Services (production defaults set by the constructor) ---
    std::function<std::shared_ptr<ConnectStore>()> store;
    // Where an application is installed: its bundle folder or its desktop
    // entry; none when it is not here.
    std::function<std::optional<QString>(const QString& bundleId)> appURL;
    std::function<bool(const QString& url)> declaresConnect;
    std::function<std::shared_ptr<ConnectWakeQuery>()> router;
    std::function<void(const ConnectCatalogEntry&)> preapprove;
    // Whether a pre-approved client signed by the entry's team connects
    // without a consent prompt. Not here: every client is unverified.
    std::function<bool()> preapprovalSkipsConsent;
    std::function<void(const QString& url)> openURL;
    std::function<void(const QString& url)> launch;
    std::function<bool(const ConnectCatalogEntry&)> extensionAvailable;
    std::function<bool(const QString& entryId)> installBrowserHost;
    std::function<void(const QString& entryId)> removeBrowserHost;
    std::function<void()> showSafariSettings;
    std::function<void(std::function<void(std::optional<bool>)>)> safariExtensionEnabled;
    std::function<QDateTime()> now;
    // Read here: separateShortcuts, readShortcut, voiceKey.
    Prefs prefs;

    // --- What the last reload found ---
    const std::vector<ConnectCatalogEntry> entries;
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<std::unique_ptr<Row>> otherRows;
    std::map<QString, ConnectionState> states;
    std::vector<QString> listedIDs;
    std::vector<AllowedApp> others;
    std::set<QString> connecting;
    std::map<QString, QString> hints;

    SettingsSwitch* enabledCheck = nullptr;
    SettingsSwitch* routeCheck = nullptr;
    QRadioButton* preferSelection = nullptr;
    QRadioButton* preferDocument = nullptr;
    SettingsSwitch* controlsCheck = nullptr;
    WrappingLabel* disabledNote = nullptr;
    // Shown while a revocation or a switch-off could not be saved yet.
    WrappingLabel* unsavedNote = nullptr;
    QWidget* appsList = nullptr;
    std::unique_ptr<PluginSetupPage> setupPage;

    // The host's hooks.
    std::function<void(PluginSetupPage&)> onSetup;
    std::function<void()> onFinishSetup;

    bool loading = false;

    // Built on first use, then kept; the host reparents it into its page.
    QWidget* view();
    void reload();
    // Deep link: the setup page of that entry when it has one and is not
    // connected; otherwise the list stays.
    void show(const QString& entryID);
    void connect(const ConnectCatalogEntry& entry);
    QString finishHint(const ConnectCatalogEntry& entry) const;
    void wakeEnded(const ConnectCatalogEntry& entry, ConnectWakeResult::End end);
    // The list's items in order: row insets and the separators between them.
    std::vector<QWidget*> arrangedViews() const;

    // Layout pieces the setup page shares.
    static QWidget* inset(QWidget* view, int vertical);
    static QWidget* column(const std::vector<QWidget*>& views, int spacing);
    static QWidget* section(const QString& title, QWidget* body);

private:
    friend class Row;
    friend class PluginSetupPage;

    // The production services: the desktop's applications, the Connect
    // server, the hotkey router, the browser host manifests.
    void installDefaultServices();
    QWidget* build();
    void act(Row& row);
    void openSetup(const ConnectCatalogEntry& entry);
    void edited(QAbstractButton* sender);
    void fill(const std::vector<QWidget*>& views);
    void revokeAll(const std::vector<QString>& grantIds);
    void hook(const std::shared_ptr<ConnectStore>& current);
    QWidget* switchRow(SettingsSwitch* control);

    QPointer<QWidget> view_;
    QVBoxLayout* listLayout_ = nullptr;
    std::weak_ptr<ConnectStore> hookedStore_;
    ConnectStore::Observation observation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ConnectionsPane::Row : public QObject {
    Q_OBJECT
public:
    static constexpr int iconSize = 28;
    static constexpr int gap = 12;
    // The widest compact action title in the current language, at least 56.
    static int buttonWidth();
    // The width the hint may take.
    static int textWidth() { return rowWidth - iconSize - buttonWidth() - 2 * gap; }

    Row(const std::optional<ConnectCatalogEntry>& entry, ConnectionsPane* owner);
    ~Row() override;

    void show(const ConnectCatalogEntry& entry, const ConnectionState& state, const std::optional<QString>& appURL,
              bool connecting, const std::optional<QString>& hint, bool enabled, const QDateTime& now);
    void show(const AllowedApp& other, const std::optional<QString>& appURL, const QDateTime& now);

    std::optional<ConnectCatalogEntry> entry;
    std::optional<AllowedApp> other;
    QLabel* icon = nullptr;
    double iconAlpha = 1.0;  // 0.5 for a coming-soon row
    QLabel* name = nullptr;
    QLabel* verification = nullptr;
    WrappingLabel* hint = nullptr;
    QToolButton* helpButton = nullptr;
    QLabel* status = nullptr;
    QLabel* statusIcon = nullptr;
    QPushButton* button = nullptr;
    QPointer<QWidget> view;
    QPointer<ConnectionsPane> owner;

    // "App", "Plugin" or "Extension" · category · developer [· Verified].
    static QString metadata(const ConnectCatalogEntry& entry, std::optional<bool> verified);

private:
    void setHint(const std::optional<QString>& text);
    void setButton(const std::optional<QString>& title, bool enabled, const QString& appName);
    void setIcon(const std::optional<QString>& appURL, const QString& fallbackSymbol, const QString& appName);
    void toggleHint();
    void buttonClicked();
};
