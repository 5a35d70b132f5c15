// A compositing manager owns the _NET_WM_CM_S<screen> selection while it runs
// (the EWMH rule). While watching, the server tells a connection of our own
// when the selection changes hands (XFixes); without XFixes its owner is
// asked again once a second.
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/queues/NotificationCenter.h"
#include "platform/x11/Compositing.h"

namespace {

Display* display() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool ownerPresent() {
    Display* dpy = display();
    // Off X11 (an offscreen rendering) nothing paints see-through pixels black.
    if (!dpy) return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name.constData(), False);
    return XGetSelectionOwner(dpy, selection) != None;
}

std::optional<bool> lastSeen;

}  // namespace

namespace Compositing {

const QString& changed() {
    static const QString name = QStringLiteral("quorline.compositingChanged");
    return name;
}

std::optional<bool>& forced() {
    static std::optional<bool> value;
    return value;
}

bool isActive() {
    if (forced()) return *forced();
    if (!lastSeen) lastSeen = ownerPresent();
    return *lastSeen;
}

double cornerRadius(double rounded) { return isActive() ? rounded : 0; }

namespace {

void ownerMayHaveChanged() {
    const bool now = ownerPresent();
    if (lastSeen == now) return;
    lastSeen = now;
    if (!forced()) NotificationCenter::shared().post(changed());
}

// The selection's changes of hands, told on a connection of our own.
bool watchWithXFixes() {
    Display* dpy = XOpenDisplay(DisplayString(display()));
    if (!dpy) return false;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(dpy, &event, &error)) {
        XCloseDisplay(dpy);
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name.constData(), False),
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XFlush(dpy);
    auto* notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, qGuiApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [dpy] {
        bool any = false;
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            any = true;
        }
        if (any) ownerMayHaveChanged();
    });
    return true;
}

}  // namespace

void watch() {
    static bool watching = false;
    if (watching || !qGuiApp || !display()) return;
    watching = true;
    if (watchWithXFixes()) return;
    auto* timer = new QTimer(qGuiApp);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, [] { ownerMayHaveChanged(); });
    timer->start();
}

}  // namespace Compositing
