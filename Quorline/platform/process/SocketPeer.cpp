/*
 * Asks the kernel for the peer of a connected socket and accepts the answer only when a full-sized
 * ucred comes back.
 */
#include "platform/process/SocketPeer.h"

#include <sys/socket.h>

namespace SocketPeer {

std::optional<PeerCredentials> credentials(int fd) {
    if (fd < 0) return std::nullopt;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

}  // namespace SocketPeer
