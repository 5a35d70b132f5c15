#pragma once
// The listening halo: a click-through glow along the bottom edge of the main
// screen, above every window and on every desktop. While the user dictates
// it shows a waveform that follows the microphone level; while a take is
// settled it dims, with a spinning chip or a sweeping band; while reading it
// shows a steady glow. It follows the desktop's animation setting (a still
// waveform and a still band when motion is reduced). Main thread only.
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "core/HaloWorkingStyle.h"
#include "shell/HaloDrawing.h"
#include "shell/HaloLook.h"

class QTimer;
class QVariantAnimation;

class HaloWindow : public QWidget {
    Q_OBJECT
public:
    // A running indicator animation, as the checks read it.
    struct Animation {
        QString key;  // "halo.sweep" or "halo.spin"
        double duration = 0;
        bool autoreverses = false;
        bool repeatsForever = true;
    };

    static constexpr double height = HaloLook::height;
    static constexpr double workingOpacity = HaloLook::workingOpacity;
    static constexpr double opacity(double level) { return HaloLook::opacity(level); }
    static constexpr double sweepDuration(double width) { return HaloLook::sweepDuration(width); }
    static std::vector<QPointF> wavePoints(double width, double level, double phase) {
        return HaloDrawing::wavePoints(width, level, phase);
    }
    // The chip's height above the screen's bottom edge: clear of a Dock or
    // panel along the bottom (rectangles in Qt's top-down coordinates).
    static double chipBottom(const QRectF& screen, const QRectF& visible);

    HaloWindow();
    ~HaloWindow() override;

    void show();
    void setAmplitude(float level);
    void setSteady(double level);
    void setWorking();
    void hide();
    void tint(const QColor& colour);
    HaloWorkingStyle workingStyle = HaloWorkingStyle::spinner;
    bool isShown() const { return displayed_; }

    // Seams for the checks and the renderer.
    void prepareForTesting(double width);
    std::optional<bool> reduceMotionOverride;
    std::optional<QRectF> visibleFrameOverride;
    bool fadesWithoutAnimation = false;
    bool isHalo() const { return displayed_; }
    // Drawn without translucency (no compositor runs): a thin opaque strip.
    bool isPlain() const;
    bool isWorkingIndicatorOn() const { return working_; }
    bool isWaveAnimating() const;
    bool isBandShown() const { return layers_.bandOpacity > 0; }
    bool isChipShown() const { return layers_.chipOpacity > 0; }
    double chipMinY() const { return layers_.chipBottom; }
    std::optional<Animation> sweepAnimation() const { return sweep_; }
    std::optional<Animation> spinAnimation() const { return spin_; }
    int indicatorStarts() const { return indicatorStarts_; }
    double waveCrest() const { return waveCrest_; }
    double alpha() const { return layers_.alpha; }
    const HaloDrawing::Layers& layers() const { return layers_; }

    // The halo at `width` × 110 points, scale 2, over a background colour:
    // the glow at `opacity`, or the waveform at `listeningLevel`; with an
    // indicator at `phase` (0...1 of its cycle). The live state is kept.
    QImage render(double width, double opacity, const QColor& over, std::optional<HaloWorkingStyle> indicator,
                  double phase, std::optional<double> listeningLevel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool reduceMotion() const;
    void placeOnScreen();
    void layout(const QRectF& screen);
    void stopIndicator();
    void startIndicator(bool restart);
    void startListening();
    void stopListening();
    void updateWaveMotion();
    void redraw();
    void drawWave(double level, double phase);
    void applyLevel();
    void animate(QVariantAnimation*& animation, double HaloDrawing::Layers::*value, double to, double seconds,
                 std::function<void()> done = {});
    void animateGlow(double to, double seconds);
    void fadeTo(double alpha, double seconds, std::function<void()> done = {});
    void observeDisplayOptions();
    void displayOptionsChanged();
    void indicatorTick();

    HaloDrawing::Layers layers_;
    bool working_ = false;
    std::optional<HaloWorkingStyle> workingShownStyle_;
    bool listening_ = false;
    bool displayed_ = false;
    double smoothed_ = 0;
    double waveCrest_ = 0;
    int indicatorStarts_ = 0;
    bool observingOptions_ = false;
    QElapsedTimer waveClock_;
    QElapsedTimer indicatorClock_;
    QTimer* waveTimer_ = nullptr;
    QTimer* indicatorTimer_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    QVariantAnimation* glowAnimation_ = nullptr;
    std::optional<Animation> sweep_;
    std::optional<Animation> spin_;
    std::shared_ptr<HaloWindow*> self_;
    std::shared_ptr<void> compositingObserver_;
    bool testing_ = false;
};
