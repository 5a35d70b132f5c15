// The event-tap thread on X11: one private display connection, served by
// poll() together with a wake-up descriptor for work handed in from other
// threads and the 2-second trust timer.
//  - Key grabs are passive XGrabKey grabs on the root window in synchronous
//    keyboard mode: the callback's answer becomes XAllowEvents with
//    AsyncKeyboard (swallowed) or ReplayKeyboard (delivered to the focused
//    window as if there were no grab).
//  - Listeners hear XInput 2 raw events from the master devices; a key from
//    the XTest device that matches the synthetic-event ledger is ours.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/files/PlatformLog.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/x11/DisplayLoss.h"
#include "platform/x11/EventTapThread.h"
#include "platform/x11/KeyCodes.h"
#include "platform/x11/PhysicalKeys.h"
#include "platform/x11/SyntheticEventLedger.h"
#include "platform/x11/X11ActivationRequest.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11PhysicalKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

const QString& eventTapsDropped() {
    static const QString name = QStringLiteral("QuorlineEventTapsDropped");
    return name;
}

std::uint16_t EventTap::grabKeyCode() const {
    std::lock_guard<std::mutex> guard(comboLock_);
    return keyCode_;
}

std::uint64_t EventTap::grabFlags() const {
    std::lock_guard<std::mutex> guard(comboLock_);
    return flags_;
}

namespace {
// Work a grab callback hands on while the server holds the keyboard for it.
thread_local std::vector<std::function<void()>>* handingOn = nullptr;
}  // namespace

// A key without a stored key code still counts as a key.
static constexpr std::uint16_t kUnknownKey = 0xFFFF;

struct EventTapThread::Impl {
    using Clock = std::chrono::steady_clock;

    mutable std::mutex lock;  // guards `installed` only
    std::vector<std::shared_ptr<EventTap>> installed;

    std::mutex taskLock;  // guards `tasks` and `parked`, and the answers of onThread
    std::condition_variable answered;
    std::deque<std::function<void()>> tasks;
    // The display's loss parked the thread: it runs nothing more.
    bool parked = false;
    int wakeFd = -1;
    std::atomic<bool> trustDue{false};
    // The user's own key presses and clicks heard so far (ours aside).
    std::atomic<std::uint64_t> userActs{0};
    TapTrust trust;
    std::thread::id threadId;

    // Everything below belongs to the thread.
    Display* dpy = nullptr;
    Window root = 0;
    int xiOpcode = -1;
    int xkbEventBase = -1;
    std::set<int> xtestDevices;
    Window fenceWindow = 0;
    Atom fenceAtom = None;
    KeyCodes::X11Masks masks;
    X11KeyTable keyTable;
    struct Grab {
        int keyCode;
        unsigned state;
    };
    std::map<const EventTap*, Grab> grabs;
    std::set<int> heldKeys;
    bool capsOn = false;

