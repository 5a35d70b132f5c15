// The engine's files as the client sees them: removing one it wrote, the
// voice-ready mark and the pid files.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

// The end of the regular file at `path` (at most `limit` bytes), opened
// without blocking or following a link: a FIFO planted there is never waited on.
std::optional<QByteArray> tail(const QString& path, qint64 limit) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<QByteArray> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const qint64 from = std::max<qint64>(0, qint64(st.st_size) - limit);
        QByteArray bytes(qsizetype(std::min<qint64>(limit, qint64(st.st_size))), '\0');
        const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), off_t(from));
        if (n >= 0) out = bytes.left(qsizetype(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<QString> lastEngineLine(const QString& log, int32_t pid) {
    const auto text = tail(log, 64 * 1024);
    if (!text) return std::nullopt;
    // "2026-01-01 10:00:00,123 [4242] cannot listen on …"; a traceback's
    // lines that follow a line carry no pid.
    const QByteArray mark = " [" + QByteArray::number(pid) + "] ";
    const QList<QByteArray> lines = text->split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const qsizetype at = it->indexOf(mark);
        if (at < 0 || at > 40) continue;
        const QString said = QString::fromUtf8(it->mid(at + mark.size())).trimmed();
        if (said.isEmpty()) continue;
        return said.size() > 300 ? said.left(299) + QChar(0x2026) : said;
    }
    return std::nullopt;
}

std::optional<int32_t> livePid(const QString& path) {
    const auto text = tail(path, 4096);
    if (!text) return std::nullopt;
    const std::optional<int> pid = ConstantRules::parseInteger(QString::fromUtf8(*text).trimmed());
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
