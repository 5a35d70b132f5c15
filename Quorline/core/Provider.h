#pragma once
// The voice family a reading language is read with, stored as its string.
#include <QString>
#include <array>
#include <optional>

enum class Provider { kokoro, apple, supertonic };

namespace Providers {
inline constexpr std::array<Provider, 3> allCases{Provider::kokoro, Provider::apple, Provider::supertonic};

inline QString rawValue(Provider p) {
    switch (p) {
    case Provider::kokoro: return QStringLiteral("kokoro");
    case Provider::apple: return QStringLiteral("apple");
    case Provider::supertonic: return QStringLiteral("supertonic");
    }
    return QStringLiteral("kokoro");
}

// Exactly one of the three names, case-sensitive.
inline std::optional<Provider> fromRaw(const QString& text) {
    for (Provider p : allCases)
        if (rawValue(p) == text) return p;
    return std::nullopt;
}

// Orders families wherever they are compared: Kokoro, then Supertonic, then
// system voices (not the declaration order).
inline int rank(Provider p) {
    switch (p) {
    case Provider::kokoro: return 0;
    case Provider::supertonic: return 1;
    case Provider::apple: return 2;
    }
    return 2;
}
}  // namespace Providers
