// XTest key posting on one private display connection.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/x11/KeyCodes.h"
#include "platform/x11/SyntheticEventLedger.h"
#include "platform/x11/SyntheticKeys.h"
#include "platform/x11/X11TestDisplay.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace SyntheticKeys {
namespace {

constexpr auto kRemapPause = std::chrono::milliseconds(15);

std::mutex& postLock() {
    static std::mutex m;
    return m;
}

// Opened on first use and kept; none when there is no display with XTEST.
Display* display() {
    static Display* dpy = X11TestDisplay::open();
    return dpy;
}

void fake(Display* dpy, KeyCode kc, bool down, bool own = true) {
    if (own) SyntheticEventLedger::shared().record(kc, down);
    XTestFakeKeyEvent(dpy, kc, down ? True : False, CurrentTime);
}

// Closes a batch of posted keys with a fence for the listener (the ledger
// says why), once everything the batch posted has been sent.
class Fence {
public:
    explicit Fence(Display* dpy) : dpy_(dpy) {}
    ~Fence() {
        const Window window = SyntheticEventLedger::shared().openFence();
        if (!window) return;
        static const Atom atom = XInternAtom(dpy_, SyntheticEventLedger::fenceProperty, False);
        const unsigned char none = 0;
        XChangeProperty(dpy_, window, atom, XA_INTEGER, 8, PropModeReplace, &none, 1);
        XSync(dpy_, False);
    }
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

private:
    Display* dpy_;
};

struct Modifier {
    std::uint64_t flag;
    KeySym sym;
};
constexpr Modifier kModifiers[] = {{EventFlags::shift, XK_Shift_L},
                                   {EventFlags::control, XK_Control_L},
                                   {EventFlags::alternate, XK_Alt_L},
                                   {EventFlags::command, XK_Super_L}};

bool isDown(const char keys[32], KeyCode kc) { return (keys[kc / 8] >> (kc % 8)) & 1; }

// Modifier keys held while keys are posted (the voice key among them) would
// turn typed text into shortcuts: they are let go for the posted keys and
// pressed again afterwards, as our own events. Lock keys are left alone.
// Only with the server held (ServerHold): a key the user lets go while ours
// is up would find it up already, so the server would drop the release and
// our press would leave the key down for good.
class HeldModifiers {
public:
    // `released` are the keys the posted events let go themselves (a held
    // modifier released as the user's own key): they stay down until then.
    HeldModifiers(Display* dpy, const std::vector<KeyCode>& released) : dpy_(dpy) {
        XModifierKeymap* map = XGetModifierMapping(dpy);
        if (!map) return;
        char keys[32];
        XQueryKeymap(dpy, keys);
        for (int index = 0; index < 8; ++index) {
            if (index == LockMapIndex || index == Mod2MapIndex) continue;
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode kc = map->modifiermap[index * map->max_keypermod + k];
                if (!kc || !isDown(keys, kc) || std::find(lifted_.begin(), lifted_.end(), kc) != lifted_.end() ||
                    std::find(released.begin(), released.end(), kc) != released.end())
                    continue;
                fake(dpy, kc, false);
                lifted_.push_back(kc);
            }
        }
        XFreeModifiermap(map);
    }
    ~HeldModifiers() {
        for (KeyCode kc : lifted_) fake(dpy_, kc, true);
        XSync(dpy_, False);
    }
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

private:
    Display* dpy_;
    std::vector<KeyCode> lifted_;
};

// The focus window is `window` or inside it (a toolkit may focus a child).
bool focusInside(Display* dpy, Window window) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    for (int depth = 0; depth < 16 && focus != None && focus != PointerRoot; ++depth) {
        if (focus == window) return true;
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, focus, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        focus = parent;
    }
    return false;
}

// The server held from the focus check (with a window) through the held
// modifiers let go to their press again, so that no other client's key comes
// between: the user's keys are handled before or after ours, never lost.
class ServerHold {
public:
    ServerHold(Display* dpy, std::optional<Window> window) : dpy_(dpy), window_(window) {}
    ~ServerHold() { end(); }
    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;

