#pragma once
// What the application posted as synthetic keys, so that the listen-only
// view can tell its own keys from the user's. X11 carries no user data on an
// event: every key we post through XTest is written here first, and a key
// event that comes back from the XTest device is ours when it matches the
// oldest unmatched entry for that key and direction. Entries older than a
// second are forgotten (the server may drop a key it had no reason to
// deliver). Thread-safe: posters write on their thread, the event-tap thread
// matches.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

// The own-event marker: our synthetic key events carry it in
// KeyEvent::userData; the listeners compare against it.
inline constexpr std::int64_t kOwnEventMarker = 0x51524C4E;

class SyntheticEventLedger {
public:
    using Clock = std::chrono::steady_clock;
    static SyntheticEventLedger& shared();

    void record(unsigned x11KeyCode, bool down, Clock::time_point at = Clock::now());
    // Takes the entry that this event answers, if there is one.
    bool matchAndTake(unsigned x11KeyCode, bool down, Clock::time_point at = Clock::now());
    std::size_t pending() const;

private:
    struct Entry {
        unsigned keyCode;
        bool down;
        Clock::time_point at;
    };
    void expire(Clock::time_point now);
    mutable std::mutex lock_;
    std::deque<Entry> entries_;
};
