// quorline-desktop-bed [--tray] [--] command args...
//
// Runs one command on a private desktop of its own: Xvfb on a display number
// the server picks itself, openbox, a D-Bus session with the accessibility bus,
// a fresh runtime folder and home, and SDL's disk audio driver writing into the
// bed's folder. Each part is polled for readiness. The launcher makes itself
// the reaper of everything it starts (also of processes that detach), so at the
// end it can stop exactly what it started and nothing else. It exits with the
// command's status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string bedDir;
pid_t commandPid = -1;
volatile sig_atomic_t stopRequested = 0;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "desktop bed: %s\n", what.c_str());
    std::exit(125);
}

// Starts a program as our child. It dies with us if we are killed outright
// (ctest's time-out), so a killed bed leaves nothing running.
pid_t spawn(const std::vector<std::string>& argv, int keepFd = -1, const std::string& logName = {}) {
    pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!logName.empty()) {
            int log = open((bedDir + "/" + logName).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
                close(log);
            }
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) dup2(null, STDIN_FILENO);
        }
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd) close(fd);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::fprintf(stderr, "desktop bed: cannot run %s: %s\n", argv[0].c_str(), std::strerror(errno));
        _exit(127);
    }
    return pid;
}

// Reads one line that a child writes to the pipe (a display number, a bus address).
std::string readLine(int fd, double seconds, const char* what) {
    std::string line;
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    if (!line.empty()) return line;
    fail(std::string(what) + " did not start");
}

void waitFor(const std::function<bool()>& ready, double seconds, const char* what) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (ready()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fail(std::string(what) + " did not become ready");
}

bool rootHasProperty(Display* dpy, const char* name) {
    Atom atom = XInternAtom(dpy, name, False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 1024, False, AnyPropertyType, &type, &format,
                                &count, &after, &data);
    if (data) XFree(data);
    return rc == Success && type != None;
}

bool selectionOwned(Display* dpy, const char* name) {
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name, False)) != None;
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        char* end;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        FILE* f = std::fopen((std::string("/proc/") + e->d_name + "/stat").c_str(), "r");
        if (!f) continue;
        char buf[1024];
        size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = 0;
        // The command name may hold spaces and parentheses: the fields start after the last ')'.
        const char* close = std::strrchr(buf, ')');
        int ppid = 0;
        char state;
        if (close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) out.push_back(pid_t(pid));
    }
    closedir(proc);
    return out;
}

void reapAny() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Everything still running under us is ours: processes that detached were
// handed to us as their reaper. Stop them politely, then for good.
void teardown() {
    for (int round = 0; round < 10; ++round) {
        auto kids = childrenOf(getpid());
        if (kids.empty()) return;
        int sig = round < 5 ? SIGTERM : SIGKILL;
        for (pid_t k : kids) kill(k, sig);
        auto deadline = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < deadline) {
            reapAny();
            if (childrenOf(getpid()).empty()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void makeDir(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) fail("cannot create " + path);
    chmod(path.c_str(), 0700);
}

void onSignal(int sig) {
    stopRequested = 1;
    if (commandPid > 0) kill(commandPid, sig);
}

// The first synthetic key makes the server switch the core keyboard to the
// XTest device, and openbox answers the mapping change by dropping and taking
// all its key grabs again. A test probing a grab in that moment finds it free
// (or takes it from openbox for good), so the switch happens here, before any
// test, with time for openbox to take its grabs back.
void settleKeyboardSource(Display* dpy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace

int main(int argc, char** argv) {
    bool tray = false;
    int first = 1;
    for (; first < argc; ++first) {
        std::string a = argv[first];
        if (a == "--tray") tray = true;
        else if (a == "--") {
            ++first;
            break;
        } else break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: quorline-desktop-bed [--tray] [--] command args...\n");
        return 2;
    }
    std::vector<std::string> command(argv + first, argv + argc);

    // Listing a test program's tests needs no desktop.
    for (auto& a : command)
        if (a == "--gtest_list_tests") {
            execvp(command[0].c_str(), argv + first);
            fail("cannot run " + command[0]);
        }

    char pattern[] = "/tmp/quorline-bed-XXXXXX";
    if (!mkdtemp(pattern)) fail("cannot create the bed folder");
    bedDir = pattern;
    const std::string home = bedDir + "/home";
    for (auto& d : {bedDir + "/runtime", home + "/.config", home + "/.local/share", home + "/.local/state",
                    home + "/.cache", bedDir + "/test-home"})
        makeDir(d);

    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (bedDir + "/runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("QUORLINE_BED_DIR", bedDir.c_str(), 1);
    setenv("QUORLINE_TEST_HOME", (bedDir + "/test-home").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    setenv("SDL_DISKAUDIOFILE", (bedDir + "/audio.raw").c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SESSION_MANAGER");

    // X server: it picks a free display number and tells us on a pipe.
    int xfd[2];
    if (pipe(xfd) != 0) fail("pipe failed");
    spawn({"Xvfb", "-displayfd", std::to_string(xfd[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           "+extension", "XTEST", "+extension", "XInputExtension"},
          xfd[1], "xvfb.log");
    close(xfd[1]);
    std::string display = ":" + readLine(xfd[0], 20, "Xvfb");
    close(xfd[0]);
    setenv("DISPLAY", display.c_str(), 1);

    Display* dpy = nullptr;
    waitFor([&] { return (dpy = XOpenDisplay(display.c_str())) != nullptr; }, 10, "the X server");

    // Session bus, in the foreground so it stays our child.
    int bfd[2];
    if (pipe(bfd) != 0) fail("pipe failed");
    const std::string busAddress = "unix:path=" + bedDir + "/runtime/bus";
    spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress,
           "--print-address=" + std::to_string(bfd[1])},
          bfd[1], "dbus.log");
    close(bfd[1]);
    setenv("DBUS_SESSION_BUS_ADDRESS", readLine(bfd[0], 10, "dbus-daemon").c_str(), 1);
    close(bfd[0]);

    spawn({"openbox", "--sm-disable"}, -1, "openbox.log");
    waitFor([&] { return rootHasProperty(dpy, "_NET_SUPPORTING_WM_CHECK"); }, 10, "openbox");
    settleKeyboardSource(dpy);

    // The accessibility bus announces itself on the root window.
    spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, -1, "atspi.log");
    waitFor([&] { return rootHasProperty(dpy, "AT_SPI_BUS"); }, 10, "the accessibility bus");

    if (tray) {
        spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
               "--SetDockType", "true", "--transparent", "false"},
              -1, "trayer.log");
        waitFor([&] { return selectionOwned(dpy, "_NET_SYSTEM_TRAY_S0"); }, 10, "the tray host");
    }
    XCloseDisplay(dpy);

    commandPid = fork();
    if (commandPid < 0) fail("fork failed");
    if (commandPid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execvp(command[0].c_str(), argv + first);
        std::fprintf(stderr, "desktop bed: cannot run %s: %s\n", command[0].c_str(), std::strerror(errno));
        _exit(127);
    }

    int status = 0;
    for (;;) {
        pid_t done = waitpid(-1, &status, 0);
        if (done == commandPid) break;
        if (done < 0 && errno != EINTR) {
            status = 125 << 8;
            break;
        }
    }
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    teardown();
    if (!std::getenv("QUORLINE_BED_KEEP")) {
        std::error_code ec;
        std::filesystem::remove_all(bedDir, ec);
    } else {
        std::fprintf(stderr, "desktop bed: kept %s\n", bedDir.c_str());
    }
    return rc;
}
