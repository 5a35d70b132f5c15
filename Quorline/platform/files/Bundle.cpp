/*
 * Works out where the application's own files are from the location of the running executable. An
 * executable folder named "bin" is the sign of an install, with the other folders as its siblings;
 * otherwise files are expected beside the executable.
 */
#include "platform/files/Bundle.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include "BuildVariant.h"

namespace Bundle {

QString identifier() { return QStringLiteral(QUORLINE_BUNDLE_ID); }

QString version() { return QStringLiteral(QUORLINE_VERSION); }

QString executableDir() {
    // Resolved once and kept for the life of the process.
    static const QString dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return dir;
}

QString resourcesDir() {
    // A build tree keeps them beside the executable; an install in
    // share/quorline beside bin/.
    static const QString dir = [] {
        const QString beside = executableDir() + "/resources";
        const QString installed = QDir::cleanPath(executableDir() + "/../share/quorline");
        // The folder beside the executable wins if it exists, and is also the answer when neither
        // does, so the result may name a missing folder.
        if (!QFileInfo(beside).isDir() && QFileInfo(executableDir()).fileName() == "bin" && QFileInfo(installed).isDir())
            return installed;
        return beside;
    }();
    return dir;
}

QString helperPath(const QString& name) {
    const QString installed = QDir::cleanPath(executableDir() + "/../libexec/quorline/" + name);
    if (QFileInfo(executableDir()).fileName() == "bin" && QFileInfo::exists(installed)) return installed;
    return executableDir() + "/" + name;
}

QString installedPartDir(const QString& name) {
    if (QFileInfo(executableDir()).fileName() != "bin") return {};
    // Not checked for existence, as the part may not be installed.
    return QDir::cleanPath(executableDir() + "/../lib/quorline/" + name);
}

QString pathForResource(const QString& fileName) {
    if (fileName.isEmpty() || fileName.contains('/')) return {};
    const QString root = resourcesDir();
    if (QFileInfo(root + "/" + fileName).isFile()) return root + "/" + fileName;
    // The order of this search is not defined, so file names should be unique across the
    // subfolders.
    QDirIterator it(root, {fileName}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

}  // namespace Bundle
