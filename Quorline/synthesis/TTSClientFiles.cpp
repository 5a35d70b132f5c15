// The engine's files as the client sees them: removing one it wrote, the
// voice-ready mark and the pid files.
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "core/Constants.h"
#include "platform/files/Folders.h"
#include "synthesis/TTSClient.h"

namespace TTSClient {

bool removeEngineFile(const QString& path) {
    const QFileInfo file(path);
    if (path.isEmpty() || file.isDir()) return false;
    // The folder is resolved (symbolic links included); the file itself is
    // unlinked, never followed.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return false;
    bool inside = false;
    for (const QString& root : {kSupportDir(), Folders::temporary()}) {
        const QString r = QFileInfo(root).canonicalFilePath();
        if (!r.isEmpty() && (folder == r || folder.startsWith(r + "/"))) inside = true;
    }
    if (!inside) return false;
    return ::unlink(QFile::encodeName(folder + "/" + file.fileName()).constData()) == 0;
}

bool isVoiceReady() {
    return QFileInfo::exists(kSupportDir() + "/.voice-ready") || QFileInfo::exists(kSupportDir() + "/.engine-ready");
}

std::optional<int32_t> livePid(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::optional<int> pid = ConstantRules::parseInteger(QString::fromUtf8(f.readAll()).trimmed());
    if (!pid || *pid <= 1) return std::nullopt;
    if (::kill(*pid, 0) == 0 || errno == EPERM) return *pid;
    return std::nullopt;
}

std::optional<int32_t> enginePid(const QString& path) {
    const std::optional<int32_t> pid = livePid(path);
    if (!pid) return std::nullopt;
    const QString proc = "/proc/" + QString::number(*pid);
    QFile statusFile(proc + "/status");
    if (!statusFile.open(QIODevice::ReadOnly)) return std::nullopt;
    bool mine = false;
    for (const QByteArray& line : statusFile.readAll().split('\n'))
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            mine = !ids.isEmpty() && ids.first().toLongLong() == static_cast<qlonglong>(::getuid());
        }
    if (!mine) return std::nullopt;
    QFile cmdline(proc + "/cmdline");
    if (!cmdline.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString script = QFileInfo(kServerScript()).fileName();
    for (const QByteArray& arg : cmdline.readAll().split('\0'))
        if (!arg.isEmpty() && QFileInfo(QFile::decodeName(arg)).fileName() == script) return pid;
    return std::nullopt;
}

}  // namespace TTSClient
