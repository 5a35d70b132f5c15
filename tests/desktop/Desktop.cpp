/*
 * Drives and observes a live X11 desktop for tests: it reads window-manager properties, fakes
 * keyboard and pointer input through XTest, captures the screen and runs helper processes. Most
 * calls share one lazily opened display connection, while isKeyDown and dragInBackground open
 * their own. Fake input is followed by XSync, so the server has processed it on return, but the
 * receiving application may not have handled it yet. Results that arrive later are awaited with
 * waitUntil, which polls a condition while Qt's events keep flowing. Keys are given by X keysym
 * name, and window and pointer positions are in root-window pixels.
 */
#include "desktop/Desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "platform/files/Bundle.h"

namespace desktop {

namespace {

// Opened on first use and kept for the life of the process. Failure aborts, so callers never check
// for null.
Display* display() {
    static Display* dpy = [] {
        Display* d = XOpenDisplay(nullptr);
        if (!d) qFatal("desktop: cannot open the display (is this test running on the bed?)");
        return d;
    }();
    return dpy;
}

Atom atom(const char* name) { return XInternAtom(display(), name, False); }

// Missing property, other type, other format or failed request all give an empty vector, so
// callers can't tell these apart.
std::vector<unsigned long> cardinals(WindowId window, const char* property, Atom type) {
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // The length is in 32-bit units, so at most 4096 values are read.
    if (XGetWindowProperty(display(), window, atom(property), 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        // Xlib hands out format 32 data as an array of long, even where long has 64 bits, hence
        // the element type.
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.assign(values, values + count);
    }
    // Xlib may allocate a buffer even for zero items, so freeing depends on the pointer and not on
    // the count.
    if (data) XFree(data);
    return out;
}

// Reads at most 1024 units of four bytes, that is 4096 bytes. A window that sets only the older
// WM_NAME yields an empty string.
QString title(WindowId window) {
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    QString out;
    if (XGetWindowProperty(display(), window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &actual,
                           &format, &count, &after, &data) == Success &&
        data)
        out = QString::fromUtf8(reinterpret_cast<char*>(data), int(count));
    if (data) XFree(data);
    return out;
}

// Aborts for a keysym that no key carries; call giveKey first for symbols the layout may lack.
KeyCode keycodeFor(const QString& keysym) {
    KeySym sym = XStringToKeysym(keysym.toLatin1().constData());
    if (sym == NoSymbol) qFatal("desktop: unknown keysym %s", qPrintable(keysym));
    KeyCode code = XKeysymToKeycode(display(), sym);
    if (!code) qFatal("desktop: no key for keysym %s", qPrintable(keysym));
    return code;
}

void fakeKey(KeyCode code, bool down) {
    XTestFakeKeyEvent(display(), code, down, CurrentTime);
    XSync(display(), False);
}

// A keycode without any keysym, borrowed while a character is typed.
KeyCode spareKeycode() {
    int minCode, maxCode, perCode;
    XDisplayKeycodes(display(), &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(display(), KeyCode(minCode), maxCode - minCode + 1, &perCode);
    KeyCode spare = 0;
    // Each keycode owns perCode consecutive entries: with minCode 8 and perCode 7, keycode 10
    // starts at index 14. Only a keycode whose entries are all NoSymbol qualifies.
    for (int code = maxCode; code >= minCode && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            if (map[(code - minCode) * perCode + i] != NoSymbol) empty = false;
        if (empty) spare = KeyCode(code);
    }
    XFree(map);
    if (!spare) qFatal("desktop: no spare keycode to type with");
    return spare;
}

void pause(int ms) { QThread::msleep(ms); }

// A spare key given the symbol on both levels for the rest of the session:
// a busy client may read the keyboard mapping only after a key arrived, and
// must still find the symbol there.
KeyCode borrowKey(KeySym sym) {
    // The mapping is not restored afterwards, so each newly borrowed symbol uses up one spare
    // keycode.
    const KeyCode spare = spareKeycode();
    // With the symbol on both levels the result doesn't depend on Shift, and typeText finds it on
    // the first level and adds no Shift.
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(display(), spare, 2, both, 1);
    XSync(display(), False);
    pause(15);  // clients must see the new mapping before the key
    return spare;
}

}  // namespace

// The condition is checked once more after the deadline, so it runs at least once even with zero
// seconds. It must be cheap to repeat, since it is polled every 10 ms or a little more.
bool waitUntil(const std::function<bool()>& ready, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        if (ready()) return true;
        // Lets widgets of this process paint and react while the test waits; without it a
        // condition that depends on them could not come true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return ready();
}

std::optional<WindowId> waitForWindow(const QString& wanted, double seconds) {
    std::optional<WindowId> found;
    waitUntil(
        [&] {
            // The title must match exactly. The window manager lists clients oldest first, so
            // among equal titles the oldest window wins.
            for (unsigned long w : cardinals(DefaultRootWindow(display()), "_NET_CLIENT_LIST", XA_WINDOW))
                if (title(w) == wanted) {
                    found = w;
                    return true;
                }
            return false;
        },
        seconds);
    return found;
}

std::vector<WindowId> windowsOf(pid_t pid) {
    std::vector<WindowId> out;
    // Only windows managed by the window manager are seen here; mappedWindowsOf also finds the
    // others. A window without a pid gives an empty optional, which equals no pid.
    for (unsigned long w : cardinals(DefaultRootWindow(display()), "_NET_CLIENT_LIST", XA_WINDOW))
        if (windowPid(w) == pid) out.push_back(w);
    return out;
}

QString windowTitle(WindowId window) { return title(window); }

QScreen* splitAndTakeTheSecondDisplay() {
    if (!splitIntoTwoMonitors()) return nullptr;
    // The server knows the new monitors before Qt does, as Qt learns of them through events, so
    // wait until it lists both.
    if (!waitUntil([] { return QGuiApplication::screens().size() == 2; }, 10)) return nullptr;
    QScreen* primary = QGuiApplication::primaryScreen();
    const auto screens = QGuiApplication::screens();
    // Returns whichever screen is not primary, without relying on the order of the list. Qt owns
    // the pointer.
    return screens.front() == primary ? screens.back() : screens.front();
}

std::vector<QRect> workAreas() {
    const auto values = cardinals(DefaultRootWindow(display()), "_NET_WORKAREA", XA_CARDINAL);
    std::vector<QRect> out;
    // Four values make one rectangle, x, y, width, height, and an incomplete tail is dropped: 8
    // values give two rectangles, 6 give one.
    for (size_t i = 0; i + 3 < values.size(); i += 4)
        out.emplace_back(int(values[i]), int(values[i + 1]), int(values[i + 2]), int(values[i + 3]));
    return out;
}

void setWorkAreas(const std::vector<QRect>& areas) {
    // Format 32 data must be passed to Xlib as long; an array of int would be misread where long
    // has 64 bits.
    std::vector<long> values;
    for (const QRect& r : areas)
        for (const int v : {r.x(), r.y(), r.width(), r.height()}) values.push_back(v);
    XChangeProperty(display(), DefaultRootWindow(display()), atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    XSync(display(), False);
}

bool splitIntoTwoMonitors() {
    Display* d = display();
    int event = 0, error = 0, major = 0, minor = 0;
    // Monitor objects came with RandR 1.5, so older servers can't be split.
    if (!XRRQueryExtension(d, &event, &error) || !XRRQueryVersion(d, &major, &minor) || (major == 1 && minor < 5))
        return false;
    const Window root = DefaultRootWindow(d);
    const int screen = DefaultScreen(d);
    const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    const int widthMm = DisplayWidthMM(d, screen), heightMm = DisplayHeightMM(d, screen);
    XRRScreenResources* resources = XRRGetScreenResources(d, root);
    // The left monitor needs an output to own, so a screen without outputs can't be split.
    if (!resources || resources->noutput < 1) {
        if (resources) XRRFreeScreenResources(resources);
        return false;
    }
    for (int half = 0; half < 2; ++half) {
        // The second argument is the number of outputs to make room for: one on the left, none on
        // the right.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(d, half == 0 ? 1 : 0);
        const QByteArray name = half == 0 ? "QL-LEFT" : "QL-RIGHT";
        monitor->name = XInternAtom(d, name.constData(), False);
        monitor->primary = half == 0;
        // Multiplies before halving: a width of 1920 gives x 0 and 960. With an odd width such as
        // 1921 both halves are 960 wide and the last column belongs to neither.
        monitor->x = half * width / 2;
        monitor->y = 0;
        monitor->width = width / 2;
        monitor->height = height;
        monitor->mwidth = widthMm / 2;
        monitor->mheight = heightMm;
        // The left monitor takes the screen's output; the right one has none.
        if (half == 0) monitor->outputs[0] = resources->outputs[0];
        XRRSetMonitor(d, root, monitor);
        XRRFreeMonitors(monitor);
    }
    XRRFreeScreenResources(resources);
    XSync(d, False);
    // True means the requests were sent and processed by the server; Qt may still show the old
    // screens.
    return true;
}

std::vector<WindowId> stackingOrder() {
    // By the EWMH convention the list runs from the bottom window to the top one.
    const auto v = cardinals(DefaultRootWindow(display()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    return {v.begin(), v.end()};
}

std::optional<WindowId> activeWindow() {
    auto v = cardinals(DefaultRootWindow(display()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // A window manager may publish None while nothing is active, which counts the same as a
    // missing property.
    if (v.empty() || v[0] == None) return std::nullopt;
    return v[0];
}

std::optional<pid_t> windowPid(WindowId window) {
    // The property is set by the client itself, so a window can lack it.
    auto v = cardinals(window, "_NET_WM_PID", XA_CARDINAL);
    if (v.empty()) return std::nullopt;
    return pid_t(v[0]);
}

std::optional<pid_t> activeWindowPid() {
    auto w = activeWindow();
    return w ? windowPid(*w) : std::nullopt;
}

std::optional<Geometry> windowGeometry(WindowId window) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display(), window, &attrs)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The position in attrs is relative to the parent, often a window manager's frame. A window at
    // 4,24 in a frame at 100,50 must be reported at 104,74, so its origin is translated to the
    // root. The size is that of the window without its frame.
    XTranslateCoordinates(display(), window, DefaultRootWindow(display()), 0, 0, &x, &y, &child);
    return Geometry{x, y, attrs.width, attrs.height};
}

bool passesClicksThrough(WindowId window) {
    Display* dpy = display();
    XSync(dpy, False);
    // The window and every window above it up to the root (a frame the
    // window manager shapes after the window, in its own time).
    const Window root = DefaultRootWindow(dpy);
    for (Window w = window; w && w != root;) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(dpy, w, ShapeInput, &count, &ordering);
        if (rects) XFree(rects);
        // An unshaped window reports its whole area as one rectangle; only an explicitly empty
        // input region gives zero. One window in the chain that takes input is enough to answer
        // false.
        if (count != 0) return false;
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &n)) return false;
        if (children) XFree(children);
        w = parent;
    }
    return true;
}

std::vector<MappedWindow> mappedWindowsOf(pid_t pid) {
    std::vector<MappedWindow> out;
    const Window root = DefaultRootWindow(display());
    const std::vector<unsigned long> managed = cardinals(root, "_NET_CLIENT_LIST", XA_WINDOW);
    // Walks the whole window tree, since embedded and override-redirect windows are absent from
    // the managed list. A parent is reported before its matching children.
    std::function<void(Window, bool)> walk = [&](Window w, bool underRoot) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display(), w, &rootReturn, &parent, &children, &count)) return;
        // Copied so the Xlib list can be freed before the recursion goes deeper.
        std::vector<Window> kids(children, children + count);
        if (children) XFree(children);
        for (Window child : kids) {
            XWindowAttributes attrs;
            // Viewable means mapped along with all ancestors, so nothing below a skipped window
            // could be visible and its subtree is left out.
            if (!XGetWindowAttributes(display(), child, &attrs) || attrs.map_state != IsViewable) continue;
            if (windowPid(child) == pid) {
                // A window manager's frame sits between a managed window and the root.
                const bool embedded = !underRoot && std::find(managed.begin(), managed.end(), child) == managed.end();
                if (auto g = windowGeometry(child))
                    out.push_back(MappedWindow{child, *g, bool(attrs.override_redirect), embedded});
            }
            walk(child, false);
        }
    };
    walk(root, true);
    return out;
}