    // False, with the server let go, when the focus has left the window.
    bool begin(const std::vector<KeyCode>& released = {}) {
        if (on_) return true;
        XGrabServer(dpy_);
        if (window_ && !focusInside(dpy_, *window_)) {
            XUngrabServer(dpy_);
            XSync(dpy_, False);
            return false;
        }
        on_ = true;
        held_.emplace(dpy_, released);
        return true;
    }
    void end() {
        if (!on_) return;
        held_.reset();
        on_ = false;
        XUngrabServer(dpy_);
        XSync(dpy_, False);
    }

private:
    Display* dpy_;
    std::optional<Window> window_;
    bool on_ = false;
    std::optional<HeldModifiers> held_;
};

}  // namespace

std::vector<KeyEvent> ownKeyPair(std::uint16_t keyCode, std::uint64_t flags) {
    KeyEvent down;
    down.type = KeyEvent::Type::keyDown;
    down.keyCode = keyCode;
    down.flags = flags;
    down.userData = kOwnEventMarker;
    KeyEvent up = down;
    up.type = KeyEvent::Type::keyUp;
    return {down, up};
}

int post(const std::vector<KeyEvent>& events) { return postInto(events, std::nullopt); }

int postInto(const std::vector<KeyEvent>& events, std::optional<unsigned long> window) {
    std::lock_guard<std::mutex> guard(postLock());
    Display* dpy = display();
    if (!dpy) return 0;
    std::vector<KeyCode> released;
    for (const KeyEvent& e : events) {
        const auto sym = KeyCodes::keysym(e.keyCode);
        if (e.type != KeyEvent::Type::keyDown && sym) released.push_back(XKeysymToKeycode(dpy, *sym));
    }
    const Fence fence(dpy);
    // Held from the focus check to the last key (see typeTextInto).
    ServerHold hold(dpy, window ? std::optional<Window>(static_cast<Window>(*window)) : std::nullopt);
    if (!hold.begin(released)) return 0;
    int posted = 0;
    std::vector<KeyCode> pressedMods;
    bool own = true;
    for (const KeyEvent& e : events) {
        own = e.userData == kOwnEventMarker;
        const auto sym = KeyCodes::keysym(e.keyCode);
        const KeyCode kc = sym ? XKeysymToKeycode(dpy, *sym) : 0;
        if (!kc) continue;
        if (e.type == KeyEvent::Type::keyDown) {
            char keys[32];
            XQueryKeymap(dpy, keys);
            for (const Modifier& m : kModifiers) {
                if (!(e.flags & m.flag)) continue;
                const KeyCode mk = XKeysymToKeycode(dpy, m.sym);
                if (!mk || isDown(keys, mk)) continue;
                fake(dpy, mk, true, own);
                pressedMods.push_back(mk);
            }
            fake(dpy, kc, true, own);
        } else {
            fake(dpy, kc, false, own);
            for (auto it = pressedMods.rbegin(); it != pressedMods.rend(); ++it) fake(dpy, *it, false, own);
            pressedMods.clear();
        }
        ++posted;
    }
    for (auto it = pressedMods.rbegin(); it != pressedMods.rend(); ++it) fake(dpy, *it, false, own);
    XSync(dpy, False);
    return posted;
}

namespace {

// Key codes without symbols, borrowed to carry characters the layout lacks.
// A client reads the new mapping only when it handles the mapping notice,
// possibly after later changes: so a borrowed key keeps its character until
// it is needed for another (least recently used first), and mappings left
// unused for a while are given back at the start of a later call.
struct BorrowedKey {
    KeyCode code;
    KeySym sym = NoSymbol;
    std::chrono::steady_clock::time_point used{};
};

std::vector<BorrowedKey>& borrowedKeys(Display* dpy) {
    static std::vector<BorrowedKey> keys = [dpy] {
        std::vector<BorrowedKey> found;
        int minKc = 0, maxKc = 0;
        XDisplayKeycodes(dpy, &minKc, &maxKc);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minKc), maxKc - minKc + 1, &perCode);
        for (int kc = maxKc; kc >= minKc && map && found.size() < 16; --kc) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                if (map[(kc - minKc) * perCode + i] != NoSymbol) empty = false;
            if (empty) found.push_back({static_cast<KeyCode>(kc)});
        }
        if (map) XFree(map);
        return found;
    }();
    return keys;
}

