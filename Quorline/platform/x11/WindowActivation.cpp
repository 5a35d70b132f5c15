/*
 * Shows and raises a window, then focuses it at once or leaves that to an event filter that waits
 * for its first expose. The active window is noted before showing, so that the filter can later
 * tell whether the focus moved in between.
 */
#include "platform/x11/WindowActivation.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <unistd.h>

#include "platform/files/PlatformLog.h"
#include "platform/x11/ActiveWindow.h"

namespace {

// Asks for the focus at the window's first expose, unless another program's
// window became active since the window was asked for.
class ActivateOnceShown : public QObject {
public:
    // The native window is the parent, so the filter dies with it; the QPointer turns null if the
    // widget goes first.
    ActivateOnceShown(QWidget* window, std::optional<unsigned long> activeBefore)
        : QObject(window->windowHandle()), window_(window), activeBefore_(activeBefore) {
        window->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Hidden again first: the next showing asks afresh.
        if (event->type() == QEvent::Hide) deleteLater();
        if (event->type() != QEvent::Expose || !window_ || !window_->windowHandle()->isExposed()) return false;
        const auto active = ActiveWindow::window();
        // The focus is left alone only if an active window is known, differs from the earlier one
        // and belongs to another process; an unknown one does not hold the activation back.
        if (active && active != activeBefore_ && ActiveWindow::pid() != ::getpid())
            PlatformLog::write(QStringLiteral("window: %1 came up behind the window the focus went to meanwhile")
                                   .arg(window_->windowTitle()));
        else window_->activateWindow();
        deleteLater();
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::optional<unsigned long> activeBefore_;
};

}  // namespace

namespace WindowActivation {

void showAndActivate(QWidget* window) {
    if (!window) return;
    const bool wasVisible = window->isVisible();
    const auto activeBefore = ActiveWindow::window();
    window->show();
    window->raise();
    if (wasVisible || !window->windowHandle() || window->windowHandle()->isExposed()) {
        window->activateWindow();
        return;
    }
    new ActivateOnceShown(window, activeBefore);
}

}  // namespace WindowActivation
