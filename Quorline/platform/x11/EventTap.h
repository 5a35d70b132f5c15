#pragma once
// An event tap: one way of hearing keys anywhere in the session, served by
// the event-tap thread (EventTapThread). Two kinds exist:
//  - a key grab (active): the read shortcut's combination is taken from the
//    whole session; its callback decides at once whether to swallow the key
//    or let it through to the focused application;
//  - a listener (listen-only): a view of every key down, key up, modifier
//    change and left mouse down, which never changes what applications get.
// Created by EventTapThread::createKeyGrab / createListener, served once
// added with EventTapThread::add. Callbacks run on the event-tap thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/x11/KeyEvent.h"

// One event of a listener.
struct TapEvent {
    enum class Type { keyDown, keyUp, flagsChanged, leftMouseDown };
    Type type = Type::keyDown;
    // For key events: the key (macOS key code, flags after the event, and
    // userData == kOwnEventMarker for the application's own synthetic keys).
    KeyEvent key;
    bool isRepeat = false;  // an auto-repeated key down
    // The key went down (a key down, or a modifier pressed); false when it
    // went up. A modifier's flags alone cannot tell: its twin may hold them.
    bool down = false;
};

class EventTap {
public:
    enum class Kind { keyGrab, listener };
    // Key grab: true swallows the key down, false lets it through unchanged.
    using GrabCallback = std::function<bool(const KeyEvent&)>;
    using ListenCallback = std::function<void(const TapEvent&)>;

    Kind kind() const { return kind_; }
    // False once the tap was removed or dropped; an invalid tap never
    // becomes valid again (its owner makes a new one).
    bool isValid() const { return valid_.load(); }
    bool isEnabled() const { return enabled_.load(); }
    // A disabled tap hears nothing; a disabled grab lets its keys through.
    void setEnabled(bool on) { enabled_.store(on); }

    // The grabbed combination (key grabs only).
    std::uint16_t grabKeyCode() const;
    std::uint64_t grabFlags() const;

    EventTap(Kind kind, GrabCallback grab, ListenCallback listen)
        : kind_(kind), grab_(std::move(grab)), listen_(std::move(listen)) {}

private:
    friend class EventTapThread;
    friend struct EventTapThreadImpl;
    Kind kind_;
    GrabCallback grab_;
    ListenCallback listen_;
    std::atomic<bool> valid_{true};
    std::atomic<bool> enabled_{true};
    mutable std::mutex comboLock_;
    std::uint16_t keyCode_ = 0;
    std::uint64_t flags_ = 0;
};
