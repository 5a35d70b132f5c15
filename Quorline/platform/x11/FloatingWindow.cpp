#include "platform/x11/FloatingWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "platform/x11/X11WindowState.h"

namespace FloatingWindow {

void apply(QWidget* window) {
    if (!window) return;
    window->setWindowFlags(window->windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
}

namespace {
const char* const kInTaskbar = "quorline.inTaskbar";
const char* const kEveryDesktop = "quorline.onEveryDesktop";
const char* const kAbove = "quorline.above";
const char* const kInputTransparent = "quorline.inputTransparent";

// The window manager shapes its frame after the window's input shape when
// it frames the window; a shape set while it was doing so can be missed, so
// it is set again once the window is mapped (its first expose), when the
// frame is there and follows changes.
class ShapeOnceMapped : public QObject {
public:
    explicit ShapeOnceMapped(QWidget* window) : QObject(window), window_(window) {
        if (window->windowHandle()) window->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_->isVisible()) {
            X11WindowState::setInputTransparent(window_->winId());
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
};
}  // namespace

void keepOnEveryDesktop(QWidget* window) {
    if (window) window->setProperty(kEveryDesktop, true);
}

bool keptOnEveryDesktop(const QWidget* window) { return window && window->property(kEveryDesktop).toBool(); }

void show(QWidget* window, bool onEveryDesktop) {
    if (!window) return;
    const Qt::WindowFlags needed = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if ((window->windowFlags() & needed) != needed || !window->testAttribute(Qt::WA_ShowWithoutActivating))
        apply(window);
    // The window manager drops a withdrawn window's states: written again before each mapping.
    if (const QVariant inTaskbar = window->property(kInTaskbar); inTaskbar.isValid() && !window->isVisible())
        X11WindowState::setSkipTaskbar(window->winId(), false, !inTaskbar.toBool());
    const bool wasVisible = window->isVisible();
    // Qt leaves WM_TAKE_FOCUS on a window that takes no focus, and the window
    // manager then counts it among the windows its Alt+Tab cycles through:
    // a stop there that takes nothing, so the switch goes nowhere.
    if (window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) && !wasVisible)
        X11WindowState::setTakesNoFocus(window->winId());
    window->show();
    // The toolkit maps a stays-on-top window with the above state: a window
    // set to be among the others is taken out of it once mapped.
    if (const QVariant above = window->property(kAbove); above.isValid() && !above.toBool() && !wasVisible)
        X11WindowState::setAbove(window->winId(), true, false);
    // The shape goes with the native window, which Qt may have made anew.
    if (window->property(kInputTransparent).toBool()) {
        X11WindowState::setInputTransparent(window->winId());
        if (!wasVisible) new ShapeOnceMapped(window);
    }
    if (onEveryDesktop || keptOnEveryDesktop(window)) setOnEveryDesktop(window, true);
}

bool setOnEveryDesktop(QWidget* window, bool onEveryDesktop) {
    if (!window || !window->isVisible()) return false;
    return X11WindowState::setSticky(window->winId(), onEveryDesktop);
}

void setInTaskbar(QWidget* window, bool inTaskbar) {
    if (!window) return;
    window->setProperty(kInTaskbar, inTaskbar);
    if (window->isVisible()) X11WindowState::setSkipTaskbar(window->winId(), true, !inTaskbar);
}

void setAbove(QWidget* window, bool above) {
    if (!window) return;
    window->setProperty(kAbove, above);
    if (window->isVisible()) X11WindowState::setAbove(window->winId(), true, above);
}

void setInputTransparent(QWidget* window) {
    if (!window) return;
    window->setProperty(kInputTransparent, true);
    if (window->testAttribute(Qt::WA_WState_Created)) X11WindowState::setInputTransparent(window->winId());
}

bool isOnEveryDesktop(const QWidget* window) {
    if (!window || !window->testAttribute(Qt::WA_WState_Created)) return false;
    return X11WindowState::isSticky(window->internalWinId());
}

QRectF fromBottomLeft(const QRectF& frame, double primaryScreenHeight) {
    return QRectF(frame.x(), primaryScreenHeight - frame.y() - frame.height(), frame.width(), frame.height());
}

// The flip is its own inverse.
QRectF toBottomLeft(const QRectF& frame, double primaryScreenHeight) {
    return fromBottomLeft(frame, primaryScreenHeight);
}

static double primaryHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

QRectF fromBottomLeft(const QRectF& frame) { return fromBottomLeft(frame, primaryHeight()); }
QRectF toBottomLeft(const QRectF& frame) { return toBottomLeft(frame, primaryHeight()); }

}  // namespace FloatingWindow
