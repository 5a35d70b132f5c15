// The frontmost application through the window manager, on a private X
// server: with openbox the active window's process is found; without a
// window manager, or without a display, there is none.
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "connect/Frontmost.h"
#include "platform/desktop/RunningApplication.h"
#include "platform/x11/ActiveWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Xvfb on a display it picks itself (-displayfd), stopped at the end.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        xvfb_.setProgram("Xvfb");
        xvfb_.setArguments({"-displayfd", QString::number(fds[1]), "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        xvfb_.start();
        ::close(fds[1]);
        QByteArray number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.isEmpty()) name_ = ":" + number;
    }
    ~PrivateDisplay() {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }
    const QByteArray& name() const { return name_; }

private:
    QProcess xvfb_;
    QByteArray name_;
};

class DisplayEnv {
public:
    explicit DisplayEnv(const QByteArray& value) : old_(qgetenv("DISPLAY")), had_(qEnvironmentVariableIsSet("DISPLAY")) {
        if (value.isNull()) qunsetenv("DISPLAY");
        else qputenv("DISPLAY", value);
    }
    ~DisplayEnv() {
        if (had_) qputenv("DISPLAY", old_);
        else qunsetenv("DISPLAY");
    }

private:
    QByteArray old_;
    bool had_;
};

bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (cond()) return true;
        ::usleep(20000);
    }
    return cond();
}

// A mapped top-level window that says it belongs to `pid`.
Window openWindow(Display* dpy, unsigned long pid) {
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 200, 100, 0, 0, 0);
    const Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    XChangeProperty(dpy, w, wmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XMapRaised(dpy, w);
    XFlush(dpy);
    return w;
}

}  // namespace

TEST(Frontmost, FollowsTheActiveWindowOfTheWindowManager) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    DisplayEnv env(display.name());
    Display* dpy = XOpenDisplay(display.name().constData());
    ASSERT_NE(dpy, nullptr);

    // No window manager yet: nothing publishes an active window.
    openWindow(dpy, static_cast<unsigned long>(::getpid()));
    EXPECT_FALSE(ActiveWindow::pid().has_value());
    EXPECT_FALSE(Frontmost::current().has_value());

    QTemporaryDir home;
    QProcess openbox;
    auto penv = QProcessEnvironment::systemEnvironment();
    penv.insert("DISPLAY", QString::fromUtf8(display.name()));
    penv.insert("HOME", home.path());
    openbox.setProcessEnvironment(penv);
    openbox.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(openbox.waitForStarted(5000));

    // A window mapped under the manager becomes the active one.
    Window mine = None;
    ASSERT_TRUE(waitFor([&] {
        if (mine == None && ActiveWindow::pid() == std::nullopt) {
            // openbox is ready once it owns the root's supporting-WM property.
            const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
            if (check == None) return false;
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data);
            const bool ready = data && n == 1;
            if (data) XFree(data);
            if (!ready) return false;
            mine = openWindow(dpy, static_cast<unsigned long>(::getpid()));
        }
        return ActiveWindow::pid() == ::getpid();
    }, 10000));

    const auto front = Frontmost::current();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, ::getpid());
    EXPECT_TRUE(front->isSelf);

    // A window claiming another process moves the answer with the focus.
    const pid_t other = ::getppid();
    openWindow(dpy, static_cast<unsigned long>(other));
    EXPECT_TRUE(waitFor([&] { return ActiveWindow::pid() == other; }, 5000));
    const auto second = Frontmost::current();
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->isSelf);

    XCloseDisplay(dpy);
    openbox.terminate();
    openbox.waitForFinished(5000);
}

TEST(Frontmost, WithoutADisplayThereIsNone) {
    DisplayEnv env{QByteArray()};
    EXPECT_FALSE(ActiveWindow::pid().has_value());
    EXPECT_FALSE(RunningApplication::frontmost().has_value());
    DisplayEnv bogus(":987654");
    EXPECT_FALSE(ActiveWindow::pid().has_value());
}
