// KeyObserver over Xlib: a window of its own, given the input focus.
#include "platform/x11/KeyObserver.h"

#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>

#include "platform/x11/KeyCodes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// One thread at a time uses the connection: start() sets it up, run() reads it, and the destructor
// closes it after the join. Callers of arrivals() touch only `seen`, under `lock`.
struct KeyObserver::Impl {
    Display* dpy = nullptr;
    Window window = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::vector<Seen> seen;

    void run() {
        const int fd = ConnectionNumber(dpy);
        while (!stopping) {
            // Xlib may already have moved events from the socket into its own queue, where poll()
            // can't see them, so the queue is emptied before each wait.
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type != KeyPress && e.type != KeyRelease) continue;
                // Index 0 is the key's unshifted symbol, so a held Shift doesn't change the code
                // found.
                const auto code = KeyCodes::macKeyCode(XLookupKeysym(&e.xkey, 0));
                if (!code) continue;
                std::lock_guard guard(lock);
                // The time is when this thread read the event, not the server's own timestamp.
                seen.push_back({*code, e.type == KeyPress, QDateTime::currentDateTimeUtc()});
            }
            // The 50 ms limit lets the loop notice `stopping` even when no key arrives.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 50);
        }
    }
};

KeyObserver::KeyObserver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

KeyObserver::~KeyObserver() {
    impl_->stopping = true;
    // The thread works on a raw pointer to Impl and on its display, so it must end before either
    // goes away.
    if (impl_->thread.joinable()) impl_->thread.join();
    XDestroyWindow(impl_->dpy, impl_->window);
    XCloseDisplay(impl_->dpy);
}

std::unique_ptr<KeyObserver> KeyObserver::start() {
    auto impl = std::make_unique<Impl>();
    impl->dpy = XOpenDisplay(nullptr);
    if (!impl->dpy) return nullptr;
    Display* dpy = impl->dpy;
    impl->window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 120, 40, 0, 0, 0);
    XStoreName(dpy, impl->window, "Quorline key observer");
    XSelectInput(dpy, impl->window, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    XMapRaised(dpy, impl->window);
    // Focus only once the window is viewable; the window manager may take a moment.
    bool focused = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!focused && std::chrono::steady_clock::now() < until) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, impl->window, &a) && a.map_state == IsViewable) {
            XSetInputFocus(dpy, impl->window, RevertToParent, CurrentTime);
            XSync(dpy, False);
            Window now = 0;
            int revert = 0;
            // The focus is read back from the server, since the request alone doesn't prove that
            // this window has it.
            XGetInputFocus(dpy, &now, &revert);
            focused = now == impl->window;
        }
        if (!focused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!focused) {
        // No KeyObserver exists yet to clean up in its destructor, so the window and connection
        // are released here.
        XDestroyWindow(dpy, impl->window);
        XCloseDisplay(dpy);
        return nullptr;
    }
    XSync(dpy, True);  // events from before the focus are not the test's
    return std::unique_ptr<KeyObserver>(new KeyObserver(std::move(impl)));
}

// Copies the times of presses only, oldest first. Presses repeated by a held key count too.
std::vector<QDateTime> KeyObserver::arrivals(std::uint16_t keyCode) const {
    std::lock_guard guard(impl_->lock);
    std::vector<QDateTime> out;
    for (const Seen& s : impl_->seen)
        if (s.keyCode == keyCode && s.down) out.push_back(s.at);
    return out;
}
