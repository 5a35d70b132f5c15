#pragma once
// The one thread that serves every event tap of the application
// ("com.quorline.event-taps"), with its own X display connection, so tap
// callbacks never wait behind the main thread. Every 2 seconds it checks
// that the process is still trusted (as its TapTrust says); when
// trust is gone while taps are installed it drops them all at once, logs one
// line and posts `eventTapsDropped` on the main queue. It never re-creates a
// tap: the owners do when they are next asked to install.
//
// Every member may be called from any thread; tap creation blocks until the
// thread has asked the X server (a round trip).
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/x11/EventTap.h"

// What the thread asks of the process's trust. The accessibility facility,
// above this one, hands it over: the application's one thread is
// `sharedEventTapThread()` (atspi/EventTapTrust.h).
struct TapTrust {
    // A descriptor held while taps are installed that wakes the thread when
    // trust may have ended. Used by the thread only.
    class Watch {
    public:
        virtual ~Watch() = default;
        virtual int fd() const = 0;
        // Reads what came; false once it has ended.
        virtual bool connected() = 0;
    };
    std::function<bool()> isTrusted;
    // True while trust must be asked every two seconds instead of watched.
    std::function<bool()> mustPoll;
    // Keeps a function to call (on any thread) whenever the answer may have
    // changed.
    std::function<void(std::function<void()>)> onChange;
    // None when there is nothing to watch.
    std::function<std::unique_ptr<Watch>()> openWatch;
};

// "QuorlineEventTapsDropped", posted with no object.
const QString& eventTapsDropped();

class EventTapThread {
public:
    // Returns once the thread runs.
    explicit EventTapThread(TapTrust trust);

    // A grab of the key (macOS key code) with exactly these modifier flags
    // (shift, control, option, command; Caps Lock and Num Lock are grabbed
    // too). None when there is no display, the key has no X11 key, or
    // another client already holds the combination.
    std::shared_ptr<EventTap> createKeyGrab(std::uint16_t keyCode, std::uint64_t flags,
                                            EventTap::GrabCallback callback);
    // Moves a grab to another combination; false (and the old grab kept)
    // when the new one is refused.
    bool regrab(const std::shared_ptr<EventTap>& tap, std::uint16_t keyCode, std::uint64_t flags);
    // A listen-only view; none without a display that offers XInput 2.
    std::shared_ptr<EventTap> createListener(EventTap::ListenCallback callback);

    // Starts serving the tap. The same tap added twice is listed twice.
    void add(const std::shared_ptr<EventTap>& tap);
    // Takes the tap's first entry out of the list; then, listed or not, the
    // tap is disabled and invalidated (a grab is released).
    void remove(const std::shared_ptr<EventTap>& tap);
    std::size_t installedCount() const;

    // Whether another X client holds a grab of this combination (our own
    // grabs do not count).
    bool isGrabbedElsewhere(std::uint16_t keyCode, std::uint64_t flags);
    // Runs `work` once the keyboard is let go: called from a grab callback,
    // after the server has let the keyboard go and taken in the keys that
    // came while it held it (the modifiers of the shortcut let go among
    // them); from anywhere else, at once. Work that looks at the keyboard
    // (posting keys keeps held modifiers held) must not see it still held.
    static void afterKeyboardIsFree(std::function<void()> work);
    // Runs `work` on the main queue once the listeners have heard every key
    // and click the server took in before this call, their callbacks' own
    // work on the main queue coming first. A decision about what the user
    // did last waits for it: the thread and the main queue lag behind the
    // server on a busy machine. `work` gets the count of the user's own key
    // presses and clicks heard by then. Never runs once the display is lost.
    void afterHeardUntilNow(std::function<void(std::uint64_t userActs)> work);
    // Asks the window manager to give `window` the focus, unless the user
    // pressed a key or clicked since `userActs` (from afterHeardUntilNow)
    // was counted; `done(given)` runs on the main queue. Never runs once the
    // display is lost.
    void activateUnlessTheUserActed(unsigned long window, std::uint64_t userActs, std::function<void(bool given)> done);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
