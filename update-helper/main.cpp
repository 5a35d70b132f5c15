// quorline-update-install: the privileged step of an update, run through
// pkexec. It never trusts the file it is named by, nor whoever named it: it
// takes only a regular file of the user who asked, copies it into a fresh
// root-owned folder, checks the copy against the release (size, SHA-256, and
// an Ed25519 signature by the key this build was made with), checks that the
// copy is this program's own package and newer than the installed one, and
// has apt install that copy by its absolute path with an environment of its
// own.
//
//   quorline-update-install <package> <size> <sha256 hex> <signature base64>
//
// Exit status: apt's, or one of the codes below; a message on standard error.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BuildVariant.h"
#include "InstallRequest.h"
#include "PackageCheck.h"
#include "PackageFields.h"
#include "ServiceSettings.h"
#include "Staging.h"

namespace {

constexpr int kUsage = 64, kMismatch = 65, kUnreadable = 66, kNoInstaller = 69, kStaging = 73, kNotAllowed = 77,
              kNoKey = 78;
constexpr const char* kStagingBase = "/var/tmp";
constexpr const char* kApt = "/usr/bin/apt-get";
constexpr const char* kDpkgDeb = "/usr/bin/dpkg-deb";
constexpr const char* kCopyName = "quorline-update.deb";

int fail(int code, const std::string& text) {
    std::fprintf(stderr, "quorline-update-install: %s; nothing was installed\n", text.c_str());
    return code;
}

// A root process started with a standard stream closed would otherwise write
// its messages into the first file it opens.
void keepStandardStreamsOpen() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) ::close(null);
        }
}

// The user pkexec says asked; run without pkexec, the one who ran it.
std::optional<uid_t> invokingUser() {
    const char* text = std::getenv("PKEXEC_UID");
    if (!text) return ::getuid();
    if (!*text || std::strlen(text) > 9) return std::nullopt;
    uid_t uid = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        uid = uid * 10 + uid_t(*c - '0');
    }
    return uid;
}

