#pragma once
// Another application's whole tree of user-interface elements, for the
// developer modes that look into it: its applications, each element's role,
// attributes, text, frame and children, the screen bounds of a character
// range, and moving the focus and the caret. Backed by the accessibility bus
// (AT-SPI); every call is bounded by Accessible::setTimeout and runs on the
// accessibility thread, blocking the caller until it answers. Callable from
// any thread. Failures give none, an empty list or false.
//
// Elements are described in the platform's attribute vocabulary: roles such
// as "AXTextField", "AXButton", "AXWindow" (a role without a counterpart keeps
// the bus's own name, such as "filler"), and attribute names such as
// "AXValue", "AXTitle", "AXPosition" listed for what the element can answer
// here.
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "platform/atspi/AccessibleElement.h"

namespace AccessibleTree {

// One application on the accessibility bus, in the bus's order. `identifier`
// is the bundle identifier when its executable lives in a bundle, else the
// name the application gives itself on the bus (Qt: the program's name).
struct Application {
    pid_t pid = 0;
    QString name;
    QString identifier;
};
std::vector<Application> applications();
std::optional<Application> applicationOf(pid_t pid);

// The application element of a process, none when it is not on the bus.
std::optional<AccessibleElement> application(pid_t pid);
// The application's front window: its active one, else its first showing one.
std::optional<AccessibleElement> focusedWindow(pid_t pid);

std::optional<QString> role(const AccessibleElement& element);
// "AXSecureTextField" for a password field.
std::optional<QString> subrole(const AccessibleElement& element);
QStringList attributeNames(const AccessibleElement& element);
// "AXBoundsForRange" for an element with text.
QStringList parameterizedAttributeNames(const AccessibleElement& element);

// A value read as the platform's attribute: a text, or a number's decimal
// text. Attributes answered: "AXValue" (the text, or the current value of a
// slider or spin box; never a password field's), "AXTitle" (the name; none
// when empty), "AXDescription" (none when empty).
std::optional<QString> stringAttribute(const AccessibleElement& element, const QString& name);
// "AXPosition" and "AXSize" together, in screen coordinates.
std::optional<QRectF> frame(const AccessibleElement& element);
// None when the children cannot be read.
std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element);

// The screen rectangle of the characters from 0 to `length` (UTF-16 units
// of the element's text). `code` is 0 on success (`rect` then holds the
// rectangle, width and height non-negative) and -1 when the element cannot
// answer.
struct Bounds {
    int code = 0;
    std::optional<QRectF> rect;
};
Bounds boundsForRange(const AccessibleElement& element, long long length);

// Gives the element the keyboard focus.
bool setFocused(const AccessibleElement& element);
// Puts the caret at a UTF-16 offset of the element's text (no selection).
bool setCaret(const AccessibleElement& element, long long utf16Offset);
// Replaces the element's whole text (an editable text only).
bool setText(const AccessibleElement& element, const QString& value);

}  // namespace AccessibleTree
