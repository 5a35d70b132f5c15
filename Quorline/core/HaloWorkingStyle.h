#pragma once
// The listening halo's working indicator, stored in the settings by its name.
#include <QString>
#include <array>
#include <optional>

enum class HaloWorkingStyle { spinner, sweep, off };

namespace HaloWorkingStyles {
inline constexpr std::array<HaloWorkingStyle, 3> allCases{HaloWorkingStyle::spinner, HaloWorkingStyle::sweep,
                                                          HaloWorkingStyle::off};

inline QString rawValue(HaloWorkingStyle style) {
    switch (style) {
    case HaloWorkingStyle::spinner: return QStringLiteral("spinner");
    case HaloWorkingStyle::sweep: return QStringLiteral("sweep");
    case HaloWorkingStyle::off: return QStringLiteral("off");
    }
    return QStringLiteral("spinner");
}

// Exactly one of the three names, case-sensitive; anything else is no style.
inline std::optional<HaloWorkingStyle> fromRaw(const QString& text) {
    for (HaloWorkingStyle s : allCases)
        if (rawValue(s) == text) return s;
    return std::nullopt;
}
}  // namespace HaloWorkingStyles
