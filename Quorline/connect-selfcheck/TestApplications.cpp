/*
 * Redirects desktop entry lookups by pointing the XDG data variables at a new, uniquely named
 * temporary folder, and writes entries there for the lookups to find. The old values are read
 * before the constructor sets new ones, and the destructor restores them before removing the
 * folder.
 */
#include "connect-selfcheck/TestApplications.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace ConnectSelfCheck {
namespace {

// An unset variable gives none and an empty one gives an empty value, so restore can unset the
// first and set the second again.
std::optional<QByteArray> saved(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
}

void restore(const char* name, const std::optional<QByteArray>& value) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

}  // namespace

TestApplications::TestApplications() : savedHome(saved("XDG_DATA_HOME")), savedDirs(saved("XDG_DATA_DIRS")) {
    const QString base = QDir::tempPath() + "/quorline-apps-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (QDir().mkpath(base + "/home/applications") && QDir().mkpath(base + "/system/applications")) root = base;
    // Set even without the folder: the checks then find nothing rather
    // than the user's own applications.
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + "/home"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(base + "/system"));
}

TestApplications::~TestApplications() {
    restore("XDG_DATA_HOME", savedHome);
    restore("XDG_DATA_DIRS", savedDirs);
    // An empty path would mean the current directory to QDir, so nothing is removed when no folder
    // was made.
    if (!root.isEmpty()) QDir(root).removeRecursively();
}

QString TestApplications::applicationsFolder() const { return root + "/home/applications"; }

std::optional<DesktopEntry> TestApplications::add(const QString& id, const QString& name, const QString& exec,
                                                  const QStringList& lines) {
    QFile f(applicationsFolder() + "/" + id + ".desktop");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
    QStringList body{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"), "Name=" + name,
                     "Exec=" + exec};
    body += lines;
    f.write((body.join('\n') + '\n').toUtf8());
    // Closed before the lookup, so the buffered text is on disk when the entry is read.
    f.close();
    return DesktopEntry::find(id + ".desktop");
}

QString TestApplications::pathOf(const QString& id) const { return applicationsFolder() + "/" + id + ".desktop"; }

}  // namespace ConnectSelfCheck