QStringList windowStates(WindowId window) {
    QStringList names;
    // Gives atom names such as _NET_WM_STATE_ABOVE; a window without states gives an empty list.
    for (unsigned long a : cardinals(window, "_NET_WM_STATE", XA_ATOM))
        if (char* name = XGetAtomName(display(), Atom(a))) {
            names << QString::fromLatin1(name);
            XFree(name);
        }
    return names;
}

void activate(WindowId window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // a pager's request: the window manager obeys it
    e.xclient.data.l[1] = CurrentTime;
    // The request goes to the root, where the window manager listens with these masks. It acts in
    // its own time, so wait for activeWindow to change before relying on the focus.
    XSendEvent(display(), DefaultRootWindow(display()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display(), False);
}

void giveKey(const QString& keysym) {
    KeySym sym = XStringToKeysym(keysym.toLatin1().constData());
    if (sym == NoSymbol) qFatal("desktop: unknown keysym %s", qPrintable(keysym));
    // Does nothing when some key already carries the symbol, so repeated calls don't use up spare
    // keycodes.
    if (!XKeysymToKeycode(display(), sym)) borrowKey(sym);
}

// The key stays down in the server until the matching keyUp, even across later calls.
void keyDown(const QString& keysym) { fakeKey(keycodeFor(keysym), true); }
void keyUp(const QString& keysym) { fakeKey(keycodeFor(keysym), false); }

void tapKey(const QString& keysym, int times, int heldMs, int gapMs) {
    const KeyCode code = keycodeFor(keysym);
    for (int i = 0; i < times; ++i) {
        // The last argument is a delay in milliseconds kept by the server, so scheduling of this
        // process doesn't stretch the timing. Two taps held 30 with a gap of 100 press at 0 and
        // 130 and release at 30 and 160. CurrentTime is zero, meaning no delay.
        XTestFakeKeyEvent(display(), code, True, i == 0 ? CurrentTime : gapMs);
        XTestFakeKeyEvent(display(), code, False, heldMs);
    }
    XSync(display(), False);
}

bool isKeyDown(const QString& keysym) {
    // A failed connection or a symbol without a key also reads as not down.
    Display* own = XOpenDisplay(nullptr);
    if (!own) return false;
    const KeyCode code = XKeysymToKeycode(own, XStringToKeysym(keysym.toLatin1().constData()));
    char keys[32] = {};
    XQueryKeymap(own, keys);
    XCloseDisplay(own);
    // The server returns one bit per keycode: keycode 50 is bit 2 of byte 6. Keycode 0 means no
    // key was found.
    return code && ((keys[code / 8] >> (code % 8)) & 1);
}

void pressKey(const QString& keysym, const QStringList& modifiers) {
    // Modifiers go down first and come up last, in reverse order, so the key is both pressed and
    // released under all of them.
    for (const auto& m : modifiers) keyDown(m);
    keyDown(keysym);
    keyUp(keysym);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) keyUp(*it);
}

