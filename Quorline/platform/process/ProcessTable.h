#pragma once
// Facts about running processes, read from /proc.
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace ProcessTable {
// The parent process id, or none when the process is gone or unreadable.
std::optional<pid_t> parentPid(pid_t pid);
// The processor time the process has used so far (all its threads, user and
// system), in seconds; none when it is gone or unreadable.
std::optional<double> cpuSeconds(pid_t pid);
// The path of the process's executable as the kernel resolved it (symbolic
// links followed), or none (gone, another user's process, kernel thread).
std::optional<QString> executablePath(pid_t pid);
// The process's command line as it started it; empty when unreadable.
QStringList arguments(pid_t pid);
// A file below the process's root folder (its sandbox's view of "/"), at
// most 64 KiB; none when unreadable.
std::optional<QByteArray> rootFile(pid_t pid, const char* relativePath);
}  // namespace ProcessTable
