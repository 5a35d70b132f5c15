// Reads PRIMARY on a private connection: ask the owner to convert it to
// UTF8_STRING (else STRING) onto a window of ours and wait for its answer.
// Large selections sent in pieces (INCR) are not read here: the caller then
// copies through the clipboard instead.
#include <poll.h>

#include <chrono>

#include "platform/x11/ActiveWindow.h"
#include "platform/x11/PrimarySelection.h"
#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace PrimarySelection {
namespace {

using Clock = std::chrono::steady_clock;

// All resources of one client share the id bits outside the server's
// resource mask (the same for every client; Xlib keeps it in private4).
bool sameClient(Display* dpy, unsigned long a, unsigned long b) {
    const XID mask = reinterpret_cast<_XPrivDisplay>(dpy)->private4;
    return (a & ~mask) == (b & ~mask);
}

bool waitForNotify(Display* dpy, Window win, Clock::time_point deadline, XSelectionEvent& out) {
    for (;;) {
        XEvent ev;
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (ev.type == SelectionNotify && ev.xselection.requestor == win) {
                out = ev.xselection;
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
}

std::optional<QString> convert(Display* dpy, Window win, Atom target, Clock::time_point deadline) {
    const Atom property = XInternAtom(dpy, "QUORLINE_PRIMARY", False);
    XConvertSelection(dpy, XA_PRIMARY, target, property, win, CurrentTime);
    XFlush(dpy);
    XSelectionEvent reply{};
    if (!waitForNotify(dpy, win, deadline, reply) || reply.property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<QString> text;
    if (XGetWindowProperty(dpy, win, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8 && type != XInternAtom(dpy, "INCR", False)) {
        const auto* bytes = reinterpret_cast<const char*>(data);
        text = target == XA_STRING ? QString::fromLatin1(bytes, static_cast<qsizetype>(count))
                                   : QString::fromUtf8(bytes, static_cast<qsizetype>(count));
    }
    if (data) XFree(data);
    return text;
}

}  // namespace

std::optional<QString> frontmostText(double timeoutSeconds) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return std::nullopt;
    std::optional<QString> text;
    {
        X11ErrorTrap trap(dpy);
        const Window owner = XGetSelectionOwner(dpy, XA_PRIMARY);
        const auto active = ActiveWindow::window();
        if (owner != None && (!active || sameClient(dpy, owner, *active))) {
            const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
            const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
            text = convert(dpy, win, XInternAtom(dpy, "UTF8_STRING", False), deadline);
            if (!text) text = convert(dpy, win, XA_STRING, deadline);
            XDestroyWindow(dpy, win);
        }
    }
    XCloseDisplay(dpy);
    return text;
}

}  // namespace PrimarySelection
