#include "synthesis/EngineProcess.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/files/Folders.h"
#include "platform/queues/MainQueue.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/EngineSecret.h"
#include "synthesis/EngineTexts.h"
#include "synthesis/InstallLogTail.h"
#include "synthesis/TTSClient.h"

extern char** environ;

namespace EngineProcess {
namespace {

constexpr int kConnectAttempts = 20;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr double kStartWaitSeconds = 90;
// How often a start looks for the socket: a started engine answers after
// about 120 ms, and each look is one local connection attempt.
std::atomic<int> startPollMicroseconds{5000};

std::mutex hookLock;
StatusHook statusHook;
ProgressHook progressHook;
std::atomic<bool> setupInTestHome{false};

// ensureRunning and install never overlap in this process: two callers would
// otherwise each start an interpreter (or a setup) of their own.
std::recursive_mutex& startLock() {
    static std::recursive_mutex m;
    return m;
}

// Calls whatever hook is set when the main-queue task runs.
template <typename Hook, typename Value>
void callOnMain(const Hook& hook, Value value) {
    MainQueue::async([&hook, value] {
        Hook h;
        {
            std::lock_guard<std::mutex> g(hookLock);
            h = hook;
        }
        if (h) h(value);
    });
}

void status(const std::optional<QString>& text) { callOnMain(statusHook, text); }
void progress(const std::optional<InstallProgress>& p) { callOnMain(progressHook, p); }

void sleepFor(std::chrono::microseconds d) { std::this_thread::sleep_for(d); }

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Stops an engine of ours that answers on the socket but cannot prove the
// secret (one started before the secret existed); true when it went.
bool stopEngineWithoutSecret() {
    const auto pid = enginePid(kSupportDir() + "/tts_server.pid");
    if (!pid) return false;
    Log::write("engine: pid " + QString::number(*pid) + " does not know the secret \u2014 restarting it");
    ::kill(*pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::kill(*pid, 0) != 0 && errno == ESRCH) return true;
        sleepFor(kRetryPause);
    }
    return false;
}

// A killed engine closes its listeners one after the other: for a moment
// the socket still takes connections that nobody will answer. True once it
// stops taking them.
bool socketGoesQuiet() {
    for (int i = 0; i < kConnectAttempts; ++i) {
        if (!TTSClient::socketTakesConnections()) return true;
        sleepFor(kRetryPause);
    }
    return false;
}

bool probeEnginePort(int port = kEnginePort()) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool stillRuns(pid_t pid);

// Polls the socket for up to 90 s; once it answers and the port proves the
// secret, reports none and is true. An engine started here that exits
// first (it could not start) ends the wait at once, its last words in its
// log into `cause`.
bool awaitSocket(std::optional<pid_t> started = std::nullopt, std::optional<QString>* cause = nullptr) {
    const auto pause = std::chrono::microseconds(startPollMicroseconds.load());
    const double deadline = nowSeconds() + kStartWaitSeconds;
    const auto answered = [] {
        if (!TTSClient::socketTakesConnections() || !TTSClient::engineAnswers()) return false;
        status(std::nullopt);
        return true;
    };
    while (nowSeconds() < deadline) {
        if (answered()) return true;
        if (started && !stillRuns(*started)) {
            const auto why = lastEngineLine(kSupportDir() + QStringLiteral("/tts.log"), *started);
            Log::write("engine: pid " + QString::number(*started) + " exited before it answered" +
                       (why ? QStringLiteral(": ") + *why : QString()));
            // Another start may have won the socket: its engine answers for ours.
            if (answered()) return true;
            if (cause) *cause = why;
            return false;
        }
        sleepFor(pause);
    }
    return false;
}

bool isExecutable(const QString& path) { return ::access(QFile::encodeName(path).constData(), X_OK) == 0; }

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

void setVariable(std::vector<std::string>& env, const std::string& name, const std::string& value) {
    const std::string prefix = name + "=";
    for (std::string& e : env)
        if (e.compare(0, prefix.size(), prefix) == 0) {
            e = prefix + value;
            return;
        }
    env.push_back(prefix + value);
}

struct Argv {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    explicit Argv(std::vector<std::string> s) : strings(std::move(s)) {
        for (std::string& x : strings) pointers.push_back(x.data());
        pointers.push_back(nullptr);
    }
};

// In the child, before exec: nothing but async-signal-safe calls.
[[noreturn]] void execChild(const Argv& args, const Argv& env, bool quiet) {
    if (quiet) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
    }
    // The application's sockets and files stay with the application.
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    ::execve(args.pointers[0], args.pointers.data(), env.pointers.data());
    ::_exit(127);
}

// Starts a child and returns its id (the caller waits), or -1.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const Argv a(args), e(env);
    const pid_t pid = ::fork();
    if (pid == 0) execChild(a, e, false);
    return pid;
}

