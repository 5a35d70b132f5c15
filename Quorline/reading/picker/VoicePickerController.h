#pragma once
// The content of the voice-picker pop-over: the voices the user can read
// with, one heading per language, narrowed by search text, gender and
// language; any voice can be heard and picked. A pick tells the owner the
// voice id at once and the picker stays open. Main thread only; it saves
// nothing.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "synthesis/VoiceRecords.h"
#include "widgets/PaperView.h"

class PaperLabel;
class QComboBox;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SegmentedControl;
class PickerRowView;

class VoicePickerController : public PaperView {
    Q_OBJECT
public:
    struct Scope {
        enum class Kind { one, yours, all };
        Kind kind = Kind::yours;
        QString code;  // for `one`
    };
    struct PickerRow {
        enum class Kind { heading, voice };
        Kind kind = Kind::heading;
        QString heading;
        VoiceOption option;
        QString code;  // the language the voice is listed under
    };

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 420;

    VoicePickerController(const QString& selected, const QSet<QString>& current, const QStringList& declared,
                          const std::optional<QString>& fixedLanguage, QWidget* parent = nullptr);

    std::function<void(const QString&)> onPick;

    static QString languageName(const QString& code);
    QStringList yourCodes() const;
    QStringList languagesInScope() const;
    void rebuild();

    // Actions, as the controls send them.
    void filterChanged();
    void languageChanged();
    void rowClicked(int row);
    void playTapped(int row);
    // The first showing: focus in the search field, the chosen voice in view.
    void viewDidAppear();
    // Controls take the palette of the appearance the picker draws in.
    void applyAppearance();

    const std::vector<PickerRow>& rows() const { return rows_; }
    std::optional<int> playingRow() const { return playingRow_; }
    std::optional<int> loadingRow() const { return loadingRow_; }
    const QSet<QString>& current() const { return current_; }
    const QStringList& declared() const { return declared_; }
    const Scope& scope() const { return scope_; }
    QString note() const;
    QLineEdit* searchField() const { return search_; }
    SegmentedControl* genderControl() const { return gender_; }
    QComboBox* languageMenu() const { return languageMenu_; }
    QScrollArea* table() const { return table_; }
    PickerRowView* rowView(int row) const;
    // The height of a row as laid out.
    static int rowHeight(const std::vector<PickerRow>& rows, int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillLanguageMenu();
    void reloadTable();
    void redraw(const std::vector<int>& rows);
    void setNote(const QString& text);
    void scrollToRow(int row);

    QString selected_;
    QSet<QString> current_;
    QStringList declared_;
    std::optional<QString> fixedLanguage_;
    Scope scope_;
    std::vector<PickerRow> rows_;
    std::optional<int> playingRow_;
    std::optional<int> loadingRow_;
    bool appeared_ = false;

    QLineEdit* search_ = nullptr;
    SegmentedControl* gender_ = nullptr;
    QComboBox* languageMenu_ = nullptr;
    QScrollArea* table_ = nullptr;
    QWidget* tableBody_ = nullptr;
    QVBoxLayout* tableLayout_ = nullptr;
    std::vector<PickerRowView*> rowViews_;
    PaperLabel* note_ = nullptr;
};
