#include "platform/desktop/ApplicationIcon.h"

#include <QDir>
#include <QFileInfo>

#include "platform/desktop/DesktopEntry.h"

namespace {

// The icon theme's own folders, for a desktop whose theme Qt does not know
// (no platform theme, as on a bare X server): the largest hicolor size
// first, then the legacy pixmaps folder.
QString fileInDataFolders(const QString& name) {
    static const char* const sizes[] = {"512x512", "256x256", "128x128", "96x96", "64x64", "48x48", "32x32",
                                        "24x24",   "22x22",   "16x16",   "scalable"};
    for (const QString& folder : DesktopEntry::dataFolders()) {
        for (const char* size : sizes)
            for (const char* ext : {".png", ".svg", ".xpm"}) {
                const QString path = folder + "/icons/hicolor/" + size + "/apps/" + name + ext;
                if (QFileInfo(path).isFile()) return path;
            }
        for (const char* ext : {".png", ".svg", ".xpm"}) {
            const QString path = folder + "/pixmaps/" + name + ext;
            if (QFileInfo(path).isFile()) return path;
        }
    }
    return {};
}

bool usable(const QIcon& icon) { return !icon.isNull() && !icon.availableSizes().isEmpty(); }

}  // namespace

namespace ApplicationIcon {

QIcon of(const DesktopEntry& entry) {
    const QString name = entry.icon;
    if (name.isEmpty()) return {};
    if (QDir::isAbsolutePath(name)) {
        QIcon icon(name);
        return QFileInfo(name).isFile() && usable(icon) ? icon : QIcon();
    }
    if (name.contains('/')) return {};  // a relative path names nothing
    if (QIcon themed = QIcon::fromTheme(name); !themed.isNull()) return themed;
    if (const QString file = fileInDataFolders(name); !file.isEmpty())
        if (QIcon icon(file); usable(icon)) return icon;
    return {};
}

QIcon forPath(const QString& applicationPath) {
    if (applicationPath.isEmpty()) return {};
    const auto entry = DesktopEntry::forApplicationPath(applicationPath);
    return entry ? of(*entry) : QIcon();
}

}  // namespace ApplicationIcon
