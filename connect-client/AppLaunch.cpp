/*
 * Finds the application belonging to the running helper and starts programs as detached processes.
 * The search works upwards from the helper's resolved path and yields an executable path that can
 * be handed to the launch. Failures come back as an empty or false result, with no message and no
 * reason given.
 */
#include "AppLaunch.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ConnectClient {

std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/a/b" gives "/a", while "/a" and a name without a slash both give "/".
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

bool isExecutableFile(const std::string& path) {
    struct stat st{};
    // The regular-file test is needed because a directory with search permission also passes X_OK.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> containingApplication(const char* argv0) {
    // A relative argument zero would depend on the working directory, so it is skipped in favour
    // of /proc/self/exe.
    std::optional<std::string> self = argv0 && *argv0 == '/' ? realPath(argv0) : std::nullopt;
    if (!self) self = realPath("/proc/self/exe");
    if (!self) return std::nullopt;
    const std::string folder = folderOf(*self);
    // "/usr/libexec/quorline/helper" leads to "/usr/bin/Quorline". Once this layout matches, a
    // missing program ends the search; the helper's own folder is not tried.
    if (fileNameOf(folder) == "quorline" && fileNameOf(folderOf(folder)) == "libexec") {
        const std::string installed = folderOf(folderOf(folder)) + "/bin/Quorline";
        if (isExecutableFile(installed)) return installed;
        return std::nullopt;
    }
    const std::string beside = folder + "/Quorline";
    if (isExecutableFile(beside)) return beside;
    return std::nullopt;
}

bool launchDetached(const std::string& program, const std::vector<std::string>& arguments) {
    // Built before the fork, because allocating memory in the child of a threaded process can
    // deadlock. The pointers borrow from the parameters, which live until the function returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int report[2];
    // Close-on-exec makes the pipe a signal: a successful execv closes the write end, while a
    // failed one leaves it open for the errno.
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // A grandchild in a session of its own outlives the caller.
        ::setsid();
        // The middle process exits immediately, so the caller's waitpid returns quickly and the
        // grandchild is left to be adopted.
        if (::fork() != 0) ::_exit(0);
        if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execv(program.c_str(), argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes unread when the program was executed.
    int error = 0;
    ssize_t n;
    do {
        // Ends only when no write end remains open, which is why the parent closes its own copy
        // first. A failed execv delivers four bytes, so n is 4 and the result is false.
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace ConnectClient
