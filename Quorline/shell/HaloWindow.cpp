/*
 * Shows a click-through halo along the bottom of the main screen, with a moving waveform while
 * listening and a glow with an optional indicator otherwise. The public calls change a few flags
 * and the values in `layers_`, and paintEvent() draws whatever those hold. Two timers move the
 * waveform and the indicator, while two animations ease the glow and the whole window's alpha.
 * Listening and working exclude each other, as starting one ends the other. show() has to come
 * first: level, steady and working calls are ignored until the halo is displayed.
 */
#include "shell/HaloWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

#include "core/Log.h"
#include "platform/desktop/DesktopMotion.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/x11/Compositing.h"
#include "platform/process/ProcessEnd.h"
#include "platform/x11/FloatingWindow.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kWindowLevel = 25;  // the status-window level, named in the log line
// Without a compositor nothing can be see-through: the halo is then a thin
// opaque strip in its tint along the bottom edge.
constexpr int kPlainHeight = 4;

QString rectText(const QRect& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Null when Qt reports no screen at all, which is why show() and placeOnScreen() test for it
// before going on.
QScreen* mainScreen() {
    if (QScreen* s = QGuiApplication::primaryScreen()) return s;
    const auto all = QGuiApplication::screens();
    return all.isEmpty() ? nullptr : all.first();
}

// Ease in and out, as the band's back-and-forth pass uses.
double easeInOut(double t) { return t * t * (3 - 2 * t); }

}  // namespace

// Lifts the chip above a panel or dock at the bottom edge. A screen ending at 1080 with a usable
// area ending at 1040 gives 40 + 10 = 50, a gap of 75 is capped at 80, and without a gap the usual
// 28 applies.
double HaloWindow::chipBottom(const QRectF& screen, const QRectF& visible) {
    const double gap = screen.bottom() - visible.bottom();
    return gap > 0 ? std::min(gap + 10, 80.0) : HaloLook::chipBottom;
}

