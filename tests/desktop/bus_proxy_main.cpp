// quorline-bus-proxy: a session bus for desktop tests that goes away at a
// chosen moment. It listens on a socket of its own in front of a real
// dbus-daemon and passes every connection through, until a client sends the
// method call named by --drop-at; then it closes every connection and its
// socket at once and exits, as a bus that dies at that moment would.
//
//   --listen PATH         the socket clients connect to
//   --bus ADDRESS         the real bus ("unix:path=..." or "unix:abstract=...")
//   --drop-at CALL        the call that ends it: a member ("GetAddress"),
//                         interface.member ("org.a11y.Bus.GetAddress") or a
//                         number N, the Nth method call of any client; a name
//                         may end in "#K", its Kth call ("AddMatch#2"); the
//                         call itself is not passed on
//   --log FILE            every method call passed, one per line
//                         ("<client pid> <destination> <interface>.<member>")
//
// It prints "ready" once it listens, and "dropped" just before it exits on the
// call. Unix descriptors are not offered to clients (it cannot pass them).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bus proxy: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

int connectTo(const std::string& address) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string rest = address.substr(0, address.find(','));
    socklen_t length = 0;
    if (rest.rfind("unix:path=", 0) == 0) {
        const std::string path = rest.substr(10);
        if (path.size() >= sizeof sa.sun_path) fail("bus path too long");
        std::memcpy(sa.sun_path, path.data(), path.size());
        length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    } else if (rest.rfind("unix:abstract=", 0) == 0) {
        const std::string name = rest.substr(14);
        if (name.size() + 1 >= sizeof sa.sun_path) fail("bus name too long");
        std::memcpy(sa.sun_path + 1, name.data(), name.size());
        length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    } else {
        errno = EINVAL;
        fail("unsupported bus address " + address);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0) return -1;
    return fd;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

uint32_t readU32(const std::string& b, size_t at, bool little) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

size_t align(size_t n, size_t to) { return (n + to - 1) / to * to; }

struct Call {
    std::string destination, interface, member;
};

// The header of one whole message: the call it is, or nothing for another
// kind of message. Only the string fields a test names are read.
std::optional<Call> callOf(const std::string& m, bool little, size_t fieldsEnd) {
    if (m[1] != 1) return std::nullopt;  // not a method call
    Call call;
    size_t at = 16;
    while (at < fieldsEnd) {
        at = align(at, 8);
        if (at + 4 > fieldsEnd) break;
        const int code = static_cast<unsigned char>(m[at]);
        const size_t sigLength = static_cast<unsigned char>(m[at + 1]);
        const std::string signature = m.substr(at + 2, sigLength);
        at += 2 + sigLength + 1;
        if (signature == "s" || signature == "o") {
            at = align(at, 4);
            if (at + 4 > fieldsEnd) break;
            const uint32_t length = readU32(m, at, little);
            if (at + 4 + length > fieldsEnd) break;
            const std::string value = m.substr(at + 4, length);
            at += 4 + length + 1;
            if (code == 2) call.interface = value;
            if (code == 3) call.member = value;
            if (code == 6) call.destination = value;
        } else if (signature == "g") {
            at += static_cast<unsigned char>(m[at]) + 2u;
        } else if (signature == "u") {
            at = align(at, 4) + 4;
        } else {
            break;
        }
    }
    return call;
}

struct Link {
    int client = -1;
    int bus = -1;
    pid_t pid = 0;
    bool authenticated = false;  // the client said BEGIN
    std::string fromClient;      // bytes not yet passed on
};

}  // namespace

