/*
 * Hands out one process-wide set of callable defaults, so a caller that comes before launch has
 * installed real ones gets an answer, not std::bad_function_call.
 */
#include "dictation/FieldAccess.h"

FieldAccess& FieldAccess::system() {
    static FieldAccess access{
        [] { return false; },
        [] { return false; },
        [](std::int32_t) -> std::optional<FieldElement> { return std::nullopt; },
        [](const FieldElement&) -> std::optional<QString> { return std::nullopt; },
        [](const FieldElement&, bool) -> std::optional<FieldRead> { return std::nullopt; },
    };
    return access;
}
