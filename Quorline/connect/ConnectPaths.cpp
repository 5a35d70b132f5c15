/*
 * Works out where the Connect folder, its sockets and its discovery file lie, and creates those
 * folders and files with owner-only modes. The resolve functions take the environment and base
 * folder as arguments, while the overloads without arguments feed them the live process values,
 * recomputed on each call. A socket path that is too long for a socket address moves to a per-user
 * fallback folder, which ensureFallbackSocketDir must have created before anything binds there.
 * Failures while creating folders or writing files surface as ConnectPathError, carrying the step
 * and its errno.
 */
#include "connect/ConnectPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "connect/ConnectCrypto.h"
#include "core/Constants.h"
#include "platform/files/Folders.h"

// The parameters shadow the members, and the parameter step has been moved from by the time the
// body runs. description() reads the members, so it still sees the full text. The message is built
// once here because what() must hand out a pointer that stays valid.
ConnectPathError::ConnectPathError(QString step, int code) : step(std::move(step)), code(code) {
    what_ = description().toStdString();
}

QString ConnectPathError::description() const {
    return step + QStringLiteral(" failed: ") + QString::fromLocal8Bit(strerror(code));
}

namespace ConnectPaths {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// "~" and "~/…" expanded; absolute; ".", ".." and doubled separators resolved.
QString standardFolder(const QString& value) {
    // Only a bare "~" or a leading "~/" is expanded: mid(1) drops the tilde, so "~/x" becomes the
    // home folder plus "/x". A value like "~bob/x" counts as a relative path and is resolved
    // against the current directory.
    QString path = value;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) path = Folders::home() + path.mid(1);
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Counts UTF-8 bytes rather than characters, since the limit is the size of the address buffer: a
// letter such as "é" takes two of the 103.
bool fits(const QString& socketPath) { return socketPath.toUtf8().size() <= maxSocketPathBytes; }

// One folder of the fallback chain: made 0700 when missing; an existing one
// must be a real folder of this user (never followed when it is a link).
void ensurePrivateFolder(const QString& path) {
    const QByteArray p = native(path);
    if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST) throw ConnectPathError("mkdir " + path, errno);
    // Everything after this works on the descriptor, so the owner that is checked and the mode
    // that is changed belong to the same folder even if the path is replaced in the meantime.
    // O_NOFOLLOW makes a link in the last component fail here.
    int fd = open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw ConnectPathError("open " + path, errno);
    struct stat st{};
    // The error is kept and thrown after close(), so the descriptor is released on each outcome
    // and close() cannot overwrite the errno being reported.
    int failed = 0;
    QString step;
    if (fstat(fd, &st) != 0) {
        failed = errno;
        step = "stat " + path;
    } else if (st.st_uid != geteuid()) {
        failed = EPERM;
        step = "owner " + path;
    } else if ((st.st_mode & 0777) != 0700 && fchmod(fd, 0700) != 0) {
        failed = errno;
        step = "chmod " + path;
    }
    close(fd);
    if (failed) throw ConnectPathError(step, failed);
}

}  // namespace

const QString& socketFileName() {
    static const QString v = QStringLiteral("connect.sock");
    return v;
}

const QString& discoveryFileName() {
    static const QString v = QStringLiteral("connect.json");
    return v;
}

const QString& stateFileName() {
    static const QString v = QStringLiteral("state.json");
    return v;
}

const QString& simulateHotkeyFileName() {
    static const QString v = QStringLiteral("simulate-hotkey");
    return v;
}

const QString& simulateHotkeyResultFileName() {
    static const QString v = QStringLiteral("simulate-hotkey-result");
    return v;
}

const QString& groupSocketFileName() {
    static const QString v = QStringLiteral("c.sock");
    return v;
}

Environment processEnvironment() {
    // A snapshot taken at each call; later changes to the environment show up in the next call,
    // not in a map already returned.
    Environment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys()) env.insert(key, system.value(key));
    return env;
}

QString dir() { return resolveDir(processEnvironment(), kSupportDir()); }

QString resolveDir(const Environment& environment, const QString& supportDir) {
    // A missing key yields an empty string, so unset and empty both lead to the default folder.
    // resolveGroupDir treats the two cases differently.
    const QString value = environment.value(QStringLiteral("QUORLINE_CONNECT_DIR"));
    if (!value.isEmpty()) return standardFolder(value);
    return supportDir + QStringLiteral("/Connect");
}

QString socketPath() { return socketPath(dir()); }

QString socketPath(const QString& folder) {
    // Cleaned so that the length is measured on the final form and so that ConnectServer::start
    // can compare the result with its own cleaned folder to see whether the fallback was chosen.
    const QString natural = QDir::cleanPath(folder + "/" + socketFileName());
    if (fits(natural)) return natural;
    // The fallback folder is shared by all Connect folders of the user, so the file name has to
    // tell them apart. This function only computes the path and creates nothing.
    return fallbackSocketDir() + "/" + fallbackName(folder);
}

QString socketURL() { return socketPath(); }

QString discoveryURL() { return dir() + "/" + discoveryFileName(); }

QString fallbackSocketDir() {
    // The shared temporary folder needs a private folder of ours first.
    QString base = Folders::runtime();
    // The user id in the name gives each user of a shared temporary folder a separate parent.
    // ensureFallbackSocketDir relies on this being exactly one level above the returned folder.
    if (base.isEmpty()) base = Folders::temporary() + QStringLiteral("/quorline-") + QString::number(geteuid());
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/quorline-connect");
}

QString fallbackName(const QString& folder) {
    // The path is made absolute and cleaned before hashing, so "/a/b/" and "/a/./b" give the same
    // name. The result is 25 characters long however deep the folder lies: 8 for "connect-", 12
    // digits and 5 for ".sock".
    const QString digest = ConnectCrypto::sha256Hex(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()).toUtf8());
    return QStringLiteral("connect-") + digest.left(12) + QStringLiteral(".sock");
}