HaloWindow::HaloWindow() : self_(std::make_shared<HaloWindow*>(this)) {
    setObjectName(QStringLiteral("halo"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowTransparentForInput);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    FloatingWindow::apply(this);
    // Never in the way of a click, also where the toolkit's flag is not honoured.
    FloatingWindow::setInputTransparent(this);
    Compositing::watch();
    compositingObserver_ = NotificationCenter::shared().addObserver(Compositing::changed(), [this](const Notification&) {
        // Compositing decides between the full height and the thin strip, so the geometry has to
        // be set again. A halo that is not displayed gets its geometry from the next show().
        if (displayed_) placeOnScreen();
        update();
    });
    // Starts invisible, so the first fade-in has somewhere to rise from.
    layers_.alpha = 0;
    layers_.tint = HaloLook::recordRed();
    waveTimer_ = new QTimer(this);
    waveTimer_->setTimerType(Qt::PreciseTimer);
    // Integer division gives 33 ms, about 30 frames a second. The precise timer type avoids the
    // few per cent of drift that Qt allows coarse timers.
    waveTimer_->setInterval(1000 / 30);
    connect(waveTimer_, &QTimer::timeout, this, [this] {
        if (displayed_ && listening_) redraw();
    });
    indicatorTimer_ = new QTimer(this);
    indicatorTimer_->setInterval(1000 / 30);
    connect(indicatorTimer_, &QTimer::timeout, this, &HaloWindow::indicatorTick);
}

// Expires the weak references held by the display-options handler and a pending fade-out before
// the rest of the window is taken apart.
HaloWindow::~HaloWindow() { self_.reset(); }

bool HaloWindow::reduceMotion() const { return reduceMotionOverride.value_or(DesktopMotion::reduceMotion()); }

bool HaloWindow::isWaveAnimating() const { return waveTimer_->isActive(); }

// Registers once, however often listening or an indicator starts. The handler is not taken back
// later, so it holds a weak reference and does nothing once the window is gone.
void HaloWindow::observeDisplayOptions() {
    if (observingOptions_) return;
    observingOptions_ = true;
    std::weak_ptr<HaloWindow*> weak = self_;
    DesktopMotion::onChange([weak] {
        if (auto alive = weak.lock()) (*alive)->displayOptionsChanged();
    });
}

// Reduced motion may just have been switched on or off, so whatever is showing is rebuilt in its
// moving or its still form.
void HaloWindow::displayOptionsChanged() {
    if (working_) startIndicator(true);
    if (listening_) {
        updateWaveMotion();
        applyLevel();
    }
}

// Under test the halo counts as composited, which makes the result independent of the desktop it
// runs on.
bool HaloWindow::isPlain() const { return !testing_ && !Compositing::isActive(); }

void HaloWindow::placeOnScreen() {
    QScreen* screen = mainScreen();
    if (!screen) return;
    const QRect r = screen->geometry();
    const int h = isPlain() ? kPlainHeight : static_cast<int>(height);
    // Aligned to the bottom of the full screen, not of the usable area: on a 1080-high screen at
    // the origin the top is at 970, or at 1076 for the plain strip.
    setGeometry(r.x(), r.y() + r.height() - h, r.width(), h);
    layout(r);
}

// Expects the rectangle of the whole screen, not of the window, because it finds the usable area
// by looking for a screen with exactly this geometry. Without an override or a match the chip
// keeps its default height.
void HaloWindow::layout(const QRectF& r) {
    layers_.width = r.width();
    std::optional<QRectF> visible = visibleFrameOverride;
    if (!visible)
        for (QScreen* s : QGuiApplication::screens())
            if (QRectF(s->geometry()) == r) visible = QRectF(s->availableGeometry());
    layers_.chipBottom = visible ? chipBottom(r, *visible) : HaloLook::chipBottom;
    // The sweep's duration and the still band's position both come from the width, so a running
    // indicator has to start over.
    if (working_) startIndicator(true);
    if (listening_) applyLevel();
    update();
}

// Marks the halo as displayed without putting it on screen, so the state calls work under test.
void HaloWindow::prepareForTesting(double width) {
    testing_ = true;
    setGeometry(0, 0, static_cast<int>(width), static_cast<int>(height));
    layout(QRectF(0, 0, width, height));
    displayed_ = true;
}

void HaloWindow::show() {
    stopIndicator();
    if (!mainScreen()) return;
    placeOnScreen();
    smoothed_ = 0;
    if (!listening_) startListening();
    applyLevel();
    // The window may still be up from an earlier show or an unfinished fade-out. The base class's
    // hide acts at once, whereas this class's own would start another fade.
    if (isVisible()) QWidget::hide();
    FloatingWindow::show(this, true);
    raise();
    // Also tells the end of an earlier fade-out, should it still run, to leave the window alone.
    displayed_ = true;
    fadeTo(1, HaloLook::fadeIn);
    Log::write(QStringLiteral("halo: ordered front, level=%1 on screen %2")
                   .arg(kWindowLevel)
                   .arg(rectText(mainScreen()->geometry())));
}

void HaloWindow::startListening() {
    listening_ = true;
    // Restarting the clock sets the waveform's phase back to zero.
    waveClock_.start();
    observeDisplayOptions();
    updateWaveMotion();
}

void HaloWindow::stopListening() {
    listening_ = false;
    waveTimer_->stop();
    layers_.waveOpacity = 0;
    update();
}

void HaloWindow::setAmplitude(float level) {
    if (!displayed_) return;
    stopIndicator();
    if (!listening_) startListening();
    const double clamped = std::isnan(level) ? 0.0 : std::clamp(static_cast<double>(level), 0.0, 1.0);
    // Rises fast and falls slowly, one step per call. From 0 towards 1 the value goes 0.55, then
    // about 0.80, while from 1 towards 0 it goes 0.82, then about 0.67. The line before turns NaN
    // into silence, as clamp would pass it on and it would stay in the running value.
    smoothed_ += (clamped - smoothed_) * (smoothed_ < clamped ? 0.55 : 0.18);
    applyLevel();
}

void HaloWindow::applyLevel() {
    if (listening_) {
        // The glow stays dark while the waveform shows.
        if (glowAnimation_) glowAnimation_->stop();
        layers_.glowOpacity = 0;
        redraw();
    } else {
        layers_.glowOpacity = 0.42 + 0.58 * smoothed_;
        update();
    }
}

void HaloWindow::setSteady(double level) {
    if (!displayed_) return;
    stopIndicator();
    stopListening();
    smoothed_ = level;
    // Maps the level onto 0.42 to 1, so a level of 0.5 gives a glow of 0.71 and even level 0 stays
    // visible.
    animateGlow(0.42 + 0.58 * level, HaloLook::levelChange);
}

void HaloWindow::setWorking() {
    if (!displayed_) return;
    // With the indicator turned off there is nothing to show while working, so the halo leaves the
    // screen.
    if (workingStyle == HaloWorkingStyle::off) {
        hide();
        return;
    }
    stopListening();
    smoothed_ = 0;
    animateGlow(workingOpacity, HaloLook::levelChange);
    // A repeated call with the same style leaves the indicator running, or the band would jump
    // back to its start. A changed style falls through and replaces it.
    if (working_ && workingShownStyle_ == workingStyle) return;
    startIndicator(false);
}

void HaloWindow::stopIndicator() {
    working_ = false;
    workingShownStyle_.reset();
    sweep_.reset();
    spin_.reset();
    indicatorTimer_->stop();
    layers_.bandOpacity = 0;
    layers_.chipOpacity = 0;
    update();
}

// Clears both kinds of indicator first, so switching style leaves nothing of the old one behind.
// With reduced motion it sets a still picture and starts no timer.
void HaloWindow::startIndicator(bool restart) {
    sweep_.reset();
    spin_.reset();
    indicatorTimer_->stop();
    layers_.bandOpacity = 0;
    layers_.chipOpacity = 0;
    ++indicatorStarts_;
    working_ = true;
    workingShownStyle_ = workingStyle;
    observeDisplayOptions();
    const bool still = reduceMotion();
    (void)restart;  // a restart shows at once; a first start fades in with the window
    const double w = layers_.width;
    switch (workingStyle) {
    case HaloWorkingStyle::spinner:
        layers_.ringAngle = 0;
        layers_.chipOpacity = 1;
        if (!still) spin_ = Animation{QStringLiteral("halo.spin"), HaloLook::spinnerPeriod, false, true};
        break;
    case HaloWorkingStyle::sweep:
        // The still band rests in the middle at the lower opacity of 0.44. The moving one starts
        // at the left edge.
        layers_.bandX = still ? w / 2 : 0;
        layers_.bandOpacity = still ? HaloLook::reducedBandOpacity : HaloLook::sweepBandOpacity;
        // The duration follows the width to keep the speed constant: 1920 points at 1260 per
        // second take about 1.52 s for one pass.
        if (!still) sweep_ = Animation{QStringLiteral("halo.sweep"), sweepDuration(w), true, true};
        break;
    case HaloWorkingStyle::off: break;
    }
    if (sweep_ || spin_) {
        indicatorClock_.start();
        indicatorTimer_->start();
    }
    update();
}

void HaloWindow::indicatorTick() {
    const double t = indicatorClock_.elapsed() / 1000.0;
    // Negative angles turn clockwise. After 0.35 s of a 1.4 s period the ring has made a quarter
    // turn.
    if (spin_) layers_.ringAngle = -2 * kPi * std::fmod(t / spin_->duration, 1.0);
    // A width of zero makes the duration zero, which must not reach the division.
    if (sweep_ && sweep_->duration > 0) {
        // Back and forth: one pass each way per duration.
        const double cycle = std::fmod(t / sweep_->duration, 2.0);
        // Folds the second half of the cycle back. With a duration of 1.5 s, at 2.25 s the cycle
        // is 1.5 and the pass 0.5, so the band is in the middle on its way back.
        const double pass = cycle <= 1 ? cycle : 2 - cycle;
        layers_.bandX = layers_.width * easeInOut(pass);
    }
    update();
}

void HaloWindow::hide() {
    listening_ = false;
    waveTimer_->stop();
    if (!displayed_) {
        // Nothing is on display to fade, so the indicator is simply cleared.
        stopIndicator();
        return;
    }
    working_ = false;
    workingShownStyle_.reset();
    // Set before the fade begins, so level and state calls arriving during it are ignored. The
    // indicator's timer and layers are left alone until the end, so it goes on moving while it
    // fades out.
    displayed_ = false;
    std::weak_ptr<HaloWindow*> weak = self_;
    fadeTo(0, HaloLook::fadeOut, [weak] {
        auto alive = weak.lock();
        if (!alive) return;
        HaloWindow* h = *alive;
        // show() may have brought the halo back during the fade, and then it must not be cleared
        // or hidden.
        if (h->displayed_) return;
        h->stopIndicator();
        h->layers_.waveOpacity = 0;
        h->QWidget::hide();
    });
}

void HaloWindow::tint(const QColor& colour) {
    const QColor c = colour.isValid() ? colour.toRgb() : colour;
    layers_.tint = c.isValid() ? c : colour;
    update();
}

void HaloWindow::updateWaveMotion() {
    waveTimer_->stop();
    if (!listening_) return;
    // Drawn once before the motion check, so reduced motion still gets a waveform, only a still
    // one.
    redraw();
    if (reduceMotion()) return;
    waveTimer_->start();
}

void HaloWindow::redraw() {
    // Reduced motion uses a fixed level and phase, so the outline stays the same however loud the
    // input. Otherwise the phase grows by 1.8 radians a second, which is 3.6 after two seconds.
    if (reduceMotion()) drawWave(HaloLook::reducedLevel, 0);
    else drawWave(smoothed_, (waveClock_.isValid() ? waveClock_.elapsed() / 1000.0 : 0) * HaloLook::phaseSpeed);
}

void HaloWindow::drawWave(double level, double phase) {
    layers_.wave = HaloDrawing::wavePath(wavePoints(layers_.width, level, phase), layers_.width);
    // Heights grow upwards in the path, so the rectangle's bottom(), its largest y, is the crest.
    // Shell 0 has the largest scale and sets the highest point drawn.
    waveCrest_ = layers_.wave.boundingRect().bottom() * HaloDrawing::shellScale(0);
    layers_.waveOpacity = opacity(level);
    update();
}

// Creates the animation on first use and then reuses it. The layer value to write is bound at that
// moment, so each animation pointer must always be passed with the same member, as animateGlow()
// and fadeTo() do.
void HaloWindow::animate(QVariantAnimation*& animation, double HaloDrawing::Layers::*value, double to, double seconds,
                         std::function<void()> done) {
    // Once the display is lost nothing is changed, and `done` is not called either.
    if (ProcessEnd::isDisplayLost()) return;
    if (!animation) {
        animation = new QVariantAnimation(this);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, value](const QVariant& v) {
            layers_.*value = v.toDouble();
            update();
        });
    }
    animation->stop();
    // Removes the previous caller's `done`. Otherwise the end of a fade-in could run the
    // completion of the fade-out it interrupted.
    disconnect(animation, &QVariantAnimation::finished, nullptr, nullptr);
    if (fadesWithoutAnimation) {
        layers_.*value = to;
        update();
        // Posted to the event loop, so `done` runs after the caller has returned, just as with a
        // real animation. It is dropped if the window is destroyed first.
        if (done) QTimer::singleShot(0, this, done);
        return;
    }
    if (done) connect(animation, &QVariantAnimation::finished, this, done);
    // Begins at the present value, so a fade reversed halfway continues from there without a jump.
    animation->setStartValue(layers_.*value);
    animation->setEndValue(to);
    animation->setDuration(static_cast<int>(seconds * 1000));
    animation->start();
}

