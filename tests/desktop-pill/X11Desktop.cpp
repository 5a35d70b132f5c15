#include "X11Desktop.h"

#include <QByteArray>
#include <QGuiApplication>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// Borrowed from Qt, so it must not be closed here; needs a running QGuiApplication on the X11
// platform.
Display* xDisplay() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display(); }
}  // namespace

namespace x11desktop {

int stackingIndex(unsigned long window) {
    Display* dpy = xDisplay();
    const Window root = DefaultRootWindow(dpy);
    Window w = window, parent = 0, rootReturn = 0, *kids = nullptr;
    unsigned int count = 0;
    // Up to the root's child that holds it (the window manager's frame, if any).
    while (XQueryTree(dpy, w, &rootReturn, &parent, &kids, &count)) {
        if (kids) XFree(kids);
        kids = nullptr;
        if (parent == root || parent == 0) break;
        w = parent;
    }
    if (!XQueryTree(dpy, root, &rootReturn, &parent, &kids, &count)) return -1;
    int at = -1;
    // XQueryTree lists children from bottom to top, so a larger index is nearer the user.
    for (unsigned int i = 0; i < count; ++i)
        if (kids[i] == w) at = int(i);
    if (kids) XFree(kids);
    return at;
}

unsigned long announceCompositor() {
    Display* dpy = xDisplay();
    // Never mapped: it exists only because a selection needs an owner window.
    const Window owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    XSetSelectionOwner(dpy, XInternAtom(dpy, selection.constData(), False), owner, CurrentTime);
    XFlush(dpy);
    return owner;
}

void withdrawCompositor(unsigned long owner) {
    Display* dpy = xDisplay();
    // The server clears a selection when its owner window is destroyed, so no separate release is
    // needed.
    XDestroyWindow(dpy, owner);
    XFlush(dpy);
}

unsigned long addBottomPanel(int height) {
    Display* dpy = xDisplay();
    const int screen = DefaultScreen(dpy);
    const int width = DisplayWidth(dpy, screen), total = DisplayHeight(dpy, screen);
    const Window panel = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, total - height, unsigned(width),
                                             unsigned(height), 0, 0, 0x303030);
    // Type and struts are set before mapping, so the window manager finds them when it first
    // handles the window.
    Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy, panel, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each edge's span.
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
    // Format 32 data is passed as an array of long, even where long is 64 bits.
    XChangeProperty(dpy, panel, XInternAtom(dpy, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(dpy, panel, XInternAtom(dpy, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    XMapWindow(dpy, panel);
    XFlush(dpy);
    return panel;
}

void removePanel(unsigned long panel) {
    Display* dpy = xDisplay();
    XDestroyWindow(dpy, panel);
    XFlush(dpy);
}

}  // namespace x11desktop
