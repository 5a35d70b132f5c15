/*
 * Works out folder paths from environment variables, falling back to fixed places under home() or
 * to /tmp when a variable is unset or not absolute. The path functions create nothing; that is
 * left to makePath(). runtime() alone inspects the folder it is given and has no fallback, so its
 * callers must handle an empty string.
 */
#include "platform/files/Folders.h"

#include <QDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Folders {

static QString envFolder(const char* name) {
    QByteArray v = qgetenv(name);
    // XDG says relative values are invalid and must be ignored.
    if (v.isEmpty() || v[0] != '/') return {};
    return QString::fromLocal8Bit(v);
}

QString home() {
    QString h = envFolder("HOME");
    if (!h.isEmpty()) return QDir::cleanPath(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return QString::fromLocal8Bit(pw->pw_dir);
    return QStringLiteral("/");
}

QString applicationSupport() {
    QString d = envFolder("XDG_DATA_HOME");
    return d.isEmpty() ? home() + "/.local/share" : QDir::cleanPath(d);
}

QString logs() {
    QString d = envFolder("XDG_STATE_HOME");
    return d.isEmpty() ? home() + "/.local/state" : QDir::cleanPath(d);
}

QString config() { return home() + "/.config"; }

QString temporary() {
    QString d = envFolder("TMPDIR");
    if (d.isEmpty()) return QStringLiteral("/tmp");
    d = QDir::cleanPath(d);
    return d;
}

QString runtime() {
    QString d = envFolder("XDG_RUNTIME_DIR");
    if (d.isEmpty()) return {};
    struct stat st{};
    if (lstat(d.toLocal8Bit().constData(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0777) != 0700) return {};
    return QDir::cleanPath(d);
}

bool makePath(const QString& path, int mode) {
    QByteArray p = QDir::cleanPath(path).toLocal8Bit();
    // Cuts the path at each slash and at its end: "/a/b" makes "/a", then "/a/b". Folders already
    // there keep their mode. EEXIST is also what a plain file gives, hence the final stat.
    for (int i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            QByteArray part = p.left(i);
            if (mkdir(part.constData(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st{};
    return stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace Folders
