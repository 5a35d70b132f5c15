#pragma once
// Reading stored JSON: a depth-limited parse, and small settings objects
// whose keys are all required strings.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/files/StoredJson.h"

namespace JsonFields {

// Arrays and objects nested deeper than this are refused (every store's limit).
inline constexpr int maxDepth = StoredJson::maxDepth;

// The text as JSON; a discarded value when it is not JSON or nests deeper
// than maxDepth.
nlohmann::json parse(const char* begin, const char* end);
inline nlohmann::json parse(const QByteArray& bytes) { return parse(bytes.constData(), bytes.constData() + bytes.size()); }

// The values of `keys` in order; none when the value is not an object or any
// key is missing or not a string.
template <std::size_t N>
std::optional<std::array<QString, N>> requiredStrings(const nlohmann::json& v, const char* const (&keys)[N]) {
    if (!v.is_object()) return std::nullopt;
    std::array<QString, N> out;
    for (std::size_t i = 0; i < N; ++i) {
        auto it = v.find(keys[i]);
        if (it == v.end() || !it->is_string()) return std::nullopt;
        out[i] = QString::fromStdString(it->template get<std::string>());
    }
    return out;
}
}  // namespace JsonFields
