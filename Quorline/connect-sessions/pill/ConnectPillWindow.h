#pragma once
// The floating controls pill: a frameless panel that never takes the focus,
// stays on top on every desktop, sits at the bottom of the client's screen,
// fades in and out, is dragged by its background or icon and remembers
// where it was dropped. Main thread only.
#include <QByteArray>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>

#include "connect-sessions/ConnectPillController.h"

class ConnectPillView;
class QPropertyAnimation;
class QScreen;

class ConnectPillPanel : public QWidget {
    Q_OBJECT
public:
    ConnectPillPanel();
    ConnectPillView* pillView;
    // PNG of the pill on a plain backdrop with its shadow, at scale 2.
    static std::optional<QByteArray> snapshot(const ConnectPillModel& model, bool dark);
    // The eight sample images into the folder; true when all were written.
    static bool renderSamples(const QString& folder);
};

class ConnectPillWindow final : public ConnectPillDisplay {
public:
    explicit ConnectPillWindow(std::weak_ptr<ConnectPillController> controller = ConnectPillController::shared());
    ~ConnectPillWindow() override;

    void show(const ConnectPillModel& model) override;
    void update(const ConnectPillModel& model) override;
    void hide() override;

    ConnectPillPanel& panel() { return *panel_; }
    bool fadingOut() const { return fadingOut_; }

private:
    void place(const ConnectPillModel& model);
    void reclamp();
    void saveOrigin();

    std::unique_ptr<ConnectPillPanel> panel_;
    QPropertyAnimation* fade_;
    bool fadingOut_ = false;
};

namespace ConnectPillPlacement {
// The screen of the client's frontmost window (EWMH stacking order, the
// window's process id and geometry); none when no window is found.
QScreen* clientScreen(const std::optional<QString>& appPath, std::optional<qint32> pid);
// The saved origin (bottom-left form); none when missing or malformed.
std::optional<QPointF> savedOrigin();
}  // namespace ConnectPillPlacement
