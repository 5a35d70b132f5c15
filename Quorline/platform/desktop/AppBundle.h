#pragma once
// Application bundles on disk: folders named "<name>.app" holding
// "Contents/Info.plist". Paths are plain absolute paths.
#include <QString>
#include <optional>

namespace AppBundle {
// The nearest folder with the extension "app" (case-sensitive) that is the
// path itself or contains it, found by dropping one component at a time.
std::optional<QString> nearestContaining(const QString& path);
// "<bundle>/Contents/Info.plist".
QString infoPlistPath(const QString& bundlePath);
// The bundle's "CFBundleIdentifier", or none when the bundle has no
// readable Info.plist or no non-empty identifier string in it.
std::optional<QString> identifier(const QString& bundlePath);
// True when the last component's extension is exactly "app".
bool hasAppExtension(const QString& component);
}