    // --- running work on the thread ---
    void post(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> guard(taskLock);
            tasks.push_back(std::move(fn));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // A parked thread never answers: its callers get the empty answer.
    template <typename T>
    T onThread(std::function<T()> fn) {
        if (std::this_thread::get_id() == threadId) return fn();
        std::optional<T> answer;
        post([&] {
            T value = fn();
            std::lock_guard<std::mutex> guard(taskLock);
            answer = std::move(value);
            answered.notify_all();
        });
        std::unique_lock<std::mutex> guard(taskLock);
        answered.wait(guard, [&] { return answer.has_value() || parked; });
        return answer.value_or(T{});
    }

    void runTasks() {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> guard(taskLock);
                if (tasks.empty()) return;
                fn = std::move(tasks.front());
                tasks.pop_front();
            }
            fn();
        }
    }

    // --- display setup ---
    void openDisplay() {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return;
        X11Errors::installHandler();
        root = DefaultRootWindow(dpy);
        readModifierMasks();
        keyTable.read(dpy);
        int event = 0, error = 0;
        int major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0;
        if (XkbQueryExtension(dpy, &opcode, &xkbEventBase, &error, &major, &minor)) {
            XkbSelectEvents(dpy, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                            XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
            XkbStateRec state;
            if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) capsOn = (state.locked_mods & LockMask) != 0;
        } else {
            xkbEventBase = -1;
        }
        if (XQueryExtension(dpy, "XInputExtension", &xiOpcode, &event, &error)) {
            int xiMajor = 2, xiMinor = 2;
            if (XIQueryVersion(dpy, &xiMajor, &xiMinor) == Success) {
                unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
                XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
                XISetMask(bits, XI_RawKeyPress);
                XISetMask(bits, XI_RawKeyRelease);
                XISetMask(bits, XI_RawButtonPress);
                XISelectEvents(dpy, root, &mask, 1);
                findXTestDevices();
            } else {
                xiOpcode = -1;
            }
        } else {
            xiOpcode = -1;
        }
        listenForFences();
        XFlush(dpy);
    }

    // An unmapped window whose property our posters change after their keys.
    void listenForFences() {
        fenceAtom = XInternAtom(dpy, SyntheticEventLedger::fenceProperty, False);
        fenceWindow = XCreateWindow(dpy, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
        XSelectInput(dpy, fenceWindow, PropertyChangeMask);
        XSync(dpy, False);
        SyntheticEventLedger::shared().listenForFences(fenceWindow);
    }

    void findXTestDevices() {
        xtestDevices.clear();
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(devices[i].name);
            if ((devices[i].use == XISlaveKeyboard || devices[i].use == XISlavePointer) &&
                name.contains(QLatin1String("XTEST")))
                xtestDevices.insert(devices[i].deviceid);
        }
        XIFreeDeviceInfo(devices);
    }

    // Alt, Super and Num Lock sit on whichever ModN the server's map says.
    void readModifierMasks() {
        masks = KeyCodes::X11Masks{};
        XModifierKeymap* map = XGetModifierMapping(dpy);
        if (!map) return;
        bool alt = false, super = false, num = false;
        for (int mod = 3; mod < 8; ++mod) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode kc = map->modifiermap[mod * map->max_keypermod + k];
                if (!kc) continue;
                const KeySym sym = XkbKeycodeToKeysym(dpy, kc, 0, 0);
                const unsigned bit = 1u << mod;
                if (!alt && (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R))
                    masks.alt = bit, alt = true;
                if (!super && (sym == XK_Super_L || sym == XK_Super_R)) masks.super = bit, super = true;
                if (!num && sym == XK_Num_Lock) masks.numLock = bit, num = true;
            }
        }
        XFreeModifiermap(map);
    }

    // The key's place on the keyboard, whatever the layout makes it type; a
    // server without XKB key names falls back to the key's symbols.
    std::optional<std::uint16_t> macKeyOf(int x11KeyCode) const {
        if (const auto placed = keyTable.storedCode(x11KeyCode)) return placed;
        for (int level = 0; level < 2; ++level) {
            const KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(x11KeyCode), 0, level);
            if (sym == NoSymbol) continue;
            if (auto mac = KeyCodes::macKeyCode(static_cast<KeyCodes::KeySym>(sym))) return mac;
        }
        return std::nullopt;
    }

    // --- grabs ---
    std::vector<unsigned> lockVariants() const { return {0u, masks.lock, masks.numLock, masks.lock | masks.numLock}; }

    std::optional<Grab> resolve(std::uint16_t keyCode, std::uint64_t flags) const {
        if (!dpy) return std::nullopt;
        const unsigned state = KeyCodes::stateFromFlags(flags, masks);
        // Layouts move letters, digits and punctuation, so those keys and the
        // modifiers are grabbed where they sit. Function and navigation keys
        // are grabbed where their symbol is: a keyboard may lend F13 to F20
        // to spare keys.
        const auto placed = keyTable.x11KeyCode(keyCode);
        if (placed && PhysicalKeys::layoutMoves(keyCode)) return Grab{*placed, state};
        const auto sym = KeyCodes::keysym(keyCode);
        const KeyCode kc = sym ? XKeysymToKeycode(dpy, *sym) : 0;
        if (kc) return Grab{kc, state};
        if (placed) return Grab{*placed, state};
        return std::nullopt;
    }

    void ungrab(const Grab& g) {
        X11ErrorTrap trap(dpy);
        for (unsigned extra : lockVariants()) XUngrabKey(dpy, g.keyCode, g.state | extra, root);
    }

    bool grab(const Grab& g) {
        X11ErrorTrap trap(dpy);
        for (unsigned extra : lockVariants())
            XGrabKey(dpy, g.keyCode, g.state | extra, root, False, GrabModeAsync, GrabModeSync);
        if (trap.sync() == Success) return true;
        for (unsigned extra : lockVariants()) XUngrabKey(dpy, g.keyCode, g.state | extra, root);
        return false;
    }

    bool heldByUs(const Grab& g) const {
        for (const auto& [tap, mine] : grabs)
            if (mine.keyCode == g.keyCode && mine.state == g.state) return true;
        return false;
    }

    void release(EventTap* tap) {
        tap->enabled_.store(false);
        tap->valid_.store(false);
        auto it = grabs.find(tap);
        if (it == grabs.end()) return;
        const Grab g = it->second;
        grabs.erase(it);
        if (!heldByUs(g)) ungrab(g);
    }

    // A changed keyboard map moves keys to other key codes: grab afresh.
    void keyboardMappingChanged() {
        readModifierMasks();
        keyTable.read(dpy);
        for (auto& [tap, g] : grabs) {
            const auto moved = resolve(tap->grabKeyCode(), tap->grabFlags());
            // Most changes (a borrowed spare key) leave the grabbed key where
            // it was; re-grabbing it would open a gap a key could slip through.
            if (moved && moved->keyCode == g.keyCode && moved->state == g.state) continue;
            ungrab(g);
            if (moved) {
                g = *moved;
                grab(g);
            }
        }
    }

    bool isListed(const EventTap* tap) const {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& t : installed)
            if (t.get() == tap) return true;
        return false;
    }

    void handleGrabbedKey(const XKeyEvent& ev) {
        std::vector<std::function<void()>> afterwards;
        handingOn = &afterwards;
        bool swallow = false;
        const unsigned state = ev.state & ~(masks.lock | masks.numLock);
        for (const auto& [tap, g] : grabs) {
            if (g.keyCode != static_cast<int>(ev.keycode) || g.state != state) continue;
            if (!tap->isValid() || !tap->isEnabled() || !isListed(tap)) continue;
            KeyEvent key;
            key.type = KeyEvent::Type::keyDown;
            key.keyCode = macKeyOf(static_cast<int>(ev.keycode)).value_or(kUnknownKey);
            key.flags = KeyCodes::flagsFromState(ev.state, masks);
            swallow = tap->grab_ && tap->grab_(key);
            break;
        }
        handingOn = nullptr;
        XAllowEvents(dpy, swallow ? AsyncKeyboard : ReplayKeyboard, ev.time);
        // Once this returns the server has let the keyboard go and taken in
        // what it held back.
        XSync(dpy, False);
        for (auto& work : afterwards) work();
    }

    // --- the listen-only view ---
    std::uint64_t heldModifierFlags() const {
        std::uint64_t flags = capsOn ? EventFlags::alphaShift : 0;
        for (int kc : heldKeys)
            if (auto mac = macKeyOf(kc)) flags |= KeyCodes::modifierFlag(*mac);
        return flags;
    }

    void handleRaw(int evtype, const XIRawEvent* raw) {
        TapEvent event;
        if (evtype == XI_RawButtonPress) {
            // Any button moves the focus where the window manager focuses on click.
            ++userActs;
            if (raw->detail != 1) return;
            event.type = TapEvent::Type::leftMouseDown;
            event.down = true;
            event.key.flags = heldModifierFlags();
        } else {
            const int kc = raw->detail;
            const bool down = evtype == XI_RawKeyPress;
            const bool fromXTest = xtestDevices.count(raw->sourceid) > 0;
            const bool ours = fromXTest && SyntheticEventLedger::shared().matchAndTake(kc, down);
            const auto mac = macKeyOf(kc);
            const bool wasHeld = heldKeys.count(kc) > 0;
            event.isRepeat = down && (wasHeld || (raw->flags & XIKeyRepeat));
            if (down && !event.isRepeat && !ours) ++userActs;
            event.down = down;
            if (down) heldKeys.insert(kc);
            else heldKeys.erase(kc);
            const bool modifier = mac && *mac >= 54 && *mac <= 63;
            if (modifier) {
                if (event.isRepeat || (!down && !wasHeld)) return;
                if (*mac == 57 && down) capsOn = !capsOn;
                event.type = TapEvent::Type::flagsChanged;
            } else {
                event.type = down ? TapEvent::Type::keyDown : TapEvent::Type::keyUp;
            }
            event.key.type =
                modifier ? KeyEvent::Type::flagsChanged : (down ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp);
            event.key.keyCode = mac.value_or(kUnknownKey);
            event.key.flags = heldModifierFlags();
            event.key.userData = ours ? kOwnEventMarker : 0;
        }
        std::vector<std::shared_ptr<EventTap>> listeners;
        {
            std::lock_guard<std::mutex> guard(lock);
            for (const auto& t : installed)
                if (t->kind() == EventTap::Kind::listener) listeners.push_back(t);
        }
        for (const auto& t : listeners)
            if (t->isValid() && t->isEnabled() && t->listen_) t->listen_(event);
    }

    // Hears everything the server took in before now: it sends that before
    // it answers the round trip.
    void hearUntilNow() {
        XSync(dpy, False);
        drainDisplay();
    }

    void drainDisplay() {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == KeyPress) {
                handleGrabbedKey(ev.xkey);
            } else if (ev.type == PropertyNotify) {
                if (ev.xproperty.window == fenceWindow && ev.xproperty.atom == fenceAtom)
                    SyntheticEventLedger::shared().fenceSeen();
            } else if (ev.type == MappingNotify) {
                XRefreshKeyboardMapping(&ev.xmapping);
                if (ev.xmapping.request != MappingPointer) keyboardMappingChanged();
            } else if (xkbEventBase >= 0 && ev.type == xkbEventBase) {
                const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&ev);
                if (xkb->xkb_type == XkbMapNotify || xkb->xkb_type == XkbNewKeyboardNotify) {
                    if (xkb->xkb_type == XkbNewKeyboardNotify) findXTestDevices();
                    keyboardMappingChanged();
                }
            } else if (ev.type == GenericEvent && ev.xcookie.extension == xiOpcode) {
                if (XGetEventData(dpy, &ev.xcookie)) {
                    const int t = ev.xcookie.evtype;
                    if (t == XI_RawKeyPress || t == XI_RawKeyRelease || t == XI_RawButtonPress)
                        handleRaw(t, static_cast<const XIRawEvent*>(ev.xcookie.data));
                    XFreeEventData(dpy, &ev.xcookie);
                }
            }
        }
    }

    // --- trust ---
    void checkTrust() {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (installed.empty()) return;
        }
        if (trust.isTrusted()) return;
        std::vector<std::shared_ptr<EventTap>> taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            taken.swap(installed);
        }
        for (const auto& tap : taken) release(tap.get());
        if (dpy) XFlush(dpy);
        PlatformLog::write(QStringLiteral("hotkey: Accessibility no longer covers this process — dropped %1 tap(s)")
                               .arg(taken.size()));
        MainQueue::async([] { NotificationCenter::shared().post(eventTapsDropped()); });
    }

    // Trust is only worth checking while a tap is installed. It is lost with
    // the accessibility bus, so the thread holds a connection to it and
    // checks when that ends; only without one (no bus, or the checks' own
    // trust seam) does it ask every two seconds.
    void run(std::promise<void>* ready) {
        threadId = std::this_thread::get_id();
        pthread_setname_np(pthread_self(), "event-taps");
        const DisplayLoss::IfParked letGo([this] {
            {
                std::lock_guard<std::mutex> guard(taskLock);
                parked = true;
            }
            answered.notify_all();
        });
        openDisplay();
        trust.onChange([this] {
            trustDue = true;
            post([] {});
        });
        std::unique_ptr<TapTrust::Watch> busWatch;
        auto nextCheck = Clock::now() + std::chrono::seconds(2);
        ready->set_value();
        for (;;) {
            if (dpy) drainDisplay();
            bool anyTap = false;
            {
                std::lock_guard<std::mutex> guard(lock);
                anyTap = !installed.empty();
            }
            const auto now = Clock::now();
            const bool polling = trust.mustPoll() || !busWatch;
            if (!anyTap) {
                busWatch.reset();
                trustDue = false;
                nextCheck = now + std::chrono::seconds(2);
            } else if (trustDue.exchange(false) || (polling && now >= nextCheck)) {
                checkTrust();
                nextCheck = Clock::now() + std::chrono::seconds(2);
                if (!trust.mustPoll() && !busWatch && (busWatch = trust.openWatch()))
                    PlatformLog::write(QStringLiteral("hotkey: watching the accessibility bus for its end"));
                continue;
            }
            const int waitMs =
                anyTap && polling
                    ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nextCheck - now).count()) +
                          1
                    : -1;
            pollfd fds[3] = {{wakeFd, POLLIN, 0},
                             {dpy ? ConnectionNumber(dpy) : -1, POLLIN, 0},
                             {busWatch ? busWatch->fd() : -1, POLLIN, 0}};
            const int n = ::poll(fds, 3, waitMs);
            if (n > 0 && (fds[0].revents & POLLIN)) runTasks();
            if (dpy && n > 0 && (fds[1].revents & (POLLHUP | POLLERR))) {
                // The server went away: nothing more can be heard.
                dpy = nullptr;
                SyntheticEventLedger::shared().listenForFences(0);
            }
            if (busWatch && n > 0 && fds[2].revents && !busWatch->connected()) {
                busWatch.reset();
                trustDue = true;
            }
        }
    }
};