void ensureFallbackSocketDir() {
    const QString folder = fallbackSocketDir();
    const QString parent = QFileInfo(folder).path();
    // The runtime folder is used as it is; a parent of our own making in the temporary folder is
    // created and checked first, because mkdir makes a single level.
    if (parent != Folders::runtime()) ensurePrivateFolder(parent);
    ensurePrivateFolder(folder);
}

std::optional<QString> appGroup() { return std::nullopt; }

QString realHome() {
    // getpwuid returns storage that a later call may overwrite, so the path is decoded into a
    // QString at once. An entry with an empty home falls through to the process's home.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return QFile::decodeName(pw->pw_dir);
    return Folders::home();
}

QString defaultGroupDir(const QString& group, const QString& home) {
    return home + QStringLiteral("/Library/Group Containers/") + group + QStringLiteral("/Connect");
}

std::optional<QString> resolveGroupDir(const Environment& environment, const std::optional<QString>& group,
                                       const QString& home, bool isRelease) {
    const QString key = QStringLiteral("QUORLINE_CONNECT_GROUP_DIR");
    // Presence counts here, not content: a variable that is set but empty switches the group
    // folder off, even when a group name is available. Release builds ignore the variable.
    if (!isRelease && environment.contains(key)) {
        const QString value = environment.value(key);
        if (value.isEmpty()) return std::nullopt;
        return standardFolder(value);
    }
    // The name becomes one path component, so a slash in it would add folder levels and is
    // refused.
    if (!group || group->isEmpty() || group->contains(QLatin1Char('/'))) return std::nullopt;
    return defaultGroupDir(*group, home);
}

std::optional<QString> groupDir() {
    // Without application groups the container location never replaces the
    // computed folder.
    return resolveGroupDir(processEnvironment(), appGroup(), realHome(), kIsReleaseVariant());
}

std::optional<QString> groupSocketPath(const QString& groupFolder) {
    // "/c.sock" adds 7 bytes. A folder of 96 bytes gives 103 and fits; one of 97 gives 104, so the
    // parent is tried. If the last component is "Connect", dropping it with its slash saves 8
    // bytes and the path comes to 96.
    const QString inFolder = QDir::cleanPath(groupFolder + "/" + groupSocketFileName());
    if (fits(inFolder)) return inFolder;
    const QString inRoot = QDir::cleanPath(QFileInfo(QDir::cleanPath(groupFolder)).path() + "/" + groupSocketFileName());
    if (fits(inRoot)) return inRoot;
    return std::nullopt;
}

void ensureDirectory(const QString& path) {
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray p = native(folder);
    // stat follows links, so a link to a folder is accepted here, unlike in ensurePrivateFolder.
    struct stat st{};
    if (stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Each missing level is made 0700, the parents included.
        for (qsizetype i = 1; i <= p.size(); ++i) {
            // Stops at each slash and at the end: "/a/b" creates "/a" at i = 2 and "/a/b" at i =
            // 4. Starting at 1 skips the root.
            if (i != p.size() && p[i] != '/') continue;
            const QByteArray level = p.left(i);
            if (mkdir(level.constData(), 0700) != 0 && errno != EEXIST) throw ConnectPathError("mkdir " + folder, errno);
        }
        // EEXIST above also covers a plain file of that name, so the result is looked at again and
        // a non-folder is reported as ENOTDIR.
        if (stat(p.constData(), &st) != 0) throw ConnectPathError("mkdir " + folder, errno);
        if (!S_ISDIR(st.st_mode)) throw ConnectPathError("mkdir " + folder, ENOTDIR);
    }
    // Applies to the last folder alone; parents that already existed keep their modes.
    if ((st.st_mode & 0777) != 0700 && chmod(p.constData(), 0700) != 0) throw ConnectPathError("chmod " + folder, errno);
}

void writeAtomically(const QByteArray& data, const QString& file) {
    const QFileInfo info(file);
    const QString name = info.fileName();
    const QByteArray target = native(info.absoluteFilePath());
    const QByteArray temporary =
        native(info.absolutePath() + "/." + name + "." + QString::number(getpid()) + QStringLiteral(".tmp"));
    // Clears what an earlier run with the same process id may have left, since O_EXCL below
    // refuses an existing name. A missing file is no error here.
    unlink(temporary.constData());

    int fd = open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw ConnectPathError("write " + name, errno);
    // Shared exit for failures once the temporary file exists: closes it if still open, removes it
    // and throws, so the old target stays untouched.
    auto fail = [&](const QString& step, int code) {
        if (fd >= 0) close(fd);
        unlink(temporary.constData());
        throw ConnectPathError(step, code);
    };
    const char* bytes = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop advances by what was accepted. A
        // result of zero is reported as EIO rather than retried forever. Empty data skips the loop
        // and yields an empty file.
        ssize_t n = ::write(fd, bytes, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write " + name, n < 0 ? errno : EIO);
        bytes += n;
        left -= n;
    }
    // The umask may have narrowed the mode; it must be exactly 0600.
    fchmod(fd, 0600);
    // A rename over the old file must never leave an empty one after a crash.
    if (fsync(fd) != 0) fail("write " + name, errno);
    const int closed = close(fd);
    // Marks the descriptor as given up before the result is examined, so fail does not close the
    // same number twice.
    fd = -1;
    if (closed != 0) fail("write " + name, errno);
    // The temporary file lies in the target's own folder, which keeps both on one file system, as
    // rename requires. Readers see either the old content or the new.
    if (rename(temporary.constData(), target.constData()) != 0) fail("rename " + name, errno);
}

}  // namespace ConnectPaths
