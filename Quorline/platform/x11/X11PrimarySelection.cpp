// Reads PRIMARY on a private connection: ask the owner to convert it to
// UTF8_STRING (else STRING) onto a window of ours and wait for its answer.
// A large selection comes in pieces (INCR, GTK's above 256 KB): each piece
// is taken off the property until an empty one ends it.
#include <poll.h>

#include <QByteArray>
#include <chrono>

#include "platform/x11/ActiveWindow.h"
#include "platform/x11/PrimarySelection.h"
#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace PrimarySelection {
namespace {

// Far more than any text read aloud (a book is a few megabytes).
constexpr qsizetype kLargestSelection = qsizetype(64) << 20;

using Clock = std::chrono::steady_clock;

// All resources of one client share the id bits outside the server's
// resource mask (the same for every client; Xlib keeps it in private4).
bool sameClient(Display* dpy, unsigned long a, unsigned long b) {
    const XID mask = reinterpret_cast<_XPrivDisplay>(dpy)->private4;
    return (a & ~mask) == (b & ~mask);
}

// The next event for our window that `wanted` accepts, until the deadline.
template <typename Wanted>
bool waitFor(Display* dpy, Window win, Clock::time_point deadline, XEvent& out, Wanted wanted) {
    for (;;) {
        while (XPending(dpy)) {
            XNextEvent(dpy, &out);
            if (out.xany.window == win && wanted(out)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
}

struct Piece {
    Atom type = None;
    QByteArray bytes;
};

// Takes the property off the window (deleting it tells an INCR owner to send on).
std::optional<Piece> take(Display* dpy, Window win, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, win, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    Piece piece{type, {}};
    if (data && format == 8) piece.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
    if (data) XFree(data);
    if (format != 8 && format != 32) return std::nullopt;
    return piece;
}

std::optional<QString> convert(Display* dpy, Window win, Atom target, double timeoutSeconds,
                               Clock::time_point deadline) {
    const Atom property = XInternAtom(dpy, "QUORLINE_PRIMARY", False);
    XConvertSelection(dpy, XA_PRIMARY, target, property, win, CurrentTime);
    XFlush(dpy);
    XEvent ev;
    const auto notify = [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == win; };
    if (!waitFor(dpy, win, deadline, ev, notify) || ev.xselection.property == None) return std::nullopt;
    auto first = take(dpy, win, property);
    if (!first) return std::nullopt;
    QByteArray bytes;
    if (first->type == XInternAtom(dpy, "INCR", False)) {
        // Every piece may take the owner as long as the first answer did.
        const auto newPiece = [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        };
        for (;;) {
            const auto pieceDeadline =
                Clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
            if (!waitFor(dpy, win, pieceDeadline, ev, newPiece)) return std::nullopt;
            auto piece = take(dpy, win, property);
            if (!piece) return std::nullopt;
            if (piece->bytes.isEmpty()) break;
            // An owner that never ends its pieces is not a text to read.
            if (bytes.size() + piece->bytes.size() > kLargestSelection) return std::nullopt;
            bytes += piece->bytes;
        }
    } else {
        if (first->type == None) return std::nullopt;
        bytes = first->bytes;
    }
    return target == XA_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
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
            // The pieces of a large selection are announced as property changes.
            XSelectInput(dpy, win, PropertyChangeMask);
            const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
            text = convert(dpy, win, XInternAtom(dpy, "UTF8_STRING", False), timeoutSeconds, deadline);
            if (!text) text = convert(dpy, win, XA_STRING, timeoutSeconds, deadline);
            XDestroyWindow(dpy, win);
        }
    }
    XCloseDisplay(dpy);
    return text;
}

}  // namespace PrimarySelection
