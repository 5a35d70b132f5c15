#pragma once
// Whether the reading view follows the voice: on by default, paused while the
// user scrolls away, and revealing the first word of new text once. A plain
// value; the panel keeps one.
#include <functional>

struct FollowAlong {
    bool enabled = true;
    bool scrolledAway = false;
    bool revealNext = false;

    void set(bool on) {
        enabled = on;
        scrolledAway = false;
    }
    void userScrolled() {
        if (enabled) scrolledAway = true;
    }
    void contentReplaced() {
        scrolledAway = false;
        revealNext = true;
    }
    // Whether to scroll to the word that just became the spoken one; `visible`
    // is asked only while the user has scrolled away.
    bool wordMoved(const std::function<bool()>& visible) {
        if (revealNext) {
            revealNext = false;
            return true;
        }
        if (scrolledAway) {
            if (!visible()) return false;
            scrolledAway = false;
            return enabled;
        }
        return enabled;
    }
    bool showsFollowing(bool wordVisible) const { return enabled && (!scrolledAway || wordVisible); }
};
