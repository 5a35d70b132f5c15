#include "core/JsonFields.h"

namespace JsonFields {

namespace {
struct TooDeep {};
}  // namespace

nlohmann::json parse(const char* begin, const char* end) {
    // The callback sees each container open at its depth, before its
    // members are parsed, so a deep text stops there.
    const nlohmann::json::parser_callback_t limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return nlohmann::json::parse(begin, end, limit, false);
    } catch (const TooDeep&) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

}  // namespace JsonFields