void typeText(const QString& text) {
    Display* dpy = display();
    // UCS-4 turns a surrogate pair into one character, so it is typed as one symbol.
    for (char32_t c : text.toUcs4()) {
        // Latin-1 characters are their own keysyms; others carry the Unicode flag, so U+20AC
        // becomes 0x010020AC.
        KeySym sym = c < 0x100 ? KeySym(c) : KeySym(0x01000000 | c);
        if (c == '\n') sym = XK_Return;
        KeyCode code = XKeysymToKeycode(dpy, sym);
        if (!code) code = borrowKey(sym);
        // A symbol on the key's second level needs Shift.
        const bool shifted = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy, code, 0, 1) == sym;
        if (shifted) keyDown("Shift_L");
        fakeKey(code, true);
        fakeKey(code, false);
        if (shifted) keyUp("Shift_L");
        pause(5);
    }
}

void click(int x, int y, int button) {
    // The motion comes first so that the press lands on the target; -1 stands for the screen the
    // pointer is on.
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display(), unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(display(), unsigned(button), False, CurrentTime);
    XSync(display(), False);
}

void movePointer(int x, int y) {
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XSync(display(), False);
}

void mouseDown(int button) {
    XTestFakeButtonEvent(display(), unsigned(button), True, CurrentTime);
    XSync(display(), False);
}

