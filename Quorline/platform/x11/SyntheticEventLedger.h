#pragma once
// What the application posted as synthetic keys, so that the listen-only
// view can tell its own keys from the user's. X11 carries no user data on an
// event: every key we post through XTest is written here first, and a key
// event that comes back from the XTest device is ours when it matches the
// oldest unmatched entry for that key and direction, however late the
// listener gets to it.
//
// An entry whose event never comes back (the listener was not hearing raw
// events, the server dropped the key) would wait for ever and take a later
// key of the user's for ours. After each batch of keys the poster changes a
// property on the listener's fence window: the listener sees that change
// after every event of the batch, and what of the batch is still unmatched
// by then was dropped. Thread-safe: posters write on their thread, the
// event-tap thread matches and counts fences.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

// The own-event marker: our synthetic key events carry it in
// KeyEvent::userData; the listeners compare against it.
inline constexpr std::int64_t kOwnEventMarker = 0x51524C4E;

class SyntheticEventLedger {
public:
    static SyntheticEventLedger& shared();

    // Without a listener nothing is matched: the oldest entries beyond this go.
    static constexpr std::size_t mostPending = 4096;
    // The property a fence changes.
    static constexpr const char* fenceProperty = "_QUORLINE_OWN_KEYS_FENCE";

    void record(unsigned x11KeyCode, bool down);
    // Takes the entry that this event answers, if there is one.
    bool matchAndTake(unsigned x11KeyCode, bool down);
    std::size_t pending() const;

    // The listener's window for fences (0: none, and no fence is posted);
    // the fences sent before it count as seen.
    void listenForFences(unsigned long window);
    // The window to post the next fence to, counted as sent; 0 when there is
    // no listener for it.
    unsigned long openFence();
    // The listener saw the next fence: what was recorded before it and is
    // still unmatched was dropped by the server.
    void fenceSeen();

private:
    struct Entry {
        unsigned keyCode;
        bool down;
        std::uint64_t beforeFence;  // the number of the first fence sent after it
    };
    mutable std::mutex lock_;
    std::deque<Entry> entries_;
    unsigned long window_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t seen_ = 0;
};
