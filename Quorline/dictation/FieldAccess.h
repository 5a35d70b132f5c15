#pragma once
// What dictation needs of the focused text field of another application,
// as a small interface: a read of the field's value, caret and selection, and
// function objects that find and read the focused element. The platform's
// accessibility layer provides the real answers; checks pass fakes.
// The function objects are called from the dictation queue, the live
// typers' queues and the context-read queue; `system()` is filled in once at
// launch, before the first take.
//
// Written in FieldAccess.cpp (the system instance) and
// AccessibilityFieldAccess.cpp (the answers over the accessibility bus).
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// One read of a field. Offsets are UTF-16 units of `value`.
struct FieldRead {
    QString value;
    std::optional<int> caret;  // selection start; none when not known
    int selected = 0;          // selection length
    bool operator==(const FieldRead&) const = default;
};

// The identity of an accessible element: two handles name the same element
// exactly when their identities are equal.
struct FieldElement {
    QString identity;
    bool operator==(const FieldElement&) const = default;
};

struct FieldAccess {
    // Accessibility is usable for this process.
    std::function<bool()> trusted;
    // Secure keyboard entry is on (a focused password field counts).
    std::function<bool()> secureInput;
    // The focused element of the application with this process id.
    std::function<std::optional<FieldElement>(std::int32_t pid)> focused;
    std::function<std::optional<QString>(const FieldElement&)> subrole;
    // None when the value is not text, or empty and `includingEmpty` false.
    std::function<std::optional<FieldRead>(const FieldElement&, bool includingEmpty)> read;

    // The process-wide access the application installs at launch. Until it
    // does, nothing is trusted and no field is found.
    static FieldAccess& system();
    // The access backed by the accessibility bus (core/AXField); the
    // application installs it into system() at launch.
    static FieldAccess accessibility();
};
