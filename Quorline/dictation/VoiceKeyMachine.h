#pragma once
// The voice key's gestures: hold to dictate, double tap to read, triple tap to
// redo in the next language, Esc to cancel. A pure value: no clock, no timers,
// no side effects. The owner feeds it every event on the main thread, arms
// and cancels the two timers when asked and carries out the other actions in
// the order given.
#include <QString>
#include <optional>
#include <vector>

enum class VoiceKeyEvent { press, release, holdElapsed, tapWindowElapsed, escape };

enum class VoiceKeyState { idle, pressedPending, tapWindow, readPressed, takeHold, takeToggle, consumingRelease };

enum class VoiceKeyAction {
    beginBuffering,
    discardBuffer,
    commitTake,
    endTakeAndInsert,
    cancelTake,
    toggleRead,
    redoNextLanguage,
    discardTake,
    armHoldTimer,
    armTapWindow,
    cancelTimers,
};

// Raw values are the case names.
QString rawValue(VoiceKeyEvent event);
QString rawValue(VoiceKeyState state);
QString rawValue(VoiceKeyAction action);
std::optional<VoiceKeyEvent> voiceKeyEvent(const QString& raw);
std::optional<VoiceKeyState> voiceKeyState(const QString& raw);
std::optional<VoiceKeyAction> voiceKeyAction(const QString& raw);

struct VoiceKeyMachine {
    VoiceKeyState state = VoiceKeyState::idle;
    // A committed hold becomes a toggle take (the "toggle dictation" setting).
    bool toggleMode = false;
    // Reading has its own shortcut, so every press commits a take at once.
    bool separateShortcuts = false;
    // Short taps counted in the current multi-tap gesture.
    int taps = 0;

    static constexpr double holdThreshold = 0.25;
    static constexpr double tapWindow = 0.3;

    VoiceKeyMachine() = default;
    VoiceKeyMachine(VoiceKeyState state, bool toggleMode = false, bool separateShortcuts = false, int taps = 0)
        : state(state), toggleMode(toggleMode), separateShortcuts(separateShortcuts), taps(taps) {}

    // Applies one event and returns the actions to carry out, in order. An
    // event that does not apply in the current state changes nothing.
    std::vector<VoiceKeyAction> handle(VoiceKeyEvent event);

    bool operator==(const VoiceKeyMachine&) const = default;

private:
    std::vector<VoiceKeyAction> handleShared(VoiceKeyEvent event);
    std::vector<VoiceKeyAction> handleSeparate(VoiceKeyEvent event);
    std::vector<VoiceKeyAction> releaseTap(VoiceKeyAction discard);
};
