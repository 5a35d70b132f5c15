#pragma once
// The pill's content: the client's icon, previous, play/pause, next, speed,
// voice and stop, with the outline and progress line over them; applies a
// model, opens the speed and voice menus and drags the panel. Main thread only.
#include <QPointF>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "connect-sessions/ConnectPillModel.h"

class ConnectPillButton;
class ConnectPillIcon;
class PillOverlay;
class QMenu;
class SpinnerView;

class ConnectPillView : public QWidget {
    Q_OBJECT
public:
    static constexpr int pillHeight = 36;
    static constexpr int voiceMaxCharacters = 9;
    static constexpr int voiceMaxWidth = 110;

    explicit ConnectPillView(QWidget* parent = nullptr);
    void apply(const ConnectPillModel& model);

    // Headings and the language line are disabled; each voice item carries its id.
    static QMenu* voiceMenu(const ConnectVoiceChoices& choices, QWidget* parent);
    static QString shortVoiceName(const QString& name);
    // The speed step a rate is shown at: the nearest, the slower one on a tie.
    static double checkedStep(double rate);

    std::function<void()> onPlayPause, onPrevious, onNext, onStop;
    std::function<void(double)> onRate;
    std::function<void(const QString&)> onVoice;
    std::function<std::optional<ConnectVoiceChoices>()> voiceChoices;
    // Positions in Qt's global coordinates (top-left origin).
    std::function<QPointF()> windowOrigin;
    std::function<void(QPointF)> onDragged;
    std::function<void()> onMoved;

    ConnectPillIcon* iconView;
    ConnectPillButton *previousButton, *playButton, *nextButton, *speedButton, *voiceButton, *stopButton;
    SpinnerView* spinner;
    PillOverlay* overlay;
    std::array<ConnectPillButton*, 6> allButtons() const;
    const std::optional<ConnectPillModel>& model() const { return model_; }
    // The widget a click at this point of the view goes to: a button, the icon or the view.
    QWidget* hitTarget(QPoint point);
    // Opened menus stay reachable for checks until the next one opens.
    QMenu* openMenu() const { return menu_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void speedClicked();
    void voiceClicked();
    void popUp(QMenu* menu, ConnectPillButton* button);

    std::optional<ConnectPillModel> model_;
    std::optional<std::pair<QPointF, QPointF>> dragStart_;
    bool dragged_ = false;
    QMenu* menu_ = nullptr;
};