// Runs `argv` as a child with a fixed environment, from "/", its standard
// input empty; its standard output comes back in `output` (up to 64 KiB)
// when asked for, else it goes where ours goes. The exit status, or -1.
int run(const std::vector<std::string>& argv, std::string* output) {
    int pipeFds[2] = {-1, -1};
    if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Close-on-exec: only its copy on standard input reaches the program.
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, 0) < 0 || ::chdir("/") != 0) ::_exit(127);
        if (output && ::dup2(pipeFds[1], 1) < 0) ::_exit(127);
        // Nor does any descriptor our caller left open: apt gets the three streams.
        if (::close_range(3, ~0U, 0) != 0)
            for (long fd = 3, last = std::min(::sysconf(_SC_OPEN_MAX), 65536L); fd < last; ++fd) ::close(int(fd));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // No terminal is attached: nothing may stop to ask. Nothing of the
        // caller's environment (APT_CONFIG, DPKG_ROOT, PATH) reaches apt.
        char* env[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), const_cast<char*>("HOME=/root"),
                       const_cast<char*>("LANG=C.UTF-8"), const_cast<char*>("DEBIAN_FRONTEND=noninteractive"),
                       nullptr};
        ::execve(args[0], args.data(), env);
        std::fprintf(stderr, "quorline-update-install: %s could not be started: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    if (output) {
        ::close(pipeFds[1]);
        char block[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (output->size() < 64 * 1024) output->append(block, std::size_t(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

// The package, opened for reading into `fd` only once it is known to be a
// regular file of the user who asked and of the size it was checked at (the
// request's size is within the build's cap, so a larger file is refused here
// too). No size of any other file is ever named. Zero, or the exit code.
int openPackage(const std::string& path, uid_t user, std::int64_t size, int& fd) {
    fd = -1;
    const int handle = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return fail(kUnreadable, "the package cannot be opened: " + std::string(std::strerror(errno)));
    struct stat st {};
    int code = 0;
    if (::fstat(handle, &st) != 0) code = fail(kUnreadable, "the package cannot be opened");
    else if (!S_ISREG(st.st_mode)) code = fail(kUnreadable, "the package is not a regular file");
    else if (st.st_uid != user) code = fail(kNotAllowed, "the package does not belong to the user who asked for it");
    else if (st.st_size != size) code = fail(kUnreadable, "the file is not the size the package was checked at");
    else {
        // Through the handle: the very file that was looked at.
        const std::string self = "/proc/self/fd/" + std::to_string(handle);
        fd = ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct stat again {};
        if (fd >= 0 && (::fstat(fd, &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) code = fail(kUnreadable, "the package cannot be read");
    }
    ::close(handle);
    return code;
}

// Whether the checked copy is this program's own package and newer than the
// installed one.
std::optional<std::string> notOurs(const std::string& copy) {
    std::string output;
    const int status = run({kDpkgDeb, "--field", copy, "Package", "Version", "Architecture"}, &output);
    const auto fields = status == 0 ? PackageFields::parse(output) : std::nullopt;
    if (!fields) return std::string("the package has no readable name, version and architecture");
    return PackageFields::refusal(*fields, QUORLINE_PACKAGE_NAME, PackageCheck::debianArchitecture(),
                                  QUORLINE_VERSION);
}

int install(const InstallRequest::Request& request, uid_t user) {
    int in = -1;
    if (const int refused = openPackage(request.package, user, request.expected.size, in)) return refused;
    std::string error;
    auto folder = Staging::make(kStagingBase, error);
    if (!folder) {
        ::close(in);
        return fail(kStaging, "no folder for the package: " + error);
    }
    const std::string copy = folder->path + "/" + kCopyName;
    const int out = ::openat(folder->fd, kCopyName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int code = 0;
    if (out < 0) {
        code = fail(kStaging, "the package cannot be copied: " + std::string(std::strerror(errno)));
    } else {
        const PackageCheck::Outcome o = PackageCheck::check(in, request.expected, out);
        ::close(out);
        using P = PackageCheck::Problem;
        switch (o.problem) {
        case P::none:
            if (const auto problem = notOurs(copy)) {
                code = fail(kMismatch, *problem);
            } else {
                code = run({kApt, "install", "-y", copy}, nullptr);
                if (code < 0) code = fail(kNoInstaller, "the installer could not be run to its end");
            }
            break;
        case P::notRegular: code = fail(kUnreadable, "the package is not a regular file"); break;
        case P::unreadable: code = fail(kUnreadable, "the package cannot be read"); break;
        case P::copyFailed: code = fail(kStaging, "the package cannot be copied"); break;
        case P::size: code = fail(kMismatch, "the package changed while it was copied"); break;
        case P::digest: code = fail(kMismatch, "the package changed after it was checked (SHA-256)"); break;
        case P::signature: code = fail(kMismatch, "the package is not signed by this build's update key"); break;
        }
    }
    ::close(in);
    Staging::remove(*folder);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    keepStandardStreamsOpen();
    ::umask(077);
    if (::chdir("/") != 0) return fail(kStaging, "no working folder");
    const std::optional<uid_t> user = invokingUser();
    // Nothing of the caller's environment is used past this point.
    ::clearenv();

    PackageCheck::Expected key;
    if (!PackageCheck::fromBase64(QUORLINE_UPDATE_PUBLIC_KEY, key.publicKey))
        return fail(kNoKey, "this build carries no update key, so it installs no update");
    if (const int swept = Staging::sweep(kStagingBase))
        std::fprintf(stderr, "quorline-update-install: removed %d staging folder%s an earlier run left\n", swept,
                     swept == 1 ? "" : "s");

    auto parsed = InstallRequest::parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (const std::string* problem = std::get_if<std::string>(&parsed)) return fail(kUsage, *problem);
    InstallRequest::Request request = std::get<InstallRequest::Request>(parsed);
    request.expected.publicKey = key.publicKey;
    if (!user) return fail(kUsage, "PKEXEC_UID is not a user id");
    return install(request, *user);
}
