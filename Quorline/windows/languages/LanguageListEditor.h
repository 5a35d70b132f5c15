#pragma once
// The editable list of the user's reading languages: one row per
// LanguagePref, row 0 the primary language. Two looks: `settings` (name,
// voice picker, sample and "Improve…" buttons) and `onboarding` (names
// only). It never saves: every change the user makes goes to `onChange`
// with the whole list, and the owner folds it in with Prefs::declare.
//
// For an owner (the Settings and onboarding windows):
//   auto* langs = new LanguageListEditor(LanguageListEditor::Style::settings, this);
//   layout->addWidget(langs->listView());   // at least 528 wide in Settings
//   layout->addWidget(langs->buttons());
//   layout->addWidget(langs->note());
//   langs->onChange = [this](const std::vector<LanguagePref>& list) { prefs.declare(list); save(); };
//   langs->set(prefs.languages);             // never calls onChange
//   langs->refreshCapabilities();            // whenever the list is shown
//
// Also here: voice samples of a row, language-pack installs and the
// better-voice offer after adding a language. Main thread only; samples and
// installs run on background queues and call back on the main queue, and
// every stored callback holds the editor weakly.
//
// Written in LanguageListEditor.cpp (the list and its rows),
// LanguageListSamples.cpp (voice samples, pack installs, the better-voice
// offer) and LanguageListUpgrades.cpp (the voice upgrade rules and alerts).
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/LanguagePref.h"
#include "synthesis/VoiceRecords.h"

class LanguageTable;
class QLabel;

class QPushButton;
class QTableWidget;
class QWidget;

class LanguageListEditor : public QObject {
    Q_OBJECT
public:
    enum class Style { settings = 0, onboarding = 1 };

    // What an alert shows; the buttons in order, the first one acts.
    struct Alert {
        QString messageText;
        QString informativeText;
        QStringList buttons;
    };
    struct Column {
        QString identifier;
        QString title;
        int width;
    };
    struct MenuGroup {
        std::optional<QString> title;
        std::vector<LanguageCapability> languages;
    };

    explicit LanguageListEditor(Style style, QObject* parent = nullptr);
    ~LanguageListEditor() override;

    const Style style;
    std::function<void(const std::vector<LanguagePref>&)> onChange;

    const std::vector<LanguagePref>& declared() const { return declared_; }
    // The owner's list; an equal list changes nothing. Never calls onChange.
    void set(const std::vector<LanguagePref>& list);
    // Asks the voice catalogue again and redraws; starts the engine when the
    // catalogue had only its saved copy.
    void refreshCapabilities(std::function<void()> then = {});
    // After the interface language changed.
    void relocalize();

    LanguageTable* table() const { return table_; }
    QWidget* listView() const { return listView_; }
    QWidget* buttons() const { return buttons_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* removeButton() const { return removeButton_; }
    QLabel* note() const { return note_; }
    std::optional<int> previewRow() const { return previewRow_; }
    std::optional<int> previewLoadingRow() const { return previewLoadingRow_; }
    // The add menu while it is open (or last opened).
    QMenu* addMenu() const { return addMenu_; }

    // Actions.
    void addLanguage();
    void pickLanguage(const QString& code);
    void removeLanguage();
    // A row dragged (its index as decimal text) to land above `row`.
    bool acceptDrop(const QString& payload, int row);
    void pickVoice(int row, const QString& voiceID);
    void previewVoice(int row);
    void stopPreview();
    void installExtra(int row);
    void installBetterVoices(const QString& code, QPushButton* button);
    void offerUpgrade(const LanguageCapability& capability, const VoiceOption& chosen);

    // Presenters the checks replace: an alert run modally (the index of the
    // button pressed, -1 for none), the beep, and showing the add menu.
    std::function<int(const Alert&)> runAlert;
    std::function<void()> beep;
    std::function<void(QMenu*, QWidget* button)> popUpMenu;

    // The row index of a drag's payload: optional sign, decimal digits, and
    // inside [0, count); anything else (including a number too large to
    // hold) is refused.
    static std::optional<int> parseRowIndex(const QString& payload, int count);
    static std::vector<Column> columns(Style style);
    // Gives a table the columns, headers, row height and size of that look
    // (header items carry the column identifier as their user data).
    static QTableWidget* makeTable(QTableWidget* table, Style style);
    // The Settings look's name cell: the star on the primary row, then the name.
    static QWidget* settingsNameCell(const QString& name, bool primary);
    // The sample button ("play.fill", "stop.fill" or "ellipsis") and, when
    // `improve`, the "Improve…" button, side by side.
    static QWidget* previewCell(int row, const QString& symbol, bool improve, bool dark, std::function<void()> play,
                                std::function<void()> onImprove);
    static std::vector<MenuGroup> addMenuGroups(const std::vector<LanguageCapability>& addable);

    // The macOS release whose settings the steps describe. This platform has
    // no such settings; the steps of the newest release are the default.
    static int runningMacOSMajor() { return 26; }
    // The codes of every catalogue language with a usable voice.
    static QStringList catalogueCodes();
    static std::optional<Alert> upgradeAlert(const VoiceUpgrade& upgrade, const QString& code, int osMajor,
                                             const QStringList& among);
    static std::optional<Alert> upgradeAlert(const VoiceUpgrade& upgrade, const QString& code) {
        return upgradeAlert(upgrade, code, runningMacOSMajor(), catalogueCodes());
    }
    static QStringList macOSUpgradeSteps(const QString& code, const QStringList& among, int osMajor);
    static QString upgradeStepName(const QString& code, const QStringList& among);
    static QString upgradeLanguageName(const QString& code);
    static QString installingNote(const QString& code);
    static QString installedNote(const QString& code);
    static std::optional<VoiceOption> voiceAfterInstall(const LanguagePref& row, const LanguageCapability& capability);

private:
    void reload();
    // The settings table's height and status column, fitted to its rows.
    void fitSettingsTable();
    // Onboarding's box, as tall as its rows.
    void fitOnboardingList();
    void reloadPreviewButtons(const std::vector<int>& rows);
    void voicesMayHaveChanged();
    void selectionChanged();
    void changed();
    QWidget* cell(const QString& column, int row);
    QWidget* nameCell(int row);
    QWidget* previewCell(int row);

    std::vector<LanguagePref> declared_;
    LanguageTable* table_;
    QWidget* listView_;
    QWidget* buttons_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
    QLabel* note_;
    QPointer<QMenu> addMenu_;
    std::optional<int> previewRow_;
    std::optional<int> previewLoadingRow_;
};
