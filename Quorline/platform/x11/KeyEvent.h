#pragma once
// A key event as everything above the platform layer sees it: macOS virtual
// key code and Quartz-style modifier flags, built from X11 events at the edge.
#include <QString>
#include <cstdint>
#include <optional>

// The Quartz event flag masks the stored settings and the matchers speak.
namespace EventFlags {
inline constexpr std::uint64_t alphaShift = 0x10000;  // Caps Lock
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t alternate = 0x80000;  // Option
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t help = 0x400000;
inline constexpr std::uint64_t secondaryFn = 0x800000;
}  // namespace EventFlags

struct KeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };
    Type type = Type::keyDown;
    std::uint16_t keyCode = 0;
    // Modifier flags after the event (a modifier going down is included).
    std::uint64_t flags = 0;
    std::optional<QString> characters;
    std::optional<QString> charactersIgnoringModifiers;
    // The own-event marker field; the application's synthetic events carry
    // its marker value here.
    std::int64_t userData = 0;
};
