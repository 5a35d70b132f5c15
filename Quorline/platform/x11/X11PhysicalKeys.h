#pragma once
// The X11 side of PhysicalKeys: a display's keycodes against the stored key
// codes, read from the server's XKB key names. Used on the thread that owns
// the display.
#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <optional>

class X11KeyTable {
public:
    // Reads the key names of the display's core keyboard; an empty table when
    // the server has no XKB.
    void read(Display* dpy);
    std::optional<std::uint16_t> storedCode(int x11KeyCode) const;
    std::optional<int> x11KeyCode(std::uint16_t storedCode) const;

private:
    static constexpr std::uint16_t kNone = 0xFFFF;
    std::array<std::uint16_t, 256> stored_{};  // by X keycode
    bool filled_ = false;
};
