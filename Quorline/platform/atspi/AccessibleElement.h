#pragma once
// Other applications' user-interface elements through the accessibility bus
// (AT-SPI on this platform). Every bus call is bounded by a short time-out
// so a hung application cannot stall the caller. All functions may be
// called from any thread; they run on the accessibility thread
// ("com.quorline.atspi", which also follows focus changes) and block until
// it answers. Failures give none.
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>

// A handle on one element; copies share it.
class AccessibleElement {
public:
    struct Impl;
    explicit AccessibleElement(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    const std::shared_ptr<Impl>& impl() const { return impl_; }
    bool operator==(const AccessibleElement& other) const;

private:
    std::shared_ptr<Impl> impl_;
};

namespace Accessible {

// The bound of each bus call, in seconds (0.05 unless set).
void setTimeout(double seconds);

// The focused element of the application with this process id: the one the
// focus events named last when it still holds the focus, else found by a
// bounded walk of that application's tree.
std::optional<AccessibleElement> focusedElement(pid_t pid);
// The focused element of whatever application has the focus.
std::optional<AccessibleElement> focusedElement();

struct Roles {
    std::optional<QString> role;     // "AXTextField", "AXTextArea", "AXComboBox"
    std::optional<QString> subrole;  // "AXSecureTextField" for a password field
};
Roles roles(const AccessibleElement& element);
// Equal for two handles on the same element while either is held.
QString identity(const AccessibleElement& element);
bool isPasswordField(const AccessibleElement& element);

// The element's whole text; none when it offers no text, and always none
// for a password field (its value is never read).
std::optional<QString> textValue(const AccessibleElement& element);

// The selected range in UTF-16 units of `text` (the element's text as just
// read): location is where the selection starts (the caret when nothing is
// selected), length how much is selected. A location past the end of the
// text stays past it, a negative one stays negative. None when the element
// reports no caret or selection.
struct Range {
    long long location = 0;
    long long length = 0;
};
std::optional<Range> selectedRange(const AccessibleElement& element, const QString& text);

}  // namespace Accessible

namespace AccessibleText {
// A code-point offset of `text` as a UTF-16 offset; offsets outside the text
// keep their distance from its ends.
long long utf16Offset(const QString& text, long long codePointOffset);
}
