#include "platform/process/ProcessTable.h"

#include <QByteArray>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace ProcessTable {

std::optional<pid_t> parentPid(pid_t pid) {
    if (pid < 1) return std::nullopt;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    buf[n] = 0;
    // "pid (comm) state ppid ...": the command name may hold spaces and
    // parentheses, so the fields start after the last ')'.
    const char* close = nullptr;
    for (const char* p = buf; *p; ++p)
        if (*p == ')') close = p;
    if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long ppid = std::strtol(close + 4, &end, 10);
    if (errno != 0 || end == close + 4 || ppid < 0 || ppid > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(ppid);
}

std::optional<QString> executablePath(pid_t pid) {
    if (pid < 1) return std::nullopt;
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buf[4096] = {};
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    if (n < 1) return std::nullopt;
    return QString::fromUtf8(buf, static_cast<qsizetype>(n));
}

namespace {

std::optional<QByteArray> readSmall(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, n);
        if (out.size() > 65536) break;
    }
    ::close(fd);
    return out.left(65536);
}

}  // namespace

QStringList arguments(pid_t pid) {
    QStringList out;
    if (pid < 1) return out;
    const auto raw = readSmall("/proc/" + QByteArray::number(pid) + "/cmdline");
    if (!raw) return out;
    for (const QByteArray& part : raw->split('\0')) out << QString::fromUtf8(part);
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();  // the final terminator
    return out;
}

std::optional<QByteArray> rootFile(pid_t pid, const char* relativePath) {
    if (pid < 1) return std::nullopt;
    return readSmall("/proc/" + QByteArray::number(pid) + "/root/" + relativePath);
}

}  // namespace ProcessTable
