#pragma once
// The freedesktop appearance setting "color-scheme" read from the settings
// portal over the session bus. Main thread only.
#include <functional>
#include <optional>

namespace PortalColorScheme {
// true for "prefer dark", false for "prefer light"; none when no portal
// answers (or within its short time-out) or it states no preference.
std::optional<bool> read();
// Calls `changed` on the main thread whenever the portal announces a new
// colour scheme. Only the first call subscribes; a bus that goes away ends
// the watch.
void watch(std::function<void()> changed);
}  // namespace PortalColorScheme
