/*
 * Reads the window manager's stacking list over a short-lived connection and turns it into records
 * of the viewable client windows, topmost first. The searches by process and by point rest on that
 * order: each takes a fresh list and returns its first match. Failure to connect or to read the
 * list gives an empty result, so a search then finds nothing.
 */
#include "platform/x11/ClientWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/x11/X11ActivationRequest.h"
#include "platform/x11/X11ErrorTrap.h"

namespace ClientWindows {

std::vector<ClientWindow> stacked() {
    std::vector<ClientWindow> out;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return out;
    {
        // A window may go away while it is read.
        X11ErrorTrap trap(dpy);
        // Only existing atoms are looked up: None means no client has named the property on this
        // server, so no window can carry it and its read is skipped.
        const Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", True);
        const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", True);
        const Atom gtkId = XInternAtom(dpy, "_GTK_APPLICATION_ID", True);
        const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", True);
        const Window root = DefaultRootWindow(dpy);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (list != None &&
            XGetWindowProperty(dpy, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data && type == XA_WINDOW && format == 32) {
            // Xlib returns format 32 items as longs, 8 bytes each on 64-bit Linux, hence the cast
            // to unsigned long and not to a 32-bit type.
            const auto* windows = reinterpret_cast<unsigned long*>(data);
            // The property lists bottom to top.
            for (unsigned long i = count; i-- > 0;) {
                ClientWindow w;
                w.window = windows[i];
                if (wmPid != None) {
                    Atom t = None;
                    int f = 0;
                    unsigned long n = 0, a = 0;
                    unsigned char* p = nullptr;
                    if (XGetWindowProperty(dpy, w.window, wmPid, 0, 1, False, XA_CARDINAL, &t, &f, &n, &a, &p) ==
                            Success &&
                        p && t == XA_CARDINAL && f == 32 && n == 1) {
                        const unsigned long v = reinterpret_cast<unsigned long*>(p)[0];
                        // Zero and values beyond a signed 32-bit pid are ignored, leaving the
                        // field at its default.
                        if (v > 0 && v <= 0x7fffffffUL) w.pid = static_cast<pid_t>(v);
                    }
                    if (p) XFree(p);
                }
                if (gtkId != None && utf8 != None) {
                    Atom t = None;
                    int f = 0;
                    unsigned long n = 0, a = 0;
                    unsigned char* p = nullptr;
                    if (XGetWindowProperty(dpy, w.window, gtkId, 0, 256, False, utf8, &t, &f, &n, &a, &p) == Success &&
                        p && t == utf8 && f == 8)
                        w.gtkApplicationId =
                            QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
                    if (p) XFree(p);
                }
                XClassHint hint{};
                if (XGetClassHint(dpy, w.window, &hint)) {
                    if (hint.res_name) w.instanceName = QString::fromLocal8Bit(hint.res_name);
                    if (hint.res_class) w.className = QString::fromLocal8Bit(hint.res_class);
                    if (hint.res_name) XFree(hint.res_name);
                    if (hint.res_class) XFree(hint.res_class);
                }
                XWindowAttributes attrs;
                // Unmapped windows are left out, as is a window that vanished during the reads.
                if (XGetWindowAttributes(dpy, w.window, &attrs) && attrs.map_state == IsViewable) {
                    int x = 0, y = 0;
                    Window child = None;
                    // A window manager may have put the client inside a frame, so its own x and y
                    // can be relative to that: at (4, 24) in a borderless frame at (100, 50) the
                    // root position is (104, 74).
                    XTranslateCoordinates(dpy, w.window, root, 0, 0, &x, &y, &child);
                    w.frame = QRect(x, y, attrs.width, attrs.height);
                    out.push_back(w);
                }
            }
        }
        if (data) XFree(data);
    }
    // The trap's destructor syncs on this connection, so its block has to end before the close.
    XCloseDisplay(dpy);
    return out;
}

bool activate(unsigned long window) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const bool sent = X11ActivationRequest::send(dpy, window);
    XCloseDisplay(dpy);
    return sent;
}

std::optional<unsigned long> windowOf(pid_t pid) {
    for (const ClientWindow& w : stacked())
        if (w.pid == pid) return w.window;
    return std::nullopt;
}

std::optional<unsigned long> at(const QPoint& point) {
    for (const ClientWindow& w : stacked())
        if (w.frame.contains(point)) return w.window;
    return std::nullopt;
}

}  // namespace ClientWindows
