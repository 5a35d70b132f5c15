/*
 * Changes how the window manager treats a window, over Qt's own X connection. Changes go to the
 * manager as client messages or, for a window not yet mapped and for input and focus settings,
 * straight onto the window. Only setSticky polls for the manager's answer and so can block its
 * caller; the other setters flush and return.
 */
#include "platform/x11/X11WindowState.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

// The desktop number that means all desktops. cardinals() cuts items to 32 bits, so one read as
// 0xFFFFFFFFFFFFFFFF still compares equal.
constexpr unsigned long kAllDesktops = 0xFFFFFFFFul;

// Qt owns this connection, so it is not closed here. Null without an application or on another
// platform.
Display* display() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// `most` counts 32-bit items and cuts a longer list there. A missing property, another type and a
// failed read all give an empty list.
std::vector<unsigned long> cardinals(Display* dpy, Window w, Atom property, Atom type, long most = 64) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, w, property, 0, most, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        // Format-32 items come as longs, sign-extended on 64-bit systems.
        auto* values = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) out.push_back(values[i] & 0xFFFFFFFFul);
    }
    if (data) XFree(data);
    return out;
}

// The window manager listens on the root window, so the event goes there and `w` only names the
// window meant. Callers flush.
void clientMessage(Display* dpy, Window w, Atom type, unsigned long a, unsigned long b, unsigned long c = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(a);
    e.xclient.data.l[1] = static_cast<long>(b);
    e.xclient.data.l[2] = static_cast<long>(c);
    e.xclient.data.l[3] = 1;  // a normal application asks
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// The hints the window manager supports: one it does not would never answer
// a request for it.
std::vector<unsigned long> supportedHints(Display* dpy) {
    return cardinals(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_SUPPORTED", False), XA_ATOM, 4096);
}

bool lists(const std::vector<unsigned long>& hints, Display* dpy, const char* hint) {
    return std::find(hints.begin(), hints.end(), XInternAtom(dpy, hint, False)) != hints.end();
}

// Either mark is enough, desktop number or state. Turning sticky off is thus confirmed only when
// both are gone.
bool stickyNow(Display* dpy, Window w) {
    const Atom desktop = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom sticky = XInternAtom(dpy, "_NET_WM_STATE_STICKY", False);
    const auto desk = cardinals(dpy, w, desktop, XA_CARDINAL);
    if (!desk.empty() && desk.front() == kAllDesktops) return true;
    for (unsigned long a : cardinals(dpy, w, state, XA_ATOM))
        if (a == sticky) return true;
    return false;
}

}  // namespace

namespace X11WindowState {

// True only once the properties show the wished state; false may also follow a request sent but
// not answered within about 1 s.
bool setSticky(uintptr_t window, bool sticky) {
    Display* dpy = display();
    if (!dpy || !window) return false;
    const Window w = static_cast<Window>(window);
    const Atom desktop = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    // Without desktops in the window manager there is nothing to wait for:
    // each wait below would run out, holding the interface up.
    const std::vector<unsigned long> hints = supportedHints(dpy);
    const bool desktops = lists(hints, dpy, "_NET_WM_DESKTOP");
    if (!desktops && !lists(hints, dpy, "_NET_WM_STATE_STICKY")) return false;
    // A request for a window the manager has not taken on yet is lost: wait
    // until it has (it then gives the window its desktop), at most about 1 s.
    for (int i = 0; desktops && i < 100 && cardinals(dpy, w, desktop, XA_CARDINAL).empty(); ++i) {
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const Atom current = XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom stickyAtom = XInternAtom(dpy, "_NET_WM_STATE_STICKY", False);
    unsigned long target = kAllDesktops;
    // A window let go needs a desktop to land on: the current one, or 0 when none is named. With
    // desktop 2 current, the message asks for 2.
    if (!sticky) {
        const auto cur = cardinals(dpy, DefaultRootWindow(dpy), current, XA_CARDINAL);
        target = cur.empty() ? 0 : cur.front();
    }
    clientMessage(dpy, w, desktop, target, 0);
    clientMessage(dpy, w, state, sticky ? 1 : 0, stickyAtom);  // 1 add, 0 remove
    XFlush(dpy);
    // The window manager answers by rewriting the window's properties.
    for (int i = 0; i < 100; ++i) {
        XSync(dpy, False);
        if (stickyNow(dpy, w) == sticky) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

namespace {
// The manager owns a mapped window's state and must be asked; before mapping, the property is
// written directly for it to read. `names` needs one entry at least, and a message carries only
// two.
void setStates(uintptr_t window, bool mapped, bool on, const std::vector<const char*>& names) {
    Display* dpy = display();
    if (!dpy || !window) return;
    const Window w = static_cast<Window>(window);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    std::vector<Atom> wanted;
    for (const char* name : names) wanted.push_back(XInternAtom(dpy, name, False));
    if (mapped) {
        clientMessage(dpy, w, state, on ? 1 : 0, wanted[0], wanted.size() > 1 ? wanted[1] : 0);  // 1 add, 0 remove
        XFlush(dpy);
        return;
    }
    // Other states are kept and the wanted ones dropped before being added again, so none is
    // doubled: ABOVE, SKIP_TASKBAR becomes ABOVE, SKIP_TASKBAR, SKIP_PAGER with skip on, and ABOVE
    // alone with it off.
    std::vector<Atom> atoms;
    for (unsigned long a : cardinals(dpy, w, state, XA_ATOM))
        if (std::find(wanted.begin(), wanted.end(), Atom(a)) == wanted.end()) atoms.push_back(Atom(a));
    if (on) atoms.insert(atoms.end(), wanted.begin(), wanted.end());
    XChangeProperty(dpy, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                    int(atoms.size()));
    XFlush(dpy);
}
}  // namespace

void setSkipTaskbar(uintptr_t window, bool mapped, bool skip) {
    setStates(window, mapped, skip, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
}

void setAbove(uintptr_t window, bool mapped, bool above) { setStates(window, mapped, above, {"_NET_WM_STATE_ABOVE"}); }

// An empty rectangle list leaves no input region, so clicks fall through to whatever lies beneath
// while the window is drawn as before.
void setInputTransparent(uintptr_t window) {
    Display* dpy = display();
    if (!dpy || !window) return;
    int event = 0, error = 0;
    if (!XShapeQueryExtension(dpy, &event, &error)) return;
    XShapeCombineRectangles(dpy, static_cast<Window>(window), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(dpy);
}

// A manager can give focus by the input hint or by a WM_TAKE_FOCUS message, so both are withdrawn.
void setTakesNoFocus(uintptr_t window) {
    Display* dpy = display();
    if (!dpy || !window) return;
    const Window w = static_cast<Window>(window);
    const Atom takeFocus = XInternAtom(dpy, "WM_TAKE_FOCUS", False);
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(dpy, w, &protocols, &count)) {
        std::vector<Atom> kept;
        for (int i = 0; i < count; ++i)
            if (protocols[i] != takeFocus) kept.push_back(protocols[i]);
        if (int(kept.size()) != count) XSetWMProtocols(dpy, w, kept.data(), int(kept.size()));
        XFree(protocols);
    }
    // Hints already set are kept but for the input field. A window with none gets a zeroed set on
    // the stack, which XFree must not see.
    XWMHints* hints = XGetWMHints(dpy, w);
    XWMHints fresh{};
    XWMHints* h = hints ? hints : &fresh;
    h->flags |= InputHint;
    h->input = False;
    XSetWMHints(dpy, w, h);
    if (hints) XFree(hints);
    XFlush(dpy);
}

bool isSticky(uintptr_t window) {
    Display* dpy = display();
    if (!dpy || !window) return false;
    XSync(dpy, False);
    return stickyNow(dpy, static_cast<Window>(window));
}

}  // namespace X11WindowState