EventTapThread::EventTapThread(TapTrust trust) : impl_(std::make_unique<Impl>()) {
    impl_->trust = std::move(trust);
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::promise<void> ready;
    auto started = ready.get_future();
    std::thread([impl = impl_.get(), &ready] { impl->run(&ready); }).detach();
    started.wait();
}

void EventTapThread::afterKeyboardIsFree(std::function<void()> work) {
    if (handingOn) handingOn->push_back(std::move(work));
    else work();
}

void EventTapThread::afterHeardUntilNow(std::function<void(std::uint64_t userActs)> work) {
    Impl* d = impl_.get();
    d->post([d, work = std::move(work)]() mutable {
        if (d->dpy) d->hearUntilNow();
        MainQueue::async([work = std::move(work), acts = d->userActs.load()] { work(acts); });
    });
}

void EventTapThread::activateUnlessTheUserActed(unsigned long window, std::uint64_t userActs,
                                                std::function<void(bool given)> done) {
    Impl* d = impl_.get();
    d->post([d, window, userActs, done = std::move(done)]() mutable {
        bool given = false;
        if (d->dpy) {
            // Known before the last look: asking for it later reads the server.
            XInternAtom(d->dpy, "_NET_ACTIVE_WINDOW", False);
            d->hearUntilNow();
            // Sent right after the last look, on the connection the clicks
            // are heard on: a click that comes after the request reaches the
            // window manager after it, and has the last word. One the server
            // takes in between the look and the request still comes first;
            // only holding the server across both would close that.
            if (d->userActs.load() == userActs) given = X11ActivationRequest::send(d->dpy, window);
        }
        MainQueue::async([done = std::move(done), given] { done(given); });
    });
}

