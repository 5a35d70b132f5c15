#pragma once
// The reading panel's bar of controls, left to right: Home, previous,
// play/pause, next, speed, "Read as", voice, the status line, follow-along,
// smaller and larger text, enlarge/shrink and Settings. Every control only
// calls a callback; what the bar shows comes through its setters. None of
// its controls keeps the keyboard focus. Main thread only.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class BarButton;
class ChoiceButton;
class QHBoxLayout;
class QLabel;
class VoicePickerButton;

class PanelBar : public QWidget {
    Q_OBJECT
public:
    struct ReadAsItem {
        QString code;
        QString name;
        bool speaks = true;
    };

    explicit PanelBar(QWidget* parent = nullptr);

    std::function<void()> onHome, onPrev, onPlayToggle, onNext, onSettings;
    std::function<void(double)> onSpeed;
    std::function<void(const std::optional<QString>&)> onReadAs;
    std::function<void(const QString&)> onVoice;
    // The follow button was clicked; its new state is `followButton()->isChecked()`.
    std::function<void()> onFollow;
    std::function<void(double)> onTextSize;
    std::function<void()> onToggleSize;
    // A choice changed the bar's preferred width (a longer title, say).
    std::function<void()> onWidthChange;

    void setPlaying(bool playing);
    void setStatus(const std::optional<QString>& status);
    void setVoices(const QString& selected, const QString& language);
    void selectVoice(const QString& id);
    void setReadAs(const std::vector<ReadAsItem>& items, const QString& detected,
                   const std::optional<QString>& selected);
    QStringList readAsTitles() const;
    void selectSpeed(double speed);
    // The follow button's face: its state, glyph and tool tip.
    void setFollowFace(bool on, bool enabled);
    static QImage followGlyph(bool on, double side = 18);
    // The size button's face: shrink when enlarged, else enlarge.
    void setSizeFace(bool enlarged);

    // The row of controls, at its preferred width every control is whole.
    QHBoxLayout* row() const { return row_; }
    BarButton* playButton() const { return playButton_; }
    BarButton* prevButton() const { return prevButton_; }
    BarButton* nextButton() const { return nextButton_; }
    BarButton* followButton() const { return followButton_; }
    BarButton* sizeButton() const { return sizeButton_; }
    ChoiceButton* speedPopup() const { return speedPopup_; }
    ChoiceButton* readAsPopup() const { return readAsPopup_; }
    VoicePickerButton* voicePicker() const { return voicePicker_; }
    QLabel* statusLabel() const { return statusLabel_; }
    // The status on a line of its own above the controls, shown when it
    // does not fit beside them.
    QLabel* wrappedStatus() const { return wrappedStatus_; }

private:
    void changedWidth();

    QHBoxLayout* row_ = nullptr;
    BarButton* playButton_ = nullptr;
    BarButton* prevButton_ = nullptr;
    BarButton* nextButton_ = nullptr;
    BarButton* followButton_ = nullptr;
    BarButton* sizeButton_ = nullptr;
    ChoiceButton* speedPopup_ = nullptr;
    ChoiceButton* readAsPopup_ = nullptr;
    VoicePickerButton* voicePicker_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* wrappedStatus_ = nullptr;
};
