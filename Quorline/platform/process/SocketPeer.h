#pragma once
// The process at the other end of a connected Unix socket (SO_PEERCRED).
#include <optional>
#include <sys/types.h>

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

namespace SocketPeer {
// None when the descriptor is no Unix socket or the kernel gives nothing.
std::optional<PeerCredentials> credentials(int fd);
}
