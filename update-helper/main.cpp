// quorline-update-install: the privileged step of an update, run through
// pkexec. It never trusts the file it is named by: it copies the package
// into a fresh root-owned folder, checks the copy against the release (size,
// SHA-256, Ed25519 signature) and has apt install that copy by its absolute
// path, so a file swapped after the application's own check is refused.
//
//   quorline-update-install <package> <size> <sha256 hex> <signature base64> <public key base64>
//
// Exit status: apt's, or one of the codes below; a message on standard error.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PackageCheck.h"
#include "BuildVariant.h"

namespace {

constexpr int kUsage = 64, kMismatch = 65, kUnreadable = 66, kStaging = 73, kNoInstaller = 69;

int fail(int code, const std::string& text) {
    std::fprintf(stderr, "quorline-update-install: %s; nothing was installed\n", text.c_str());
    return code;
}

// Only a development build's tests may place its folder and name its
// installer; a release build's are fixed.
std::string setting([[maybe_unused]] const char* name, const char* fixed) {
#if QUORLINE_HELPER_TEST_SEAMS
    const char* v = std::getenv(name);
    if (v && *v) return v;
#endif
    return fixed;
}

int runInstaller(const std::string& apt, const std::string& package) {
    const pid_t pid = ::fork();
    if (pid < 0) return fail(kNoInstaller, "the installer could not be started");
    if (pid == 0) {
        if (::chdir("/") != 0) ::_exit(kNoInstaller);
        // No terminal is attached: nothing may stop to ask.
        ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);
        ::execl(apt.c_str(), apt.c_str(), "install", "-y", package.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "quorline-update-install: %s could not be started: %s\n", apt.c_str(),
                     std::strerror(errno));
        ::_exit(kNoInstaller);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return fail(kNoInstaller, "the installer was lost");
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return fail(kNoInstaller, "the installer was stopped by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return fail(kUsage, "usage: quorline-update-install <package> <size> <sha256> <signature> <key>");
    const std::string source = argv[1];
    PackageCheck::Expected expected;
    char* end = nullptr;
    errno = 0;
    const long long size = std::strtoll(argv[2], &end, 10);
    if (source.empty() || source[0] != '/') return fail(kUsage, "the package must be named by an absolute path");
    if (errno != 0 || !end || *end != '\0' || size <= 0) return fail(kUsage, "the size is not a positive number");
    expected.size = size;
    if (!PackageCheck::fromHex(argv[3], expected.sha256))
        return fail(kUsage, "the SHA-256 digest is not 64 hex digits");
    if (!PackageCheck::fromBase64(argv[4], expected.signature)) return fail(kUsage, "the signature is not 64 bytes");
    if (!PackageCheck::fromBase64(argv[5], expected.publicKey)) return fail(kUsage, "the public key is not 32 bytes");

    // A link is not followed and a FIFO not waited on.
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return fail(kUnreadable, "the package cannot be read: " + std::string(std::strerror(errno)));

    std::string folder = setting("QUORLINE_UPDATE_STAGING", "/var/tmp") + "/quorline-update-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return fail(kStaging, "no folder for the package: " + std::string(std::strerror(errno)));
    // Readable for apt's own sandbox user, writable by the owner alone.
    ::chmod(folder.c_str(), 0755);
    const std::string copy = folder + "/quorline-update.deb";
    const int out = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int code = 0;
    if (out < 0) {
        code = fail(kStaging, "the package cannot be copied: " + std::string(std::strerror(errno)));
    } else {
        const PackageCheck::Outcome o = PackageCheck::check(in, expected, out);
        ::close(out);
        using P = PackageCheck::Problem;
        switch (o.problem) {
        case P::none: code = runInstaller(setting("QUORLINE_UPDATE_APT", "/usr/bin/apt-get"), copy); break;
        case P::notRegular: code = fail(kUnreadable, "the package is not a regular file"); break;
        case P::unreadable: code = fail(kUnreadable, "the package cannot be read"); break;
        case P::copyFailed: code = fail(kStaging, "the package cannot be copied"); break;
        case P::size:
            code = fail(kMismatch, "the package has " + std::to_string(o.size) + " bytes instead of " + argv[2]);
            break;
        case P::digest: code = fail(kMismatch, "the package changed after it was checked (SHA-256)"); break;
        case P::signature: code = fail(kMismatch, "the package's signature is not valid"); break;
        }
        ::unlink(copy.c_str());
    }
    ::close(in);
    ::rmdir(folder.c_str());
    return code;
}