void mouseUp(int button) {
    XTestFakeButtonEvent(display(), unsigned(button), False, CurrentTime);
    XSync(display(), False);
}

std::optional<QRect> embeddedTrayIcon() {
    // The icon's widget class is internal to Qt and can only be recognised by name. Its place is
    // asked from the server, as its window sits inside one owned by the tray.
    for (QWidget* w : QApplication::allWidgets())
        if (QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" && w->isVisible())
            if (const auto g = windowGeometry(w->winId())) return QRect(g->x, g->y, g->width, g->height);
    return std::nullopt;
}

bool rightClickUntil(const std::function<std::optional<QRect>()>& where, const std::function<bool()>& opened) {
    bool open = false;
    // A busy machine's application may take seconds to show its menu, and a
    // press sent again meanwhile closes it as it opens: each press waits longer.
    for (const double wait : {3.0, 6.0, 10.0, 10.0, 10.0}) {
        if (open) break;
        // Asked again before each press, as the icon may have moved; no icon ends the attempts at
        // once.
        const auto icon = where();
        if (!icon) return false;
        movePointer(icon->center().x(), icon->center().y());
        mouseDown(3);
        // The button stays down while waiting and is released whatever the outcome, so no attempt
        // leaves it pressed.
        open = waitUntil(opened, wait);
        mouseUp(3);
    }
    return open;
}

namespace {

// Waits (at most a few seconds) until the application's event loop has run
// two turns, so the pointer events sent before have been handled: a loaded
// machine must not see the release before the drag has begun.
void waitForEventLoopTurns() {
    auto* app = QCoreApplication::instance();
    // On the application's own thread the wait would block the very loop it waits for.
    if (!app || QThread::currentThread() == app->thread()) return;
    for (int turn = 0; turn < 2; ++turn) {
        // Shared with the queued call, which may run after a timeout has ended this function; a
        // local promise would be gone by then.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ran = done->get_future();
        QMetaObject::invokeMethod(
            app, [done] { done->set_value(); }, Qt::QueuedConnection);
        // A stuck loop ends the wait after the first timeout, without trying the second turn.
        if (ran.wait_for(std::chrono::seconds(3)) != std::future_status::ready) return;
    }
}

}  // namespace

// The caller must join the returned thread, and should keep the application's event loop running
// meanwhile: otherwise every pause runs into its timeout of 3 seconds.
std::thread dragInBackground(int fromX, int fromY, int toX, int toY, int steps) {
    return std::thread([=] {
        // The thread uses its own connection, so its requests don't mix with those made on the
        // shared one.
        Display* own = XOpenDisplay(nullptr);
        if (!own) return;
        const auto pause = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            waitForEventLoopTurns();
        };
        XTestFakeMotionEvent(own, -1, fromX, fromY, CurrentTime);
        XSync(own, False);
        pause();
        XTestFakeButtonEvent(own, 1, True, CurrentTime);
        XSync(own, False);
        for (int i = 1; i <= steps; ++i) {
            pause();
            // The last step lands exactly on the target: from 100 to 200 in 4 steps gives 125,
            // 150, 175, 200.
            XTestFakeMotionEvent(own, -1, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps,
                                 CurrentTime);
            XSync(own, False);
        }
        // Rests at the target for at least 200 ms, so the application can handle the last motion
        // before the drop.
        for (int i = 0; i < 5; ++i) pause();
        XTestFakeButtonEvent(own, 1, False, CurrentTime);
        XSync(own, False);
        XCloseDisplay(own);
    });
}