int main(int argc, char** argv) {
    std::string listenPath, busAddress, dropAt, logPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--listen") listenPath = argv[i + 1];
        if (key == "--bus") busAddress = argv[i + 1];
        if (key == "--drop-at") dropAt = argv[i + 1];
        if (key == "--log") logPath = argv[i + 1];
    }
    if (listenPath.empty() || busAddress.empty() || dropAt.empty()) {
        std::fprintf(stderr, "usage: %s --listen PATH --bus ADDRESS --drop-at MEMBER [--log FILE]\n", argv[0]);
        return 2;
    }
    FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "w");

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (listenPath.size() >= sizeof sa.sun_path) fail("listen path too long");
    std::memcpy(sa.sun_path, listenPath.data(), listenPath.size());
    ::unlink(listenPath.c_str());
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listener, 64) != 0)
        fail("cannot listen on " + listenPath);
    std::printf("ready\n");
    std::fflush(stdout);

    const bool byCount = !dropAt.empty() && dropAt.find_first_not_of("0123456789") == std::string::npos;
    const long dropAtCount = byCount ? std::stol(dropAt) : 0;
    long calls = 0;
    const size_t hash = byCount ? std::string::npos : dropAt.rfind('#');
    const std::string dropAtName = dropAt.substr(0, hash);
    const long dropAtNth = hash == std::string::npos ? 1 : std::atol(dropAt.c_str() + hash + 1);
    long named = 0;
    std::vector<std::unique_ptr<Link>> links;
    const auto dropAll = [&] {
        for (auto& l : links) {
            ::close(l->client);
            ::close(l->bus);
        }
        ::close(listener);
        ::unlink(listenPath.c_str());
        if (log) std::fclose(log);
        std::printf("dropped\n");
        std::fflush(stdout);
        std::exit(0);
    };
    const auto closeLink = [&](size_t i) {
        ::close(links[i]->client);
        ::close(links[i]->bus);
        links.erase(links.begin() + long(i));
    };

    // The client's bytes: its authentication lines are passed on as they come
    // (all but the offer of descriptors, answered here), then whole messages.
    const auto passFromClient = [&](Link& l) -> bool {
        std::string& in = l.fromClient;
        while (!l.authenticated) {
            const size_t end = in.find("\r\n");
            if (end == std::string::npos) return true;
            std::string line = in.substr(0, end + 2);
            in.erase(0, end + 2);
            if (line.rfind("NEGOTIATE_UNIX_FD", 0) == 0) {
                const std::string no = "ERROR descriptors are not passed here\r\n";
                if (!writeAll(l.client, no.data(), no.size())) return false;
                continue;
            }
            if (line.rfind("BEGIN", 0) == 0) l.authenticated = true;
            if (!writeAll(l.bus, line.data(), line.size())) return false;
        }
        while (in.size() >= 16) {
            const bool little = in[0] == 'l';
            const size_t fieldsEnd = 16 + readU32(in, 12, little);
            const size_t total = align(fieldsEnd, 8) + readU32(in, 4, little);
            if (in.size() < total) return true;
            const std::string message = in.substr(0, total);
            in.erase(0, total);
            if (const auto call = callOf(message, little, fieldsEnd)) {
                if (log) {
                    std::fprintf(log, "%d %s %s.%s\n", int(l.pid), call->destination.c_str(), call->interface.c_str(),
                                 call->member.c_str());
                    std::fflush(log);
                }
                ++calls;
                if (!byCount && (call->member == dropAtName || call->interface + "." + call->member == dropAtName))
                    ++named;
                if (byCount ? calls == dropAtCount : named == dropAtNth) dropAll();
            }
            if (!writeAll(l.bus, message.data(), message.size())) return false;
        }
        return true;
    };

    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (auto& l : links) {
            fds.push_back({l->client, POLLIN, 0});
            fds.push_back({l->bus, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (size_t i = links.size(); i-- > 0;) {
            Link& l = *links[i];
            char buffer[65536];
            bool open = true;
            if (fds[1 + 2 * i].revents) {
                const ssize_t n = ::recv(l.client, buffer, sizeof buffer, 0);
                if (n <= 0) open = false;
                if (open) {
                    l.fromClient.append(buffer, size_t(n));
                    open = passFromClient(l);
                }
            }
            if (open && fds[2 + 2 * i].revents) {
                const ssize_t n = ::recv(l.bus, buffer, sizeof buffer, 0);
                open = n > 0 && writeAll(l.client, buffer, size_t(n));
            }
            if (!open) closeLink(i);
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int bus = connectTo(busAddress);
            if (bus < 0) {
                ::close(client);
                continue;
            }
            auto l = std::make_unique<Link>();
            l->client = client;
            l->bus = bus;
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) l->pid = peer.pid;
            links.push_back(std::move(l));
        }
    }
}
