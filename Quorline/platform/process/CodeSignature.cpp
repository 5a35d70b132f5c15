/*
 * Describes a process by where its executable lies and who owns it, in the form of signing
 * information. guest() finds the process from a socket's credentials or a given pid, looks up its
 * executable, then tries the application's own helpers and after them the table of installed
 * browsers. A match fills in team and identifier; without one the result carries just the
 * executable path. own() gives the same kind of answer for the running process.
 */
#include "platform/process/CodeSignature.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/Bundle.h"
#include "platform/process/ProcessTable.h"
#include "platform/process/SocketPeer.h"

namespace CodeSignature {

namespace {

// One row ties an exact executable path to the identifier and maker reported for it. The path is
// compared as a whole, so a copy of the program elsewhere does not match.
struct KnownBrowser {
    const char* executable;
    const char* identifier;
    const char* maker;
};

// The main programs the browser packages install (the vendors' .deb
// packages and Debian's chromium).
constexpr std::array<KnownBrowser, 7> knownBrowsers{{
    {"/opt/google/chrome/chrome", "com.google.Chrome", "Google LLC"},
    {"/opt/google/chrome-beta/chrome", "com.google.Chrome.beta", "Google LLC"},
    {"/opt/google/chrome-unstable/chrome", "com.google.Chrome.dev", "Google LLC"},
    {"/opt/brave.com/brave/brave", "com.brave.Browser", "Brave Software"},
    {"/opt/microsoft/msedge/msedge", "com.microsoft.edgemac", "Microsoft Corporation"},
    {"/opt/vivaldi/vivaldi-bin", "com.vivaldi.Vivaldi", "Vivaldi Technologies"},
    {"/usr/lib/chromium/chromium", "org.chromium.Chromium", "Debian"},
}};

// The owner of the /proc/<pid> directory stands for the owner of the process; none when the
// process is gone.
std::optional<uid_t> processOwner(pid_t pid) {
    struct stat st{};
    if (::stat(QFile::encodeName("/proc/" + QString::number(pid)).constData(), &st) != 0) return std::nullopt;
    return st.st_uid;
}

// Resolves symbolic links; empty when the file does not exist.
QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QString() : c;
}

}  // namespace

const QString& localTeam() {
    static const QString team = QStringLiteral("local");
    return team;
}

const QString& systemTeam() {
    static const QString team = QStringLiteral("system");
    return team;
}

// Walks from the file up to "/": for "/opt/x/y" it checks y, /opt/x, /opt and /. Each must belong
// to root and not be writable by group or others, since whoever can write to a parent folder can
// swap what lies below it. lstat() makes a link count as itself, and a link is refused.
bool isRootsAlone(const QString& path) {
    QString current = QDir::cleanPath(path);
    if (!current.startsWith('/')) return false;
    for (;;) {
        struct stat st{};
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0) return false;
        if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || S_ISLNK(st.st_mode)) return false;
        if (current == "/") return true;
        current = QFileInfo(current).path();
    }
}

std::optional<QString> ownHelperIdentifier(const QString& executable, uid_t owner) {
    // The empty check matters because canonical() gives an empty string for a helper that is not
    // installed, and an empty path would equal it.
    if (owner != ::getuid() || executable.isEmpty()) return std::nullopt;
    if (executable == canonical(Bundle::helperPath(QStringLiteral("quorline-browser-bridge"))))
        return QStringLiteral("com.fenwixlabs.quorline.browser-bridge");
    if (executable == canonical(Bundle::helperPath(QStringLiteral("quorline-safari-host"))))
        return Bundle::identifier() + ".safari";
    return std::nullopt;
}

// Matching a row is not enough: the path must also pass isRootsAlone(), or the answer is none.
std::optional<std::pair<QString, QString>> systemBrowser(const QString& executable) {
    for (const KnownBrowser& known : knownBrowsers)
        if (executable == QLatin1String(known.executable))
            return isRootsAlone(executable) ? std::optional(std::pair(QString::fromUtf8(known.identifier),
                                                                      QString::fromUtf8(known.maker)))
                                            : std::nullopt;
    return std::nullopt;
}

// Credentials from the socket win over the `pid` argument, which is used when the descriptor is
// negative or yields no positive pid. None means that no process or no executable path was found.
std::optional<SigningInformation> guest(int fd, std::optional<pid_t> pid) {
    std::optional<pid_t> process;
    std::optional<uid_t> owner;
    if (fd >= 0)
        if (const auto cred = SocketPeer::credentials(fd); cred && cred->pid > 0) {
            process = cred->pid;
            owner = cred->uid;
        }
    if (!process && pid && *pid > 0) process = *pid;
    if (!process) return std::nullopt;
    const auto exe = ProcessTable::executablePath(*process);
    if (!exe) return std::nullopt;
    // Still unset when the process came from the argument; with socket credentials the uid came
    // along with the pid.
    if (!owner) owner = processOwner(*process);
    SigningInformation info;
    info.mainExecutable = exe;
    // Without a known owner the helper test is skipped, but the browser lookup still runs, as it
    // depends on the path alone.
    if (owner)
        if (auto helper = ownHelperIdentifier(*exe, *owner)) {
            info.teamIdentifier = localTeam();
            info.identifier = std::move(helper);
            return info;
        }
    if (const auto browser = systemBrowser(*exe)) {
        info.teamIdentifier = systemTeam();
        info.identifier = browser->first;
        // The developer name is read from this summary's "... (<team>)" form.
        info.certificateSummaries << "Installed by the system: " + browser->second + " (" + systemTeam() + ")";
    }
    return info;
}

// Takes the local team without a path or owner check, matching what guest() reports for a
// recognised helper.
std::optional<SigningInformation> own() {
    SigningInformation info;
    info.teamIdentifier = localTeam();
    info.identifier = Bundle::identifier();
    info.mainExecutable = ProcessTable::executablePath(::getpid());
    return info;
}

}  // namespace CodeSignature
