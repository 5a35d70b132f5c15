#pragma once
// The Settings window: a sidebar of panes on the left, the selected pane on
// the right. It holds no model: its owner pushes the current settings in with
// `refresh` and receives every edit as a whole `Prefs` through `onChange`; the
// window never saves anything itself. Main thread only.
//
// Hooks for the owner (all optional; none set means the action does nothing):
//   onChange(prefs)        the complete edited settings, after every user edit
//                          (never while `refresh` runs); apply and save them.
//   onLoginToggle(on)      the user flipped "Launch at login"; register or
//                          unregister the login item, then call syncLoginState().
//   onReplayHistory(text)  "Read again" on a reading-history row.
// Seams with production defaults (checks and tests replace them):
//   loginItemEnabled       the login item's state (the autostart entry).
//   services               permission and engine facts for the Permissions pane.
//
// Written in SettingsWindow.cpp (the window, sidebar and refresh),
// SettingsLayout.cpp (the pieces panes are built of) and one file per pane:
// GeneralPane.cpp, ReadAloudPane.cpp, LanguagesPane.cpp, DictationPane.cpp,
// VocabularyPane.cpp, HistoryGroup.cpp, PermissionsPane.cpp and
// ConnectionsPage.cpp.
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Prefs.h"
#include "dictation/HistoryStore.h"
#include "platform/audio/MicrophoneAccess.h"
#include "platform/queues/NotificationCenter.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QTableWidget;
class QToolButton;
class QVBoxLayout;
class ConnectionsPane;
class HighlightPicker;
class SegmentedControl;
class LanguageListEditor;
class SettingsSwitch;
class ShortcutRecorder;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow();
    ~SettingsWindow() override;

    // --- The owner's interface ---
    std::function<void(const Prefs&)> onChange;
    std::function<void(bool)> onLoginToggle;
    std::function<void(const QString&)> onReplayHistory;
    std::function<bool()> loginItemEnabled;

    struct Services {
        std::function<bool()> accessibilityTrusted;
        std::function<MicrophoneAccess::Status()> microphone;
        std::function<bool()> readingEngineUp;
        std::function<bool()> dictationModelInstalled;
        std::function<bool()> dictationModelWarm;
        // What the permission rows' buttons do: the shell wires its
        // accessibility guide and the desktop's sound settings. Empty: nothing.
        std::function<void()> openAccessibilitySettings;
        std::function<void()> openMicrophoneSettings;
        // The updater, which the shell owns. Empty: this build cannot update
        // itself, and the General pane says so.
        struct Updates {
            std::function<bool()> isAvailable;
            std::function<bool()> automaticallyChecks;
            std::function<void(bool)> setAutomaticallyChecks;
            // The version waiting to be installed, if any.
            std::function<std::optional<QString>()> waitingVersion;
            std::function<void()> showPendingUpdate;
            std::function<void()> checkQuietly;
            // Where a check's result text goes (one receiver at a time).
            std::function<void(std::function<void(const QString&)>)> onCheckResult;
            // Calls the function whenever the waiting version changes, while
            // the token lives.
            std::function<NotificationCenter::Token(std::function<void()>)> observe;
        };
        Updates updates;
        // Makes the issue report's button of the General pane; empty: none.
        std::function<QPushButton*()> issueReportButton;
    };
    Services services;

    // Pushes a settings value into every control; reports nothing back.
    void refresh(const Prefs& prefs);
    // Rebuilds the settings from the controls and reports them.
    void edited();
    const Prefs& prefs() const { return prefs_; }
    // What the controls showed before the last edit: the edit is what
    // differs between this and the value reported.
    const Prefs& editedFrom() const { return editedFrom_; }

    // Shows the pane with that id (its English name, any case).
    void select(const QString& tab);
    void open(const QString& tab, const std::optional<QString>& connection);
    // "quorline://settings[/<tab>[/<connection>]]": the tab (kept as written,
    // "General" when absent) and the connection id (lower-cased); none for
    // any other link.
    static std::optional<std::pair<QString, std::optional<QString>>> deepLink(const QString& url);
    void showHistory(HistoryKind kind);
    // Ends any field editing (committing it), then hides the window.
    void closeWindow();
    void syncLoginState();

    std::optional<QString> currentTabID;
    std::optional<QString> currentConnectionSetupID;
    // The Connections page's content; its switch sits in the page's header.
    std::unique_ptr<ConnectionsPane> connections;
    std::optional<std::vector<HistoryItem>> sampleHistory, sampleReadHistory;

    // --- Read-only views for the self-checks ---
    struct PopupState {
        bool enabled = false;
        int index = 0;
    };
    PopupState workingPopupState() const;
    std::vector<HistoryItem> dictationItems() const;
    std::optional<QString> readShortcutWarning() const;
    static QString gestureHintText(const Prefs& prefs);
    // The ids of the panes in sidebar order.
    static const QStringList& tabIDs();
    QWidget* paneView(const QString& tab) const;
    QListWidget* sidebarList() const { return sidebar_; }
    // The sidebar's click: the row clicked (-1: the selected one) shows its
    // pane; the separator does nothing.
    void sidebarClicked(int row);
    QTableWidget* vocabularyTable() const { return vocabTable_; }
    const std::vector<VocabEntry>& vocabularyRows() const { return entries_; }
    // The text field of a vocabulary cell (column 0 the word, 1 the spoken form).
    QLineEdit* vocabField(int row, int column) const;

    // --- Page layout (shared by every pane) ---
    static QScrollArea* page(const QString& title, const std::vector<QWidget*>& views, QWidget* accessory = nullptr,
                             QWidget* navigation = nullptr);
    static QWidget* row(const QString& title, QWidget* control, const std::optional<QString>& detail = std::nullopt);
    static QWidget* column(const std::vector<QWidget*>& views, int spacing);
    static QLabel* note(const QString& text);
    // The Dictation pane's note: mixing only where two declared languages
    // can be heard, and the declared ones that cannot be dictated, named once.
    static QString languagesNoteText(const QStringList& declared, const QStringList& decodable);
    // A rounded box of rows with separators, an optional title above it and
    // an optional footer under it. `divider`, when given, receives the
    // separator that stands above `dividerBefore`.
    static QWidget* group(const std::optional<QString>& title, const std::vector<QWidget*>& rows,
                          QWidget* footer = nullptr, QWidget* dividerBefore = nullptr, QWidget** divider = nullptr);
    static QWidget* permissionRow(const QString& title, QLabel* status, QPushButton* button);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Pane {
        QString id, title, symbol;
        QWidget* view = nullptr;
    };

    // Pane builders (one file each).
    QWidget* buildGeneral();
    QWidget* buildLanguages();
    QWidget* buildDictation();
    QWidget* buildReadAloud();
    QWidget* buildConnections();
    void showConnectionSetup(QWidget* setupView, const QString& entryID, const QString& title);
    QWidget* buildVocabulary();
    QWidget* buildPermissions();
    QWidget* historyGroup(HistoryKind kind);
    void buildSidebar();

    void showPane(int paneIndex);
    void display(QWidget* view);
    void applyAppearance();

    // Refresh parts.
    void refreshGeneral();
    void refreshLanguages();
    void refreshDictation();
    void refreshReadAloud();
    void refreshPermissions();
    void refreshVocabulary();
    void refreshUpdateRow();
    void syncReadWarning(const KeyCombo& combo);
    void syncSeparateRow(bool separate);

    // Actions.
    void loginToggled();
    void languagePicked(int index);
    void openAXSettings();
    void openMicSettings();
    void checkNowClicked();
    void updatesToggled();

    // Vocabulary table.
    void reloadVocabulary();
    void cellEdited(int row, int column, const QString& text);
    void addEntry();
    void removeEntry();
    void vocabSelectionChanged();

    // Histories.
    void refreshHistories();
    void fillHistory(HistoryKind kind);
    void toggleHistory(HistoryKind kind, bool on);
    void copyDictation(QToolButton* button, const QUuid& id);
    void deleteItem(HistoryKind kind, const QUuid& id);
    void clearHistory(HistoryKind kind);

    Prefs prefs_, editedFrom_, reported_;
    std::vector<Pane> panes_;
    int groupBreak_ = 6;
    bool loading_ = false;

    QListWidget* sidebar_ = nullptr;
    QWidget* paneContainer_ = nullptr;
    QVBoxLayout* paneLayout_ = nullptr;
    QPointer<QWidget> current_;
    QPointer<QWidget> connectionSetup_;

    // General.
    SettingsSwitch* loginCheck_ = nullptr;
    SettingsSwitch* dockCheck_ = nullptr;
    QComboBox* languagePopup_ = nullptr;
    QComboBox* appearancePopup_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    SettingsSwitch* updatesCheck_ = nullptr;
    QPushButton* checkNowBtn_ = nullptr;
    QLabel* checkStatus_ = nullptr;
    // What choosing the interface language did to the reading languages: the
    // window is rebuilt in the new language, so the note outlives it.
    QLabel* languageNote_ = nullptr;
    struct Promoted {
        QString code;
        bool added = false;
    };
    static inline std::optional<Promoted> promoted_;
    void showLanguageNote();
    // Languages.
    LanguageListEditor* languages_ = nullptr;
    SettingsSwitch* oneVoiceCheck_ = nullptr;
    // Dictation.
    SettingsSwitch* dictationCheck_ = nullptr;
    ShortcutRecorder* voiceRecorder_ = nullptr;
    SegmentedControl* modeControl_ = nullptr;
    QLabel* gestureHint_ = nullptr;
    QLabel* languagesNote_ = nullptr;
    SettingsSwitch* fillersCheck_ = nullptr;
    SettingsSwitch* clipboardCheck_ = nullptr;
    SettingsSwitch* liveCheck_ = nullptr;
    SettingsSwitch* haloCheck_ = nullptr;
    QComboBox* workingPopup_ = nullptr;
    // Read Aloud.
    QComboBox* speedPopup_ = nullptr;
    SettingsSwitch* separateCheck_ = nullptr;
    ShortcutRecorder* readRecorder_ = nullptr;
    QWidget* separateShortcutRow_ = nullptr;
    QWidget* separateShortcutDivider_ = nullptr;
    QLabel* readWarning_ = nullptr;
    SettingsSwitch* markdownCheck_ = nullptr;
    QSlider* opacitySlider_ = nullptr;
    HighlightPicker* highlightPicker_ = nullptr;
    // Vocabulary.
    QTableWidget* vocabTable_ = nullptr;
    QPushButton* vocabRemove_ = nullptr;
    std::vector<VocabEntry> entries_;
    // Permissions.
    QLabel* axLabel_ = nullptr;
    QLabel* micLabel_ = nullptr;
    QPushButton* axButton_ = nullptr;
    QPushButton* micButton_ = nullptr;
    QLabel* readingEngineLabel_ = nullptr;
    QLabel* dictationEngineLabel_ = nullptr;
    // Histories.
    struct History {
        QVBoxLayout* list = nullptr;
        QWidget* listWidget = nullptr;
        QPushButton* clear = nullptr;
        QWidget* body = nullptr;
        QToolButton* disclosure = nullptr;
        QScrollArea* scroll = nullptr;
    };
    std::map<HistoryKind, History> histories_;

    NotificationCenter::Token historyObserver_, updateObserver_, appearanceObserver_;
    QWidget* reportSlot_ = nullptr;
};