bool dragWhileSpinning(int fromX, int fromY, int toX, int toY, int steps) {
    std::thread drag = dragInBackground(fromX, fromY, toX, toY, steps);
    std::atomic<bool> dragged{false};
    // std::thread has no join with a timeout, so a second thread joins the drag and raises a flag
    // that waitUntil can poll.
    std::thread watch([&] {
        drag.join();
        dragged = true;
    });
    const bool ended = waitUntil([&] { return dragged.load(); }, 20);
    // Needed after a timeout too: the watcher refers to locals of this function, so a late drag
    // still delays the return. The result says only whether the drag ended within 20 seconds, not
    // whether a drop was accepted.
    watch.join();
    return ended;
}

void clickIn(WindowId window, int dx, int dy, int button) {
    // A window whose geometry can't be read gets no click, and the caller isn't told.
    if (auto g = windowGeometry(window)) click(g->x + dx, g->y + dy, button);
}

void clickOn(const QWidget* w, int button) {
    const QWidget* window = w->window();
    const auto placed = windowGeometry(window->winId());
    const QPoint inWindow = w->mapTo(window, w->rect().center());
    // The server's position of the top-level window is preferred; Qt's own idea of it serves only
    // when the server gives none.
    const QPoint p = placed ? QPoint(placed->x, placed->y) + inWindow : w->mapToGlobal(w->rect().center());
    click(p.x(), p.y(), button);
}

