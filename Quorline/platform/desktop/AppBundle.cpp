/*
 * Finds the application bundle around a path by its text alone, and reads the bundle's identifier
 * from the property list inside it.
 */
#include "platform/desktop/AppBundle.h"

#include "platform/files/PropertyList.h"

namespace AppBundle {

bool hasAppExtension(const QString& component) {
    // A bare ".app" is a hidden name without an extension.
    return component.size() > 4 && component.endsWith(QLatin1String(".app"));
}

std::optional<QString> nearestContaining(const QString& path) {
    QString current = path;
    while (current.size() > 1 && current.endsWith('/')) current.chop(1);
    // For "/Apps/Notes.app/Contents/MacOS/Notes" the loop drops "Notes", "MacOS" and "Contents",
    // then returns "/Apps/Notes.app". A relative path ends at its first component, an absolute one
    // at "/".
    while (!current.isEmpty() && current != QLatin1String("/")) {
        const qsizetype slash = current.lastIndexOf('/');
        const QString last = slash < 0 ? current : current.mid(slash + 1);
        if (hasAppExtension(last)) return current;
        if (slash < 0) break;
        current = slash == 0 ? QStringLiteral("/") : current.left(slash);
    }
    return std::nullopt;
}

QString infoPlistPath(const QString& bundlePath) {
    QString base = bundlePath;
    if (!base.endsWith('/')) base += '/';
    return base + QStringLiteral("Contents/Info.plist");
}

std::optional<QString> identifier(const QString& bundlePath) {
    const auto info = PropertyList::readDictionary(infoPlistPath(bundlePath));
    if (!info) return std::nullopt;
    const QVariant id = info->value(QStringLiteral("CFBundleIdentifier"));
    // The type is checked first because toString() would also turn a number or a boolean into
    // text.
    if (id.typeId() != QMetaType::QString || id.toString().isEmpty()) return std::nullopt;
    return id.toString();
}

}  // namespace AppBundle
