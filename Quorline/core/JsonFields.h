#pragma once
// Reading small settings objects whose keys are all required strings.
#include <QString>
#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>

namespace JsonFields {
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
