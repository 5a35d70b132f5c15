/*
 * Forwards to StoredJson, so stored settings share its parser and depth limit.
 */
#include "core/JsonFields.h"

namespace JsonFields {

nlohmann::json parse(const char* begin, const char* end) { return StoredJson::parse(begin, end); }

}  // namespace JsonFields