QImage screenshot(std::optional<WindowId> window) {
    Display* dpy = display();
    Window root = DefaultRootWindow(dpy);
    XWindowAttributes rootAttrs;
    XGetWindowAttributes(dpy, root, &rootAttrs);
    Geometry area{0, 0, rootAttrs.width, rootAttrs.height};
    // Reads from the root, so whatever covers the window appears in the picture. If the window's
    // geometry can't be read, the whole screen is taken.
    if (window)
        if (auto g = windowGeometry(*window)) area = *g;
    // Clip to the screen: XGetImage fails for areas outside it.
    int x0 = std::max(0, area.x), y0 = std::max(0, area.y);
    // A window at x -20 and 100 wide is cut to 0..80, so column 0 of the image is then column 20
    // of the window.
    int x1 = std::min(rootAttrs.width, area.x + area.width), y1 = std::min(rootAttrs.height, area.y + area.height);
    if (x1 <= x0 || y1 <= y0) return {};
    XImage* img = XGetImage(dpy, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!img) return {};
    QImage out(x1 - x0, y1 - y0, QImage::Format_RGB32);
    // The server's pixels carry no alpha, so the top byte is filled to make each one opaque.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, QRgb(XGetPixel(img, x, y)) | 0xff000000u);
    XDestroyImage(img);
    return out;
}

int countColour(const QImage& image, const QColor& colour, QRect* bounds) {
    int n = 0;
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by at most 5: for a target of 200, 195 to 205 match.
            if (std::abs(c.red() - colour.red()) < 6 && std::abs(c.green() - colour.green()) < 6 &&
                std::abs(c.blue() - colour.blue()) < 6) {
                ++n;
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    // Encloses every matching pixel, and is a null rectangle when none matched.
    if (bounds) *bounds = box;
    return n;
}

qint64 audioOutputBytes() {
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    // -1 means the variable is unset in this process; a file not yet created counts as 0 bytes.
    return file ? QFileInfo(QString::fromLocal8Bit(file)).size() : -1;
}

namespace {

// The furthest read position of `pid`'s descriptors open on the file with
// that device and inode; none when it holds the file nowhere.
std::optional<qint64> readPosition(pid_t pid, dev_t device, ino_t inode) {
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    DIR* fds = ::opendir(folder + "/fd");
    if (!fds) return std::nullopt;
    std::optional<qint64> furthest;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        struct stat st {};
        // stat follows the descriptor's link, so the file is recognised by device and inode
        // whatever path it was opened under. A descriptor closed in the meantime fails here and is
        // skipped.
        if (::stat(folder + "/fd/" + entry->d_name, &st) != 0 || st.st_dev != device || st.st_ino != inode) continue;
        QFile info(QString::fromLatin1(folder + "/fdinfo/" + entry->d_name));
        if (!info.open(QIODevice::ReadOnly)) continue;
        // The line reads like "pos:" followed by a tab and the offset; with several descriptors on
        // the file the largest offset counts.
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("pos:")) furthest = std::max(furthest.value_or(0), line.mid(4).trimmed().toLongLong());
    }
    ::closedir(fds);
    return furthest;
}

}  // namespace