// Starts a process that is not our child (it outlives us and is never reaped
// here), its output going to the null device; its id, or none.
std::optional<pid_t> spawnDetached(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const Argv a(args), e(env);
    int ids[2];
    if (::pipe2(ids, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ids[0]);
        ::close(ids[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) execChild(a, e, true);
        if (grandchild > 0) (void)!::write(ids[1], &grandchild, sizeof grandchild);
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(ids[1]);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    pid_t started = 0;
    ssize_t n;
    do n = ::read(ids[0], &started, sizeof started);
    while (n < 0 && errno == EINTR);
    ::close(ids[0]);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || n != sizeof started || started <= 0) return std::nullopt;
    return started;
}

// The process still runs: it exists and is not a zombie waiting for its
// (adoptive) parent.
bool stillRuns(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || (line.at(close + 2) != 'Z' && line.at(close + 2) != 'X');
}

int waitFor(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The progress timer of one installation: first poll after 0.5 s, then every
// second, until stopped.
class ProgressPoller {
public:
    explicit ProgressPoller(InstallLogTail& tail) : tail_(tail), thread_([this] { run(); }) {}
    ~ProgressPoller() { stop(); }
    void stop() {
        {
            std::lock_guard<std::mutex> g(m_);
            stopped_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        std::unique_lock<std::mutex> g(m_);
        while (!cv_.wait_until(g, next, [this] { return stopped_; })) {
            if (auto p = tail_.poll()) progress(p);
            next += std::chrono::seconds(1);
        }
    }
    InstallLogTail& tail_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace

bool isInstalled() { return isExecutable(kVenvPython()); }

// The engine's scripts sit in the installed tree: Python writes no byte code
// beside them, so a package's purge leaves nothing there.
static void withoutByteCode(std::vector<std::string>& env) { setVariable(env, "PYTHONDONTWRITEBYTECODE", "1"); }

std::vector<std::string> engineEnvironment(const std::vector<std::string>& base, int port) {
    std::vector<std::string> env = base;
    withoutByteCode(env);
    setVariable(env, "QUORLINE_DATA_DIR", local(kSupportDir()));
    setVariable(env, "QUORLINE_HTTP_PORT", std::to_string(port));
    setVariable(env, "QUORLINE_IDLE_TIMEOUT", "1800");
    // The neural voices' folders, decided here for both processes: the
    // release variant's are the speech package's.
    setVariable(env, "QUORLINE_PIPER_HOME", local(kSpeechPartDir(QStringLiteral("piper"))));
    setVariable(env, "QUORLINE_KOKORO_HOME", local(kSpeechPartDir(QStringLiteral("kokoro"))));
    return env;
}

std::vector<std::string> setupEnvironment(const std::vector<std::string>& base) {
    std::vector<std::string> env = base;
    std::string path;
    for (const std::string& e : base)
        if (e.compare(0, 5, "PATH=") == 0) path = e.substr(5);
    setVariable(env, "PATH", path.empty() ? std::string("/usr/bin:/bin") : "/usr/local/bin:/usr/bin:" + path);
    withoutByteCode(env);
    return env;
}

void setSetupAllowedInTestHome(bool allowed) { setupInTestHome = allowed; }

bool install() {
    std::lock_guard<std::recursive_mutex> serial(startLock());
    if (kTestHome() && !setupInTestHome) {
        Log::write("engine: not installed in the test home — refusing to run setup");
        return false;
    }
    Folders::makePath(kSupportDir());
    const pid_t pid =
        spawn({"/bin/bash", local(kSetupScript()), local(kSupportDir())}, setupEnvironment(currentEnvironment()));
    if (pid < 0) return false;
    InstallLogTail tail(kSupportDir() + "/setup.log");
    int exitStatus;
    {
        ProgressPoller poller(tail);
        exitStatus = waitFor(pid);
    }
    // A setup quicker than the first poll still reports where it ended.
    if (auto p = tail.poll()) progress(p);
    progress(std::nullopt);
    return exitStatus == 0 && isInstalled();
}

bool ensureRunning() {
    std::lock_guard<std::recursive_mutex> serial(startLock());
    // The secret exists before any engine starts: the engine refuses every
    // HTTP request without its proof.
    if (!EngineSecret::ensure()) {
        status(EngineTexts::didNotStartIn(kSupportDir()));
        return false;
    }
    if (TTSClient::socketTakesConnections()) {
        if (TTSClient::engineAnswers()) return true;
        if (!stopEngineWithoutSecret() && !socketGoesQuiet()) {
            Log::write(QStringLiteral("engine: the socket answers but the engine does not prove the secret"));
            status(EngineTexts::didNotStartIn(kSupportDir()));
            return false;
        }
    }

    if (QFileInfo::exists(kSocketPath()) || QFileInfo(kSocketPath()).isSymLink()) {
        for (int i = 0; i < kConnectAttempts; ++i) {
            sleepFor(kRetryPause);
            if (TTSClient::socketTakesConnections()) return true;
        }
        if (const auto pid = enginePid(kSupportDir() + "/tts_server.pid")) {
            Log::write("engine: socket refused but pid " + QString::number(*pid) + " is alive — keeping its socket");
        } else {
            Log::write(QStringLiteral("engine: stale socket, nothing listening — restarting"));
            QFile::remove(kSocketPath());
        }
    }

    // Another program on the usual port (another user's engine, say) is
    // never taken for ours: ours then listens on a free port the system
    // picks, and records it beside its pid file for every request.
    int port = kEnginePort();
    if (probeEnginePort() && !EngineHttp::answersOn(kEnginePort())) {
        Log::write(QStringLiteral("engine: another program holds 127.0.0.1:") + QString::number(kEnginePort()) +
                   QStringLiteral(" \u2014 the engine listens on a free port instead"));
        port = 0;
    }

    if (port != 0 && QFileInfo::exists(kEngineAgentPlist()) && probeEnginePort()) {
        status(EngineTexts::warming());
        if (awaitSocket()) return true;
    }

    if (isInstalled()) {
        status(EngineTexts::warming());
        // A record left by an engine that went must not name the port for
        // the one starting now.
        QFile::remove(kSupportDir() + QStringLiteral("/tts_server.port"));
        const auto started = spawnDetached({local(kVenvPython()), local(kServerScript())},
                                           engineEnvironment(currentEnvironment(), port));
        std::optional<QString> cause;
        if (awaitSocket(started, &cause)) return true;
        status(cause ? EngineTexts::didNotStartBecause(*cause, kSupportDir())
                     : EngineTexts::didNotStartIn(kSupportDir()));
        return false;
    }

    status(EngineTexts::firstRun());
    if (install()) {
        status(std::nullopt);
        return ensureRunning();
    }
    status(EngineTexts::setupFailed());
    return false;
}

void setStartPollInterval(std::chrono::microseconds interval) {
    startPollMicroseconds.store(static_cast<int>(std::max<int64_t>(1, interval.count())));
}

void setOnStatus(StatusHook hook) {
    std::lock_guard<std::mutex> g(hookLock);
    statusHook = std::move(hook);
}

void setOnInstallProgress(ProgressHook hook) {
    std::lock_guard<std::mutex> g(hookLock);
    progressHook = std::move(hook);
}

namespace {

// The end of the regular file at `path` (at most `limit` bytes), opened
// without blocking or following a link: a FIFO planted there is never waited on.
std::optional<QByteArray> tail(const QString& path, qint64 limit) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<QByteArray> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const qint64 from = std::max<qint64>(0, qint64(st.st_size) - limit);
        QByteArray bytes(qsizetype(std::min<qint64>(limit, qint64(st.st_size))), '\0');
        const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), off_t(from));
        if (n >= 0) out = bytes.left(qsizetype(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<QString> lastEngineLine(const QString& log, int32_t pid) {
    const auto text = tail(log, 64 * 1024);
    if (!text) return std::nullopt;
    // "2026-01-01 10:00:00,123 [4242] cannot listen on …"; a traceback's
    // lines that follow a line carry no pid.
    const QByteArray mark = " [" + QByteArray::number(pid) + "] ";
    const QList<QByteArray> lines = text->split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const qsizetype at = it->indexOf(mark);
        if (at < 0 || at > 40) continue;
        const QString said = QString::fromUtf8(it->mid(at + mark.size())).trimmed();
        if (said.isEmpty()) continue;
        return said.size() > 300 ? said.left(299) + QChar(0x2026) : said;
    }
    return std::nullopt;
}

std::optional<int32_t> livePid(const QString& path) {
    const auto text = tail(path, 4096);
    if (!text) return std::nullopt;
    const std::optional<int> pid = ConstantRules::parseInteger(QString::fromUtf8(*text).trimmed());
    if (!pid || *pid <= 1) return std::nullopt;
    if (::kill(*pid, 0) == 0 || errno == EPERM) return *pid;
    return std::nullopt;
}

std::optional<int32_t> enginePid(const QString& path) {
    const std::optional<int32_t> pid = livePid(path);
    if (!pid) return std::nullopt;
    const QString proc = "/proc/" + QString::number(*pid);
    QFile statusFile(proc + "/status");
    if (!statusFile.open(QIODevice::ReadOnly)) return std::nullopt;
    bool mine = false;
    for (const QByteArray& line : statusFile.readAll().split('\n'))
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            mine = !ids.isEmpty() && ids.first().toLongLong() == static_cast<qlonglong>(::getuid());
        }
    if (!mine) return std::nullopt;
    QFile cmdline(proc + "/cmdline");
    if (!cmdline.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString script = QFileInfo(kServerScript()).fileName();
    for (const QByteArray& arg : cmdline.readAll().split('\0'))
        if (!arg.isEmpty() && QFileInfo(QFile::decodeName(arg)).fileName() == script) return pid;
    return std::nullopt;
}

}  // namespace EngineProcess
