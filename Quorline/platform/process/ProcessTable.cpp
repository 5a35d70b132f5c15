/*
 * Reads facts about a process from its entries under /proc, afresh on each call. parentPid() and
 * cpuSeconds() parse the same stat line through statFields(), while arguments() and rootFile()
 * share a bounded file reader. A process may end between or during calls, so failing to open or
 * parse an entry is an ordinary result, given as none or an empty list. A process id below 1 is
 * turned down before a path is built.
 */
#include "platform/process/ProcessTable.h"

#include <QByteArray>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace ProcessTable {

namespace {

// The fields of /proc/<pid>/stat after the command name, which may hold
// spaces and parentheses: they start after the last ')'. Empty when
// unreadable.
QByteArray statFields(pid_t pid) {
    if (pid < 1) return {};
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return {};
    const QByteArray all(buf, n);
    const qsizetype close = all.lastIndexOf(')');
    // A space must follow the parenthesis, with at least one character after it. For "7 (a) b) S 1
    // 7" the last ')' is the one after b, and the result is "S 1 7".
    if (close < 0 || close + 2 >= all.size() || all[close + 1] != ' ') return {};
    return all.mid(close + 2);
}

}  // namespace

std::optional<double> cpuSeconds(pid_t pid) {
    // "state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime ...".
    const QList<QByteArray> fields = statFields(pid).split(' ');
    if (fields.size() < 13) return std::nullopt;
    bool okUser = false, okSystem = false;
    // Counting from the state as 0, utime is field 11 and stime field 12, both in clock ticks.
    // With 250 and 50 ticks at 100 a second the result is 3.0 seconds.
    const qulonglong user = fields[11].toULongLong(&okUser), system = fields[12].toULongLong(&okSystem);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!okUser || !okSystem || ticks <= 0) return std::nullopt;
    return double(user + system) / double(ticks);
}

std::optional<pid_t> parentPid(pid_t pid) {
    // "state ppid ...".
    const QByteArray fields = statFields(pid);
    // The state is one letter, so the parent's number starts at index 2: "S 812 ..." gives 812. A
    // parent of 0 is a valid answer.
    if (fields.size() < 3 || fields[1] != ' ') return std::nullopt;
    const char* from = fields.constData() + 2;
    char* end = nullptr;
    errno = 0;
    const long ppid = std::strtol(from, &end, 10);
    if (errno != 0 || end == from || ppid < 0 || ppid > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(ppid);
}

std::optional<QString> executablePath(pid_t pid) {
    if (pid < 1) return std::nullopt;
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buf[4096] = {};
    // readlink adds no ending zero, so the text is built from the returned length.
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
        // The last chunk may pass the limit; the cut at the return brings the result back to 65536
        // bytes.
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
    // "ls\0-l\0" splits into "ls", "-l" and an empty part. Only that last part is removed below,
    // so empty arguments before it are kept.
    for (const QByteArray& part : raw->split('\0')) out << QString::fromUtf8(part);
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();  // the final terminator
    return out;
}

std::optional<QByteArray> rootFile(pid_t pid, const char* relativePath) {
    if (pid < 1) return std::nullopt;
    // The path is joined right after "/root/", so it is given without a leading slash.
    return readSmall("/proc/" + QByteArray::number(pid) + "/root/" + relativePath);
}

}  // namespace ProcessTable
