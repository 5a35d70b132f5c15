// How the application reads the speech engine's process-id file: the id
// counts only while that process lives.
#include <QDir>
#include <QUuid>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/AtomicFile.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/EngineProcess.h"

namespace {

QString printed(const std::optional<int32_t>& pid) { return pid ? QString::number(*pid) : QStringLiteral("nil"); }

// "/usr/bin/true", run to its end; its id (or -1 when it did not start).
pid_t finishedChild() {
    const pid_t pid = ::fork();
    // A failed exec leaves the child with _exit, which skips the exit handlers and buffered output
    // it copied from the parent.
    if (pid == 0) {
        ::execl("/usr/bin/true", "true", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) {
        int st = 0;
        // The child must be reaped: until then its id still exists as a zombie and could pass for
        // a live process. A wait broken off by a signal is taken up again.
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }
    return pid;
}

}  // namespace

QL_CHECK_GROUP(enginePid) {
    const QString dir = QDir::tempPath() + "/quorline-pid-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir);
    const QString file = dir + "/tts_server.pid";

    // This process is certain to be alive. The newline at the end of the file must not upset the
    // parsing.
    AtomicFile::write(file, QByteArray::number(::getpid()) + "\n");
    const std::optional<int32_t> me = EngineProcess::livePid(file);

    AtomicFile::write(file, QByteArray::number(finishedChild()));
    const std::optional<int32_t> dead = EngineProcess::livePid(file);

    AtomicFile::write(file, "garbage");
    const std::optional<int32_t> junk = EngineProcess::livePid(file);

    bool ok = false;
    // The missing file is tried last, and just when the three results so far are right.
    if (me == ::getpid() && !dead && !junk) ok = !EngineProcess::livePid(dir + "/none");
    QDir(dir).removeRecursively();

    UnitTests::check("engine pid: a live pid is reported, a dead one, junk or no file is not", ok,
                     [&] { return "me=" + printed(me) + " dead=" + printed(dead); });
}
