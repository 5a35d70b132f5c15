#pragma once
// Helpers for tests that run on the desktop test bed (quorline-desktop-bed):
// real X11 windows, XTest input, screenshots and a helper window in a process
// of its own. Every function talks to the display named by $DISPLAY and may be
// called from the test's main thread only.
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

class QScreen;
class QWidget;

namespace desktop {

using WindowId = unsigned long;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;  // root coordinates, top-left origin
};

// Polls `ready` (spinning the Qt event loop between tries) until it holds or the time is up.
bool waitUntil(const std::function<bool()>& ready, double seconds = 10);

// A managed top-level window whose title is `title`, once the window manager lists it.
std::optional<WindowId> waitForWindow(const QString& title, double seconds = 10);
// No part of the window, nor of the frame around it, takes pointer input.
bool passesClicksThrough(WindowId window);
std::optional<WindowId> activeWindow();
// The managed windows from the bottom of the stack to the top.
std::vector<WindowId> stackingOrder();
// The managed windows a process shows, in the window manager's order, and a window's title.
std::vector<WindowId> windowsOf(pid_t pid);
QString windowTitle(WindowId window);
std::optional<pid_t> windowPid(WindowId window);
std::optional<pid_t> activeWindowPid();
std::optional<Geometry> windowGeometry(WindowId window);
void activate(WindowId window);
// Every mapped window of a process anywhere in the window tree, also those no
// window manager manages: an icon a tray host embedded, an open pop-up menu.
struct MappedWindow {
    WindowId id = 0;
    Geometry geometry;
    bool overrideRedirect = false;  // pop-up menus, tooltips, tray icons
    bool embedded = false;          // inside another program's window (a tray host holds it)
};
std::vector<MappedWindow> mappedWindowsOf(pid_t pid);
// The names of a window's _NET_WM_STATE atoms ("_NET_WM_STATE_ABOVE", ...).
QStringList windowStates(WindowId window);

// XTest input. Key names are X keysym names ("r", "Return", "Alt_L", "ISO_Level3_Shift").
void keyDown(const QString& keysym);
// Maps a keysym the keyboard lacks (F13...) to a spare key for the rest of
// the bed, so that programs started afterwards see it as a key of their own.
void giveKey(const QString& keysym);
void keyUp(const QString& keysym);
// Taps a key `times` times, each held `heldMs` with `gapMs` between, paced
// by the X server (XTest's delays), so the keys are as quick as asked however
// busy this process is; returns once the server has played them.
void tapKey(const QString& keysym, int times, int heldMs, int gapMs);
// Whether the server has the key down now; on a connection of its own, so
// any thread may ask.
bool isKeyDown(const QString& keysym);
void pressKey(const QString& keysym, const QStringList& modifiers = {});
// Types any text: characters without a key on the keyboard get a spare key mapped for the moment.
void typeText(const QString& text);
void click(int x, int y, int button = 1);
void clickIn(WindowId window, int dx, int dy, int button = 1);
// Clicks the middle of a widget where the window manager really put its
// window (Qt may not know the frame's offset yet).
void clickOn(const QWidget* widget, int button = 1);
// A drag with the left button: press at the start, move there in steps,
// release. It plays on a thread of its own with a display connection of its
// own, so that a drag loop of the test's own window can run meanwhile: keep
// spinning the event loop until the returned thread has ended, then join it.
std::thread dragInBackground(int fromX, int fromY, int toX, int toY, int steps = 12);
// The same drag, with the event loop spun until it has ended (false when it
// did not end within the time).
bool dragWhileSpinning(int fromX, int fromY, int toX, int toY, int steps = 12);
// A pointer moved, and a button pressed or released where the pointer is.
void movePointer(int x, int y);
void mouseDown(int button = 1);
void mouseUp(int button = 1);

// Where the tray host shows this process's status icon, in root coordinates
// (the embedded window's own idea of its place is relative to the host).
std::optional<QRect> embeddedTrayIcon();
// Right-clicks the middle of `where()` until `opened()` holds, up to five
// presses, given 3 s, 6 s and then 10 s each. The first press after the pointer arrives can go to
// the tray host instead (it is still taking the pointer in), and the host may
// still be laying its icons out: each press goes where the icon is now.
bool rightClickUntil(const std::function<std::optional<QRect>()>& where, const std::function<bool()>& opened);

// Shows the screen as two monitors side by side, each half as wide (RandR
// monitors, as a desktop with two displays has); false when the server
// cannot. Programs see two screens once their toolkit has heard of it.
bool splitIntoTwoMonitors();
// Splits the screen in two as above and, once this program's toolkit sees
// both displays, gives the one that is not primary; none otherwise.
QScreen* splitAndTakeTheSecondDisplay();
// The desktop's work area as the window manager announces it (_NET_WORKAREA,
// one for each of its desktops), and the same set to `area` on every desktop,
// as it can stand for a moment after the displays change.
std::vector<QRect> workAreas();
void setWorkAreas(const std::vector<QRect>& areas);

// What the X server shows: the whole screen, or one window's area of it.
QImage screenshot(std::optional<WindowId> window = std::nullopt);

// Pixels of a colour (within a small tolerance) in a picture, and their bounding box.
int countColour(const QImage& image, const QColor& colour, QRect* bounds = nullptr);

// Bytes written so far by SDL's disk audio driver in this bed.
qint64 audioOutputBytes();

// Waits until process `pid` has read the file at `path` to its end: it has
// held the file open, and then its read position reached the file's size or
// it closed the file (SDL's disk microphone closes its file at the end). A
// reader through stdio is a buffer ahead of what it took in, so a file read
// this way should end in more silence than that.
bool waitUntilReadToEnd(pid_t pid, const QString& path, double seconds = 120);
// How far process `pid` has read the file at `path` (the furthest of its
// descriptors on it); none while it does not hold the file open.
std::optional<qint64> readPosition(pid_t pid, const QString& path);

// A tray host for tests of the status item; stopped when this goes away.
class TrayHost {
public:
    TrayHost();
    ~TrayHost();
    bool running() const;

private:
    std::unique_ptr<QProcess> process_;
};

// The helper window program (quorline-test-window) in a process of its own.
// It prints one line per thing it sees ("ready <window id>", "key <name>",
// "text <value>", ...) and obeys commands on its standard input.
class HelperWindow {
public:
    explicit HelperWindow(const QStringList& arguments);
    ~HelperWindow();

    // Waits for a printed line that starts with `prefix`; lines are consumed up to it.
    std::optional<QString> waitForLine(const QString& prefix, double seconds = 10);
    // Every line printed since the last wait.
    QStringList drainLines();
    void send(const QString& command);
    pid_t pid() const;
    std::optional<WindowId> window() const { return window_; }

private:
    void pump();

    std::unique_ptr<QProcess> process_;
    QStringList lines_;
    QByteArray partial_;
    std::optional<WindowId> window_;
};

}  // namespace desktop
