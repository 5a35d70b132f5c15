// The pill panel's window traits, controls, hit testing, voice names and the
// speed step it checks; a real panel that is never shown.
#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QWindow>

#include "connect-selfcheck/ConnectTestsPillRig.h"
#include "connect-sessions/pill/ConnectPillButton.h"
#include "connect-sessions/pill/ConnectPillView.h"
#include "connect-sessions/pill/ConnectPillWindow.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/FloatingWindow.h"

namespace ConnectTestsPill {

namespace {

// A click at the button's centre, delivered to the panel's window as the
// window system delivers it, so it reaches whatever takes clicks there.
void clickOnce(ConnectPillPanel& panel, QWidget* button) {
    QWindow* window = panel.windowHandle();
    // A widget has no window handle until its native window exists, so the panel must have been
    // shown first. Otherwise no click is sent and the caller counts none.
    if (!window) return;
    // The position is in the panel's coordinates because the events go to its window, and Qt then
    // picks the child under the point. Anything covering the button would take the click.
    const QPointF at = button->mapTo(&panel, QRectF(button->rect()).center().toPoint());
    const QPointF global = panel.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The release reports no buttons held, since the left one has just gone up.
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QApplication::sendEvent(window, &release);
    // The speed and voice buttons open their menus: closed again at once.
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

// The panel shown (off screen) while another window of ours is the active
// one, as when the user works in Quorline's Settings; then Quorline loses
// the activation altogether.
struct Behaviour {
    // The length of the view's button list, null entries included.
    int buttons = 0;
    // Buttons that emitted clicked exactly once for a single press and release.
    int clickedFirstTime = 0;
    bool neverActive = false;
    bool staysWhenInactive = false;
};

// The order matters: the other window becomes active, the panel is shown and clicked, focus is
// read, and only then is activation taken away. The panel is left hidden.
Behaviour behaviour(ConnectPillPanel& panel) {
    Behaviour result;
    QWidget other;
    // Qt treats the window as shown, but nothing appears on the user's screen. The attribute must
    // be set before show().
    other.setAttribute(Qt::WA_DontShowOnScreen);
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    // Activation arrives through the event loop, so the loop runs until the other window has it or
    // the wait gives up.
    RunLoop::spinUntil([&] { return QApplication::activeWindow() == &other; }, 1.0, 0.01);

    const auto buttons = panel.pillView->allButtons();
    int clicked = 0;
    for (ConnectPillButton* b : buttons) {
        // A null button is skipped here but still counted in the total, so the two numbers differ
        // and the check fails.
        if (!b) continue;
        int count = 0;
        const QMetaObject::Connection counting = QObject::connect(b, &QAbstractButton::clicked, [&] { ++count; });
        clickOnce(panel, b);
        // The handler refers to the local count, so it must be disconnected before this pass of
        // the loop ends.
        QObject::disconnect(counting);
        if (count == 1) ++clicked;
    }
    result.buttons = int(buttons.size());
    result.clickedFirstTime = clicked;
    const QWidget* focused = QApplication::focusWidget();
    // Reading focus after the clicks covers them too. Besides not being the active window, the
    // panel may not contain the widget with keyboard focus.
    result.neverActive = QApplication::activeWindow() != &panel && !(focused && panel.isAncestorOf(focused));

    other.hide();
    QApplication::setActiveWindow(nullptr);
    // Lets events caused by losing activation be handled before visibility is read, or a late hide
    // would be missed.
    RunLoop::spin(0.02);
    result.staysWhenInactive = panel.isVisible();
    panel.hide();
    return result;
}

}  // namespace

void panel() {
    ConnectPillPanel panel;
    ConnectPillView* view = panel.pillView;
    const Qt::WindowFlags flags = panel.windowFlags();
    check("connect pill: panel: non-activating",
          flags.testFlag(Qt::WindowDoesNotAcceptFocus) && flags.testFlag(Qt::FramelessWindowHint) &&
              flags.testFlag(Qt::WindowStaysOnTopHint) && panel.testAttribute(Qt::WA_ShowWithoutActivating));
    const Behaviour b = behaviour(panel);
    check("connect pill: panel: never key or main", b.neverActive);
    check("connect pill: panel: joins all Spaces and full-screen ones",
          FloatingWindow::keptOnEveryDesktop(&panel) && flags.testFlag(Qt::WindowStaysOnTopHint));
    check("connect pill: panel: stays when Quorline is not active", b.staysWhenInactive);
    check("connect pill: panel: every button works on first click", b.buttons == 6 && b.clickedFirstTime == 6,
          [&] { return QString::number(b.buttons); });
    ConnectPillModel m{SessionPhase::playing, 1.0, 0, 2, 0.5, QStringLiteral("Alpha"), std::nullopt, std::nullopt, std::nullopt};
    view->apply(m);
    QStringList tips;
    bool labelled = true;
    for (ConnectPillButton* b : view->allButtons()) {
        // A dash marks a missing tooltip, so the failure text shows which button lacks it by
        // position.
        tips << (b->toolTip().isEmpty() ? QStringLiteral("-") : b->toolTip());
        labelled = labelled && !b->toolTip().isEmpty() && !b->accessibleName().isEmpty() && !b->objectName().isEmpty();
    }
    check("connect pill: panel: every control has a tooltip and an accessibility label",
          labelled && view->iconView->toolTip() == "Alpha", [&] { return tips.join(","); });
    // The spinner shows only while loading, so the phase is changed before the hit test on it.
    m.phase = SessionPhase::loading;
    m.progress = 0;
    view->apply(m);
    panel.resize(view->sizeHint());
    // The layout must be settled before any geometry is read for the points below.
    view->adjustSize();
    const QPoint playCentre = view->playButton->geometry().center();
    check("connect pill: panel: a click on the loading spinner is the play button's",
          view->hitTarget(playCentre) == view->playButton);
    check("connect pill: panel: a click on the icon takes the first click",
          view->hitTarget(view->iconView->geometry().topLeft() + QPoint(9, 9)) == view->iconView);
    // Two pixels above the bottom edge at mid-width lies below the controls, so the view itself
    // must be hit.
    check("connect pill: panel: a click on the background is the pill's own (it drags)",
          view->hitTarget(QPoint(view->width() / 2, view->height() - 2)) == view);
    const int h = view->height();
    check("connect pill: panel: compact capsule height", h >= 34 && h <= 36, [&] { return QString::number(h); });

    struct Name {
        QString in, out;
    };
    bool names = true;
    // Ten characters is the limit: Alexandria fits exactly, while the eleven of Abcdefghijk become
    // nine plus the ellipsis, ten in all.
    for (const Name& n : {Name{"Samantha", "Samantha"}, Name{"Alexandria", "Alexandria"},
                          Name{"Abcdefghijk", QStringLiteral("Abcdefghi\u2026")}})
        names = names && ConnectPillView::shortVoiceName(n.in) == n.out;
    check("connect pill: voice names up to 10 characters stay, longer ones end in …", names);
    struct Step {
        double rate, checked;
    };
    bool steps = true;
    QStringList got;
    // 1.04 is nearer to 1.0 and 1.06 to 1.1, while 1.05 lies midway and takes the slower 1.0. A
    // rate of 0.3, which is no step itself, still gets the nearest one, 0.5.
    for (const Step& s : {Step{1.0, 1.0}, Step{1.04, 1.0}, Step{1.06, 1.1}, Step{1.05, 1.0}, Step{0.3, 0.5}, Step{2.125, 2.0}}) {
        const double c = ConnectPillView::checkedStep(s.rate);
        got << QString::number(c);
        // Compared exactly, so the function must return the step's own value and not a computed
        // one close to it.
        steps = steps && c == s.checked;
    }
    check("connect pill: speed menu checks the nearest step, the slower on a tie", steps, [&] { return got.join(","); });
}

}  // namespace ConnectTestsPill
