/*
 * Reads another application's focused field through `Accessible`. Functions that query it call
 * `ensureTimeout` first, while `readFrom` works only on values already fetched.
 */
#include "core/AXField.h"

namespace AXField {
namespace {
void ensureTimeout() {
    // A function-local static is initialised once, even with several threads arriving together, so
    // the timeout is set by the first call alone.
    static const bool set = (Accessible::setTimeout(timeout), true);
    (void)set;
}
}  // namespace

std::optional<Element> focused(pid_t pid) {
    ensureTimeout();
    return Accessible::focusedElement(pid);
}

std::optional<QString> role(const Element& element) {
    ensureTimeout();
    return Accessible::roles(element).role;
}

std::optional<QString> subrole(const Element& element) {
    ensureTimeout();
    return Accessible::roles(element).subrole;
}

std::optional<Read> readFrom(const std::optional<QString>& value, const std::optional<ReportedRange>& range,
                             bool includingEmpty) {
    if (!value) return std::nullopt;
    if (!includingEmpty && value->isEmpty()) return std::nullopt;
    Read r{*value, std::nullopt, 0};
    // A range that can't be used costs the caret, not the text. For "hello", location 5 is a caret
    // at the end; location 6 gives the text without a caret.
    if (!range || range->location < 0 || range->length < 0 || range->location > value->size()) return r;
    r.caret = static_cast<int>(range->location);
    r.selected = static_cast<int>(range->length);
    return r;
}

std::optional<Read> read(const Element& element, bool includingEmpty) {
    ensureTimeout();
    const auto value = Accessible::textValue(element);
    // An answer that is already none needs no second accessibility call for the selection.
    if (!value || (!includingEmpty && value->isEmpty())) return readFrom(value, std::nullopt, includingEmpty);
    std::optional<ReportedRange> range;
    if (auto r = Accessible::selectedRange(element, *value)) range = ReportedRange{r->location, r->length};
    return readFrom(value, range, includingEmpty);
}

}  // namespace AXField
