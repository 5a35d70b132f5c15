#pragma once
// Where the Connect files live, which socket path to bind when the natural
// one does not fit a socket address, and how files other processes read are
// written. Paths are plain strings; nothing here is cached.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <exception>
#include <optional>
#include <string>

// A failed step of ensureDirectory or writeAtomically, with its errno.
class ConnectPathError : public std::exception {
public:
    ConnectPathError(QString step, int code);
    // "<step> failed: <strerror text>"
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    QString step;  // "chmod <path>", "write <file name>", "rename <file name>", ...
    int code;

private:
    std::string what_;
};

namespace ConnectPaths {

using Environment = QHash<QString, QString>;

const QString& socketFileName();                // "connect.sock"
const QString& discoveryFileName();             // "connect.json"
const QString& stateFileName();                 // "state.json"
const QString& simulateHotkeyFileName();        // "simulate-hotkey"
const QString& simulateHotkeyResultFileName();  // "simulate-hotkey-result"
const QString& groupSocketFileName();           // "c.sock"
// The longest socket path, in UTF-8 bytes, that fits a socket address with
// its terminating zero byte.
inline constexpr int maxSocketPathBytes = 103;

Environment processEnvironment();

// The Connect folder, from the process environment and kSupportDir().
QString dir();
// QUORLINE_CONNECT_DIR when set and non-empty ("~" expanded, in standard
// form), else supportDir + "/Connect".
QString resolveDir(const Environment& environment, const QString& supportDir);

QString socketPath();
// "connect.sock" in the folder when that fits, else a name derived from the
// folder inside fallbackSocketDir().
QString socketPath(const QString& folder);
QString socketURL();
QString discoveryURL();

// The per-user runtime folder ($XDG_RUNTIME_DIR when it is a private folder
// of this user, else "<temporary folder>/quorline-<uid>") + "/quorline-connect".
QString fallbackSocketDir();
// "connect-" + 12 hex digits of the SHA-256 of the folder's path + ".sock".
QString fallbackName(const QString& folder);
// Creates fallbackSocketDir() and the per-user folder above it when that
// lies in the shared temporary folder, each 0700. Throws ConnectPathError
// when one is a symbolic link, not a folder, not owned by this user, or its
// mode cannot be made 0700.
void ensureFallbackSocketDir();

// Application groups do not exist on this platform: always absent.
std::optional<QString> appGroup();
// The real user's home from the user database, else the process's home.
QString realHome();
QString defaultGroupDir(const QString& group, const QString& home);
// QUORLINE_CONNECT_GROUP_DIR in development builds (empty: none), else the
// default group folder for a usable group name.
std::optional<QString> resolveGroupDir(const Environment& environment, const std::optional<QString>& group,
                                       const QString& home, bool isRelease);
std::optional<QString> groupDir();
// "c.sock" in the group folder, else in its parent, when the path fits.
std::optional<QString> groupSocketPath(const QString& groupFolder);

// The folder and its missing parents exist; the folder has mode 0700.
void ensureDirectory(const QString& path);
// Replaces the file in one step (temporary file beside it, renamed over it);
// the file has mode 0600.
void writeAtomically(const QByteArray& data, const QString& file);

}  // namespace ConnectPaths
