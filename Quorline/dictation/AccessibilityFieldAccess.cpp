// FieldAccess over the accessibility bus. Elements found are kept by their
// identity, so that a later read by identity reaches the same element; only
// the few most recent are kept.
#include <deque>
#include <mutex>
#include <utility>

#include "core/AXField.h"
#include "dictation/FieldAccess.h"
#include "platform/atspi/Accessibility.h"

namespace {

// A small cache, most recent first, from identity to element. The mutex guards the deque, so calls
// may come from several threads.
class Known {
public:
    FieldElement remember(const AXField::Element& element) {
        FieldElement id{Accessible::identity(element)};
        std::lock_guard guard(lock_);
        // An older entry of the same identity goes first, so an identity is held once and the
        // newest element replaces it. The break is needed because erase invalidates the iterator.
        for (auto it = elements_.begin(); it != elements_.end(); ++it)
            if (it->first == id.identity) {
                elements_.erase(it);
                break;
            }
        elements_.emplace_front(id.identity, element);
        if (elements_.size() > kept) elements_.pop_back();
        return id;
    }
    // Returns a copy, which stays usable after the lock is released and the entry is pushed out.
    // Looking an element up does not move it to the front.
    std::optional<AXField::Element> find(const FieldElement& id) {
        std::lock_guard guard(lock_);
        for (const auto& [identity, element] : elements_)
            if (identity == id.identity) return element;
        return std::nullopt;
    }

private:
    static constexpr size_t kept = 8;
    std::mutex lock_;
    std::deque<std::pair<QString, AXField::Element>> elements_;
};

// Allocated once and never deleted, so it stays usable while other statics are being destroyed at
// exit.
Known& known() {
    static auto* k = new Known();
    return *k;
}

}  // namespace

// The functions fill FieldAccess by position, so their order matters. The focus lookup remembers
// its element; the two that follow find it by identity and return nothing once eight newer ones
// have displaced it.
FieldAccess FieldAccess::accessibility() {
    return FieldAccess{
        [] { return Accessibility::isProcessTrusted(); },
        [] { return Accessibility::isSecureInputEnabled(); },
        [](std::int32_t pid) -> std::optional<FieldElement> {
            auto element = AXField::focused(pid);
            if (!element) return std::nullopt;
            return known().remember(*element);
        },
        [](const FieldElement& id) -> std::optional<QString> {
            auto element = known().find(id);
            return element ? AXField::subrole(*element) : std::nullopt;
        },
        [](const FieldElement& id, bool includingEmpty) -> std::optional<FieldRead> {
            auto element = known().find(id);
            if (!element) return std::nullopt;
            auto read = AXField::read(*element, includingEmpty);
            if (!read) return std::nullopt;
            return FieldRead{read->value, read->caret, read->selected};
        },
    };
}
