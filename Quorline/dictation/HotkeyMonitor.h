#pragma once
// The voice-key listener: hears the voice key, Esc, other keys and left
// clicks in every application through a listen-only tap on the event-tap
// thread, and turns them into plain callbacks on the main thread. It never
// swallows or changes an event. The dictation controller owns one; checks
// drive their own through simulate().
//
// Threads: every member is used on the main thread; only the tap callback
// (`received`) runs on the event-tap thread, and it touches nothing but the
// event and, under `lock_`, the tap.
#include <QDateTime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "core/KeyCombo.h"
#include "platform/x11/EventTap.h"

class HotkeyMonitor {
public:
    HotkeyMonitor();
    // Stops the tap.
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    // The voice key went down / up.
    std::function<void()> onPress, onRelease;
    // Esc while the voice key is held or a take is active; held() still
    // tells which while it runs (the monitor forgets the key after it).
    std::function<void()> onCancel;
    // A left mouse button went down anywhere.
    std::function<void()> onClick;
    // Another key went down while the voice key is held or a take is active
    // (never for our own synthetic keys).
    std::function<void()> onForeignKey;
    // The user did something: a left click, or a key other than the voice
    // key went down that is not one of our own synthetic keys.
    std::function<void()> onInput;
    // The same for a key, with its key code.
    std::function<void(std::uint16_t keyCode)> onUserKey;
    // Whether a dictation take is under way (none counts as false).
    std::function<bool()> isTakeActive;
    // The current voice key, asked afresh for every event.
    std::function<KeyCombo()> key;

    // Makes sure the tap exists and runs; false without trust or a display
    // that offers the listen-only view.
    bool start();
    // Removes the tap and forgets a held key.
    void stop();
    // The tap exists, is valid and enabled.
    bool isActive() const;
    // Runs `work` on the main thread once every key and click the server
    // had taken in by now has reached the callbacks above, with the count of
    // the user's key presses and clicks by then.
    void afterHeardUntilNow(std::function<void(std::uint64_t userActs)> work);
    // Gives `window` the focus unless the user pressed a key or clicked
    // since that count; `done(given)` on the main thread.
    void activateUnlessTheUserActed(unsigned long window, std::uint64_t userActs, std::function<void(bool given)> done);

    // Handles an event of the given type, key code and flags at once, as if
    // the tap had delivered it (not repeated, not ours, received now). A
    // modifier's change is its press when the flags hold its flag and the key
    // is not down yet, else its release.
    void simulate(TapEvent::Type type, std::uint16_t keyCode, std::uint64_t flags);

    // The voice key is down as far as the monitor knows.
    bool held() const { return held_; }
    // Whether the process was trusted right after the tap was created.
    bool trustedAtCreation() const { return trustedAtCreation_; }
    // While one event is handled: when it occurred; none otherwise.
    const std::optional<QDateTime>& eventTime() const { return eventTime_; }

private:
    struct Key {
        TapEvent::Type type;
        std::uint16_t keyCode;
        std::uint64_t flags;
        // The key went down; false when it went up (modifiers too).
        bool down;
        bool isRepeat;
        bool isOurs;
        QDateTime at;
        // Read on the event-tap thread as the key arrived: by the time the
        // main thread sees it the recorder may already have saved it.
        bool whileRecording = false;
    };
    void received(const TapEvent& event);  // event-tap thread
    void handle(const Key& key);
    void transition(bool down);

    mutable std::mutex lock_;  // guards tap_
    std::shared_ptr<EventTap> tap_;
    bool held_ = false;
    // Keys that went down while a shortcut recorder listened: they belong to
    // the recorder until they come up, even once it saved them as the voice key.
    std::set<std::uint16_t> recorderKeys_;
    // The keys down now, as their own presses and releases tell.
    std::set<std::uint16_t> down_;
    bool trustedAtCreation_ = false;
    std::optional<QDateTime> eventTime_;
    // Queued events hold this weakly: a monitor that is gone handles nothing.
    std::shared_ptr<HotkeyMonitor*> self_;
};
