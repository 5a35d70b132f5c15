/*
 * Turns key and timer events into a list of actions, with the whole gesture held in state and
 * taps. handle first settles the transitions that do not depend on the mode, then passes the rest
 * to handleShared or handleSeparate, chosen by separateShortcuts. Both send a short press through
 * releaseTap, which counts taps up to the redo. Timers are only requested here; their expiry must
 * come back as an event.
 */
#include "dictation/VoiceKeyMachine.h"

#include <array>

namespace {

// The index in the table is the enumerator's value, so names must stand in the enum's declaration
// order. Unknown text gives nullopt.
template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<const char*, N>& names, const QString& raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(names[i])) return static_cast<E>(i);
    return std::nullopt;
}

constexpr std::array<const char*, 5> eventNames = {"press", "release", "holdElapsed", "tapWindowElapsed", "escape"};
constexpr std::array<const char*, 7> stateNames = {"idle",     "pressedPending", "tapWindow",       "readPressed",
                                                   "takeHold", "takeToggle",     "consumingRelease"};
constexpr std::array<const char*, 11> actionNames = {
    "beginBuffering",   "discardBuffer", "commitTake",   "endTakeAndInsert", "cancelTake",  "toggleRead",
    "redoNextLanguage", "discardTake",   "armHoldTimer", "armTapWindow",     "cancelTimers"};

}  // namespace

// These lookups are not range-checked: a new enumerator needs its name in the table as well.
QString rawValue(VoiceKeyEvent e) { return QLatin1String(eventNames[static_cast<std::size_t>(e)]); }
QString rawValue(VoiceKeyState s) { return QLatin1String(stateNames[static_cast<std::size_t>(s)]); }
QString rawValue(VoiceKeyAction a) { return QLatin1String(actionNames[static_cast<std::size_t>(a)]); }
std::optional<VoiceKeyEvent> voiceKeyEvent(const QString& raw) { return fromRaw<VoiceKeyEvent>(eventNames, raw); }
std::optional<VoiceKeyState> voiceKeyState(const QString& raw) { return fromRaw<VoiceKeyState>(stateNames, raw); }
std::optional<VoiceKeyAction> voiceKeyAction(const QString& raw) { return fromRaw<VoiceKeyAction>(actionNames, raw); }

using S = VoiceKeyState;
using E = VoiceKeyEvent;
using A = VoiceKeyAction;

std::vector<VoiceKeyAction> VoiceKeyMachine::handle(VoiceKeyEvent event) {
    // The rows both tables share.
    switch (state) {
    case S::tapWindow:
        // The window has already run out in the first case, so only Esc has a timer to cancel.
        if (event == E::tapWindowElapsed || event == E::escape) {
            state = S::idle;
            taps = 0;
            return event == E::escape ? std::vector<A>{A::cancelTimers} : std::vector<A>{};
        }
        // A press goes on to the mode's own table, which decides what the next tap means.
        break;
    case S::takeHold:
        if (event == E::release) {
            state = S::idle;
            return {A::endTakeAndInsert};
        }
        if (event == E::escape) {
            // The key is still down after Esc, so its coming release has to be swallowed before
            // the machine is idle again.
            state = S::consumingRelease;
            return {A::cancelTake};
        }
        return {};
    case S::consumingRelease:
        if (event == E::release) state = S::idle;
        return {};
    default: break;
    }
    return separateShortcuts ? handleSeparate(event) : handleShared(event);
}

// A release in pressedPending: a tap, or the third one, which asks for the redo.
std::vector<VoiceKeyAction> VoiceKeyMachine::releaseTap(VoiceKeyAction discard) {
    // taps holds the earlier taps of the gesture. Releases at 0 and 1 raise it and open another
    // window; a release at 2 is the third tap and asks for the redo. The hold timer is cancelled
    // first, as it is still pending after a short press.
    if (taps < 2) {
        state = S::tapWindow;
        taps += 1;
        return {A::cancelTimers, discard, A::armTapWindow};
    }
    state = S::idle;
    taps = 0;
    return {A::cancelTimers, discard, A::redoNextLanguage};
}

std::vector<VoiceKeyAction> VoiceKeyMachine::handleShared(VoiceKeyEvent event) {
    switch (state) {
    case S::idle:
        if (event != E::press) break;
        state = S::pressedPending;
        taps = 0;
        // Buffering starts at the press but the take is committed only once the hold elapses, so a
        // short tap merely drops the buffer.
        return {A::beginBuffering, A::armHoldTimer};
    case S::pressedPending:
        if (event == E::release) return releaseTap(A::discardBuffer);
        if (event == E::holdElapsed) {
            // In takeToggle a release does nothing, so the take goes on after the key is let go.
            state = toggleMode ? S::takeToggle : S::takeHold;
            taps = 0;
            return {A::commitTake};
        }
        if (event == E::escape) {
            state = S::consumingRelease;
            taps = 0;
            return {A::cancelTimers, A::discardBuffer};
        }
        break;
    case S::tapWindow:
        if (event != E::press) break;
        // The second press toggles reading at once, without waiting to see whether a third tap
        // follows. At taps == 2 the press is the third: let go early it asks for the redo, held it
        // commits a take.
        if (taps < 2) {
            state = S::readPressed;
            return {A::cancelTimers, A::toggleRead};
        }
        state = S::pressedPending;
        return {A::cancelTimers, A::beginBuffering, A::armHoldTimer};
    case S::readPressed:
        if (event == E::release) {
            state = S::tapWindow;
            // This tap bypasses releaseTap, so the count is set here; without it the next press
            // would toggle reading again.
            taps = 2;
            return {A::armTapWindow};
        }
        // Esc returns no action, so the toggle already requested stands; only the tap gesture
        // ends.
        if (event == E::escape) {
            state = S::consumingRelease;
            taps = 0;
        }
        break;
    case S::takeToggle:
        if (event == E::press) {
            // The take ends on the press, and that press's release must not count as anything.
            state = S::consumingRelease;
            return {A::endTakeAndInsert};
        }
        if (event == E::escape) {
            // No release is awaited here, as the key may be up already; if it is still down, idle
            // ignores the release.
            state = S::idle;
            return {A::cancelTake};
        }
        break;
    case S::takeHold:
    case S::consumingRelease: break;
    }
    return {};
}

std::vector<VoiceKeyAction> VoiceKeyMachine::handleSeparate(VoiceKeyEvent event) {
    switch (state) {
    case S::idle:
        if (event != E::press) break;
        state = S::pressedPending;
        taps = 0;
        // The take is committed at the press, so a short tap has to discard a take rather than a
        // buffer.
        return {A::beginBuffering, A::commitTake, A::armHoldTimer};
    case S::pressedPending:
        if (event == E::release) return releaseTap(A::discardTake);
        if (event == E::holdElapsed) {
            // No action is due, as the take is already running; toggleMode is not consulted in
            // this table.
            state = S::takeHold;
            taps = 0;
        }
        if (event == E::escape) {
            state = S::consumingRelease;
            taps = 0;
            return {A::cancelTimers, A::cancelTake};
        }
        break;
    case S::tapWindow:
        if (event != E::press) break;
        // taps is kept, so the count carries over to the next release. A double tap has no action
        // of its own here: it discards its take and the window runs out.
        state = S::pressedPending;
        return {A::cancelTimers, A::beginBuffering, A::commitTake, A::armHoldTimer};
    // Never entered in this mode.
    case S::readPressed:
    case S::takeToggle:
    case S::takeHold:
    case S::consumingRelease: break;
    }
    return {};
}
