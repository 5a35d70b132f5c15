#pragma once
// The focused text field of another application: its text, where the caret
// is and how much is selected, read through the accessibility bus with each
// call bounded by `timeout`, so a hung application cannot stall the caller.
// Stateless; callable from any thread (dictation calls it on the main thread
// and on its own queues). Every failure gives none.
#include <QString>
#include <optional>
#include <sys/types.h>

#include "platform/atspi/AccessibleElement.h"

namespace AXField {

// Seconds each accessibility call may take.
inline constexpr float timeout = 0.05f;

struct Read {
    QString value;
    // Start of the selection in UTF-16 units of `value`; only when the field
    // reports a range starting within the text (0 to its length).
    std::optional<int> caret;
    // Length of the selection as the field reports it (not clipped to the
    // text); 0 without a caret.
    int selected = 0;
    bool operator==(const Read&) const = default;
};

using Element = AccessibleElement;

std::optional<Element> focused(pid_t pid);
// "AXTextField", "AXTextArea", "AXComboBox"; none for other elements.
std::optional<QString> role(const Element& element);
// "AXSecureTextField" for a password field.
std::optional<QString> subrole(const Element& element);
// None for elements without text, for password fields (never read), and for
// an empty text unless includingEmpty.
std::optional<Read> read(const Element& element, bool includingEmpty = false);

// The rule of `read` once the value and the reported range are known.
struct ReportedRange {
    long long location = 0;
    long long length = 0;
};
std::optional<Read> readFrom(const std::optional<QString>& value, const std::optional<ReportedRange>& range,
                             bool includingEmpty);

}  // namespace AXField