bool waitUntilReadToEnd(pid_t pid, const QString& path, double seconds) {
    struct stat file {};
    // The size is taken once, before the wait, so the file must not grow meanwhile.
    if (::stat(QFile::encodeName(path).constData(), &file) != 0) return false;
    bool opened = false;
    return waitUntil(
        [&] {
            const auto at = readPosition(pid, file.st_dev, file.st_ino);
            // Remembers that the file was seen open, which separates "not opened yet" from "closed
            // again". Closing it counts as finished, wherever the reading stopped.
            if (at) opened = true;
            return opened && (!at || *at >= qint64(file.st_size));
        },
        seconds);
}

std::optional<qint64> readPosition(pid_t pid, const QString& path) {
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0) return std::nullopt;
    return readPosition(pid, file.st_dev, file.st_ino);
}

TrayHost::TrayHost() : process_(std::make_unique<QProcess>()) {
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                               "--height", "24", "--SetDockType", "true", "--transparent", "false"});
    // Until the start is seen the process is not "running", even with its tray up.
    process_->waitForStarted();
    // Owning this selection is how a tray announces itself on screen 0. A timeout isn't reported
    // here, so check running() afterwards.
    waitUntil([] { return XGetSelectionOwner(display(), atom("_NET_SYSTEM_TRAY_S0")) != None; }, 10);
}

TrayHost::~TrayHost() {
    process_->terminate();
    // Given 3 seconds to leave by itself, then killed; the last wait makes sure the process has
    // ended before its QProcess is destroyed.
    if (!process_->waitForFinished(3000)) process_->kill();
    process_->waitForFinished();
}

bool TrayHost::running() const {
    // Both are needed: the process can live without having become the tray, and the selection can
    // belong to another program.
    return process_->state() == QProcess::Running && XGetSelectionOwner(display(), atom("_NET_SYSTEM_TRAY_S0")) != None;
}

HelperWindow::HelperWindow(const QStringList& arguments) : process_(std::make_unique<QProcess>()) {
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(Bundle::executableDir() + "/quorline-test-window", arguments);
    // Until it has started the process is not "running", which the wait
    // below would take for an early exit.
    process_->waitForStarted();
    // The helper announces its window as "ready " and a decimal id, and mid(6) skips the prefix.
    // Without that line in 15 seconds window_ keeps its initial value.
    if (auto ready = waitForLine(QStringLiteral("ready "), 15)) window_ = ready->mid(6).toULong();
}

HelperWindow::~HelperWindow() {
    if (process_->state() == QProcess::Running) {
        // Asks the helper to end by itself first and kills it only after 3 seconds.
        send(QStringLiteral("quit"));
        if (!process_->waitForFinished(3000)) process_->kill();
    }
    process_->waitForFinished();
}

void HelperWindow::pump() {
    process_->waitForReadyRead(10);
    // Bytes are kept until their newline arrives and decoded only then, so a UTF-8 character split
    // between two reads stays whole. "rea" followed by "dy 5\nfo" yields the line "ready 5" and
    // keeps "fo".
    partial_ += process_->readAllStandardOutput();
    int nl;
    while ((nl = partial_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(partial_.left(nl));
        partial_.remove(0, nl + 1);
    }
}

std::optional<QString> HelperWindow::waitForLine(const QString& prefix, double seconds) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            pump();
            // Lines before the match are discarded, while those after it stay queued for the next
            // call or drainLines.
            while (!lines_.isEmpty()) {
                QString line = lines_.takeFirst();
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            // Ends the wait early once the helper has gone and its output is used up. The wait
            // then succeeds without a line, so the answer is taken from found and not from
            // waitUntil.
            return process_->state() != QProcess::Running && process_->bytesAvailable() == 0;
        },
        seconds);
    return found;
}

QStringList HelperWindow::drainLines() {
    // Collects output that has just arrived, waiting 10 ms at most; an unfinished last line stays
    // behind.
    pump();
    QStringList out;
    out.swap(lines_);
    return out;
}

void HelperWindow::send(const QString& command) {
    process_->write((command + "\n").toUtf8());
    // Pushes the command out now, without needing a turn of the event loop. It doesn't wait for
    // the helper to act on it.
    process_->waitForBytesWritten(1000);
}

// Qt reports 0 when the process is not running.
pid_t HelperWindow::pid() const { return pid_t(process_->processId()); }

}  // namespace desktop
