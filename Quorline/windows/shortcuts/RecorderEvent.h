#pragma once
// One event as the shortcut recorder judges it: a key going down or up, a
// modifier key changing, or a desktop media key (volume, brightness, play),
// which the recorder refuses. Built from the window system's key events at
// the recorder's edge, or by checks. Main thread.
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/x11/KeyEvent.h"

class QKeyEvent;

struct RecorderEvent {
    enum class Kind { keyDown, keyUp, flagsChanged, systemDefined, other };
    Kind kind = Kind::other;
    KeyEvent key;
    bool isRepeat = false;
    // System-defined events: subtype 8 is the auxiliary control buttons, and
    // bits 8 to 15 of the first data word hold the key state (0x0A down).
    int subtype = 0;
    std::int64_t data1 = 0;

    static RecorderEvent keyDown(std::uint16_t keyCode, std::uint64_t flags, const QString& characters);
    static RecorderEvent keyUp(std::uint16_t keyCode, std::uint64_t flags, const QString& characters);
    static RecorderEvent flagsChanged(std::uint16_t keyCode, std::uint64_t flags);
    static RecorderEvent systemDefined(int subtype, std::int64_t data1);
    // A key-down copied by the read shortcut's grab.
    static RecorderEvent fromKeyEvent(const KeyEvent& event);
    // A key press or release of the window system; none for other events.
    // It reads the X keycode (nativeScanCode) for the key's place, the X11
    // keysym (nativeVirtualKey) for its symbol and the X11 state before the
    // event (nativeModifiers). A synthetic QKeyEvent without a keycode is
    // placed by its keysym as a US layout has it.
    // A key the stored key codes have no code for becomes a code of 128 or
    // more, which the recorder refuses as the desktop's own.
    static std::optional<RecorderEvent> fromQt(const QKeyEvent& event);
};
