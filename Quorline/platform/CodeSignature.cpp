#include "platform/CodeSignature.h"

#include "platform/ProcessTable.h"
#include "platform/SocketPeer.h"

#include <unistd.h>

namespace CodeSignature {

std::optional<SigningInformation> guest(int fd, std::optional<pid_t> pid) {
    std::optional<pid_t> process;
    if (fd >= 0)
        if (const auto cred = SocketPeer::credentials(fd); cred && cred->pid > 0) process = cred->pid;
    if (!process && pid && *pid > 0) process = *pid;
    if (!process) return std::nullopt;
    const auto exe = ProcessTable::executablePath(*process);
    if (!exe) return std::nullopt;
    SigningInformation info;
    info.mainExecutable = exe;
    return info;
}

std::optional<SigningInformation> own() {
    SigningInformation info;
    info.mainExecutable = ProcessTable::executablePath(::getpid());
    return info;
}

}  // namespace CodeSignature