std::shared_ptr<EventTap> EventTapThread::createKeyGrab(std::uint16_t keyCode, std::uint64_t flags,
                                                        EventTap::GrabCallback callback) {
    auto tap = std::make_shared<EventTap>(EventTap::Kind::keyGrab, std::move(callback), nullptr);
    tap->keyCode_ = keyCode;
    tap->flags_ = flags;
    Impl* d = impl_.get();
    const bool ok = d->onThread<bool>([&] {
        const auto g = d->resolve(keyCode, flags);
        if (!g || (!d->heldByUs(*g) && !d->grab(*g))) return false;
        d->grabs[tap.get()] = *g;
        return true;
    });
    if (!ok) return nullptr;
    return tap;
}

bool EventTapThread::regrab(const std::shared_ptr<EventTap>& tap, std::uint16_t keyCode, std::uint64_t flags) {
    if (!tap || tap->kind() != EventTap::Kind::keyGrab) return false;
    Impl* d = impl_.get();
    return d->onThread<bool>([&] {
        if (!tap->isValid()) return false;
        const auto g = d->resolve(keyCode, flags);
        if (!g) return false;
        auto it = d->grabs.find(tap.get());
        if (it != d->grabs.end() && it->second.keyCode == g->keyCode && it->second.state == g->state) {
            std::lock_guard<std::mutex> guard(tap->comboLock_);
            tap->keyCode_ = keyCode;
            tap->flags_ = flags;
            return true;
        }
        if (!d->heldByUs(*g) && !d->grab(*g)) return false;
        if (it != d->grabs.end()) {
            const Impl::Grab old = it->second;
            d->grabs.erase(it);
            if (!d->heldByUs(old)) d->ungrab(old);
        }
        d->grabs[tap.get()] = *g;
        std::lock_guard<std::mutex> guard(tap->comboLock_);
        tap->keyCode_ = keyCode;
        tap->flags_ = flags;
        return true;
    });
}