void HaloWindow::animateGlow(double to, double seconds) {
    animate(glowAnimation_, &HaloDrawing::Layers::glowOpacity, to, seconds);
}

void HaloWindow::fadeTo(double alpha, double seconds, std::function<void()> done) {
    animate(fade_, &HaloDrawing::Layers::alpha, alpha, seconds, std::move(done));
}

void HaloWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (isPlain()) {
        QColor strip = layers_.tint;
        // The strip is drawn fully opaque whatever the layers' alpha, so the fades do not show in
        // this mode.
        strip.setAlpha(255);
        p.fillRect(rect(), strip);
        return;
    }
    // Source mode replaces the pixels with transparent ones. Blending transparent over them would
    // leave the old content in place.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    HaloDrawing::paint(p, layers_);
}

QImage HaloWindow::render(double width, double glowOpacity, const QColor& over,
                          std::optional<HaloWorkingStyle> indicator, double phase,
                          std::optional<double> listeningLevel) {
    // layout() below writes the requested width and chip position into the live layers, so they
    // are saved here and put back on both ways out.
    const HaloDrawing::Layers saved = layers_;
    layout(QRectF(0, 0, width, height));
    HaloDrawing::Layers l = layers_;
    // The drawing works on a copy with every layer switched off, so the picture depends on the
    // arguments and not on what the halo is showing just now.
    l.alpha = 1;
    l.glowOpacity = 0;
    l.waveOpacity = 0;
    l.bandOpacity = 0;
    l.chipOpacity = 0;
    if (listeningLevel) {
        // `phase` counts whole turns: 0.25 shifts the waveform by a quarter period, puts the band
        // at a quarter of the width without easing, and turns the ring 90° clockwise.
        l.wave = HaloDrawing::wavePath(wavePoints(width, *listeningLevel, 2 * kPi * phase), width);
        l.waveOpacity = glowOpacity;
    } else {
        l.glowOpacity = glowOpacity;
    }
    if (indicator == HaloWorkingStyle::sweep) {
        l.bandX = width * phase;
        l.bandOpacity = HaloLook::sweepBandOpacity;
    } else if (indicator == HaloWorkingStyle::spinner) {
        l.ringAngle = -2 * kPi * phase;
        l.chipOpacity = 1;
    }
    // Two pixels per point, so a width of 1440 gives an image of 2880 × 220.
    QImage image(static_cast<int>(std::ceil(width * 2)), static_cast<int>(height * 2), QImage::Format_ARGB32);
    if (image.isNull()) {
        layers_ = saved;
        return image;
    }
    image.fill(over);
    {
        QPainter p(&image);
        p.scale(2, 2);
        HaloDrawing::paint(p, l);
    }
    layers_ = saved;
    // These two values survive the restore, so after a call the live layers hold the band and chip
    // positions that were just drawn.
    layers_.bandX = l.bandX;
    layers_.chipBottom = l.chipBottom;
    return image;
}
