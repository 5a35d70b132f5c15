// A compositing manager owns the _NET_WM_CM_S<screen> selection while it runs
// (the EWMH rule); its owner is asked again once a second while watching.
#include <QGuiApplication>
#include <QTimer>

#include <X11/Xlib.h>

#include "platform/Compositing.h"
#include "platform/NotificationCenter.h"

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

void watch() {
    static QTimer* timer = nullptr;
    if (timer || !qGuiApp || !display()) return;
    timer = new QTimer(qGuiApp);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, [] {
        const bool now = ownerPresent();
        if (lastSeen == now) return;
        lastSeen = now;
        if (!forced()) NotificationCenter::shared().post(changed());
    });
    timer->start();
}

}  // namespace Compositing