void mapKey(Display* dpy, KeyCode code, KeySym sym) {
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(dpy, code, 2, syms, 1);
    XSync(dpy, False);
}

// The borrowed key carrying `sym`, mapping one when none does; 0 when no
// key code is free.
KeyCode borrowFor(Display* dpy, KeySym sym, bool& remapped) {
    auto& keys = borrowedKeys(dpy);
    if (keys.empty()) return 0;
    auto now = std::chrono::steady_clock::now();
    for (auto& k : keys)
        if (k.sym == sym) {
            k.used = now;
            return k.code;
        }
    auto oldest = keys.begin();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it->used < oldest->used) oldest = it;
    mapKey(dpy, oldest->code, sym);
    oldest->sym = sym;
    oldest->used = now;
    remapped = true;
    return oldest->code;
}

bool borrowedFor(Display* dpy, KeySym sym) {
    const auto& keys = borrowedKeys(dpy);
    return std::any_of(keys.begin(), keys.end(), [&](const BorrowedKey& k) { return k.sym == sym; });
}

void returnIdleKeys(Display* dpy) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& k : borrowedKeys(dpy))
        if (k.sym != NoSymbol && now - k.used > std::chrono::seconds(10)) {
            mapKey(dpy, k.code, NoSymbol);
            k.sym = NoSymbol;
        }
}

KeySym keysymOf(char32_t cp) {
    if (cp == U'\n' || cp == U'\r') return XK_Return;
    if (cp == U'\t') return XK_Tab;
    if (cp == U'\b') return XK_BackSpace;
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    return 0x01000000 | cp;
}

bool typeInto(const QString& text, std::optional<Window> window) {
    std::lock_guard<std::mutex> guard(postLock());
    Display* dpy = display();
    if (!dpy) return false;
    const Fence fence(dpy);
    returnIdleKeys(dpy);
    // Let go for each new mapping: clients must be free to read it.
    ServerHold hold(dpy, window);
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    for (char32_t cp : text.toStdU32String()) {
        const KeySym sym = keysymOf(cp);
        KeyCode kc = XKeysymToKeycode(dpy, sym);
        int level = -1;
        if (kc) {
            if (XkbKeycodeToKeysym(dpy, kc, 0, 0) == sym) level = 0;
            else if (XkbKeycodeToKeysym(dpy, kc, 0, 1) == sym) level = 1;
        }
        bool remapped = false;
        if (level < 0) {
            if (!borrowedFor(dpy, sym)) hold.end();
            kc = borrowFor(dpy, sym, remapped);
            if (!kc) continue;
            level = 0;
            if (remapped) std::this_thread::sleep_for(kRemapPause);
        }
        if (!hold.begin()) return false;
        if (level == 1 && shift) fake(dpy, shift, true);
        fake(dpy, kc, true);
        fake(dpy, kc, false);
        if (level == 1 && shift) fake(dpy, shift, false);
        XSync(dpy, False);
        if (remapped) {
            hold.end();
            std::this_thread::sleep_for(kRemapPause);
        }
    }
    return true;
}

}  // namespace

bool provideKeys(const std::vector<std::uint16_t>& keyCodes) {
    std::lock_guard<std::mutex> guard(postLock());
    Display* dpy = display();
    if (!dpy) return false;
    bool all = true;
    for (std::uint16_t code : keyCodes) {
        const auto sym = KeyCodes::keysym(code);
        if (!sym) {
            all = false;
            continue;
        }
        if (XKeysymToKeycode(dpy, *sym)) continue;
        bool remapped = false;
        const KeyCode kc = borrowFor(dpy, *sym, remapped);
        if (!kc) {
            all = false;
            continue;
        }
        // Kept for the process: never given back as idle.
        for (auto& k : borrowedKeys(dpy))
            if (k.code == kc) k.used = std::chrono::steady_clock::now() + std::chrono::hours(24 * 365);
    }
    XSync(dpy, False);
    std::this_thread::sleep_for(kRemapPause);
    return all;
}

bool typeText(const QString& text) { return typeInto(text, std::nullopt); }

bool typeTextInto(const QString& text, unsigned long window) { return typeInto(text, static_cast<Window>(window)); }

}  // namespace SyntheticKeys