std::shared_ptr<EventTap> EventTapThread::createListener(EventTap::ListenCallback callback) {
    Impl* d = impl_.get();
    const bool available = d->onThread<bool>([d] { return d->dpy && d->xiOpcode >= 0; });
    if (!available) return nullptr;
    return std::make_shared<EventTap>(EventTap::Kind::listener, nullptr, std::move(callback));
}

void EventTapThread::add(const std::shared_ptr<EventTap>& tap) {
    if (!tap) return;
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->installed.push_back(tap);
}

void EventTapThread::remove(const std::shared_ptr<EventTap>& tap) {
    if (!tap) return;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        auto& list = impl_->installed;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == tap.get()) {
                list.erase(it);
                break;
            }
        }
    }
    Impl* d = impl_.get();
    d->onThread<bool>([&] {
        d->release(tap.get());
        if (d->dpy) XFlush(d->dpy);
        return true;
    });
}

std::size_t EventTapThread::installedCount() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->installed.size();
}

bool EventTapThread::isGrabbedElsewhere(std::uint16_t keyCode, std::uint64_t flags) {
    Impl* d = impl_.get();
    return d->onThread<bool>([&] {
        const auto g = d->resolve(keyCode, flags);
        if (!g || d->heldByUs(*g)) return false;
        if (!d->grab(*g)) return true;
        d->ungrab(*g);
        return false;
    });
}
