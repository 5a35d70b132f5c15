#pragma once
// The Home card the reading panel shows in its home mode: whether the
// application is ready and what it still needs, how dictation and reading
// are started, the newest dictations and readings, the reading voice and
// speed, and the way to Settings. It holds no model: the owner applies a
// `HomeState` and receives every action through the callbacks below (an
// unset callback does nothing; the card never re-renders by itself). Laid
// out top to bottom, so its height for a width is defined. Main thread.
#include <QPointer>
#include <functional>

#include "synthesis/VoiceRecords.h"
#include "widgets/PaperView.h"
#include "windows/home/HomeState.h"

class ChoiceButton;
class PaperLabel;
class QVBoxLayout;
class VoicePickerButton;
class BusySpinner;

class HomeView : public PaperView {
    Q_OBJECT
public:
    enum class Permission { accessibility, microphone };

    explicit HomeView(QWidget* parent = nullptr);

    // A reading row was clicked: its full text.
    std::function<void(const QString&)> onReplay;
    // The user confirmed clearing one history.
    std::function<void(HistoryKind)> onClearHistory;
    // A dictation row was clicked: its full text.
    std::function<void(const QString&)> onCopy;
    std::function<void()> onSettings;
    std::function<void()> onQuit;
    std::function<void(Permission)> onGrant;
    std::function<void()> onInstallUpdate;
    std::function<void(const QString&)> onVoice;
    std::function<void(double)> onSpeed;

    // Asks whether to clear one history; the default is a warning dialog
    // with Clear and Cancel. Checks replace it.
    std::function<bool(HistoryKind)> confirmClear;

    void apply(const HomeState& state);
    const HomeState& state() const { return state_; }
    // Shows `selected` in the voice picker; the picker builds its own list.
    void setVoices(const std::vector<VoiceOption>& voices, const QString& selected);
    // Selects the speed equal to one of the selectable speeds; others keep
    // the selection.
    void select(double speed);
    // Read by the voice picker when it opens.
    void setCurrentVoices(std::function<QStringList()> voices);
    void setDeclaredLanguages(std::function<QStringList()> codes);

    // A history item's age in a few letters ("now", "5m", "3h", "2d").
    static QString relative(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The actions, as the card's controls send them.
    void openSettings();
    void quit();
    void installUpdate();
    void grant(Permission permission);
    // The tag is the history kind's raw value; any other tag does nothing.
    void clearHistory(int tag);
    void speedChanged(int index);

    PaperView* statusDot() const { return statusDot_; }
    PaperLabel* statusTitleLabel() const { return statusTitle_; }
    PaperLabel* statusDetailLabel() const { return statusDetail_; }
    QWidget* rows() const { return rows_; }
    QWidget* recentList() const { return recentList_; }
    BusySpinner* spinner() const { return spinner_; }
    VoicePickerButton* voicePicker() const { return voicePicker_; }
    ChoiceButton* speedPopup() const { return speedPopup_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    QWidget* permissionRow(const QString& symbol, const QString& title, Permission permission);
    QWidget* updateRow(const QString& title);
    void refreshHistory();

    PaperView* statusDot_;
    PaperLabel* statusTitle_;
    PaperLabel* statusDetail_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QWidget* recentList_;
    QVBoxLayout* recentLayout_;
    BusySpinner* spinner_;
    VoicePickerButton* voicePicker_;
    ChoiceButton* speedPopup_;
    HomeState state_;
};
