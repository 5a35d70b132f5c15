/*
 * Gives tests a private mount namespace in which an install helper can run as root without
 * changing the machine's own files. A holder process, started by the constructor, keeps the
 * namespace alive; other methods reach it through the holder's entries in /proc, either to look at
 * its files or to start programs in it with nsenter. In one mode apt-get is replaced by a script
 * that records how it was called; in the other the real system folders lie under overlays. If
 * construction fails, problem_ says why and there is no jail to use. Files in the given folder
 * carry the record, the exit status and the wish for a failure between the scripts and the test.
 */
#include "update/HelperJail.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void writeScript(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(text.toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Makes one shell word of any string by closing the quotes around each single quote: it's becomes
// 'it'\''s'.
QString quoted(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }

}  // namespace

// The script's first command truncates the log and the rest append, so the log describes the
// latest call alone. In the ls listing, field 7 is the descriptor and field 9 its target, because
// the time style prints a single "t". The third argument is taken as the package file: its
// checksum, and the owner and mode of it and its folder, are logged if it exists. The failure is
// decided last, so a failing call is recorded too.
void HelperJail::writeAptStandIn(const QString& path) const {
    // Descriptors past the standard three (but ls's own listing), before the
    // shell's redirections add any of its own.
    writeScript(
        path,
        QStringLiteral(
            "#!/bin/sh\n"
            "ls -l --time-style=+t /proc/self/fd | awk '$7 > 2 && $9 !~ \"^/proc/\" { print \"fd=\" $7 \" \" $9 }' > "
            "%1\n"
            "{ echo \"pwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; env | sort | sed 's/^/env=/'\n"
            "  if test -f \"$3\"; then echo \"sha256=$(sha256sum < \"$3\" | cut -d' ' -f1)\"\n"
            "    echo \"file=$(stat -c '%u %a' \"$3\")\"; echo \"folder=$(stat -c '%u %a' \"$(dirname \"$3\")\")\"\n"
            "  fi\n"
            "} >> %1\n"
            "test -f %2 && { echo 'E: Unsupported file given on commandline' >&2; exit 100; }\n"
            "exit 0\n")
            .arg(quoted(folder_ + "/apt.log"), quoted(folder_ + "/apt-fails")));
}

HelperJail::HelperJail(const QString& folder, Installer installer) : folder_(folder), installer_(installer) {
    if (::geteuid() != 0) {
        problem_ = QStringLiteral("the install helper's tests run it as root in a mount namespace: run them as root");
        return;
    }
    QStringList unshare{"--mount", "--propagation", "private"};
    QString mounts, argument;
    if (installer_ == Installer::standIn) {
        // Handed to sh after the command text, this becomes "$0" there, so the path needs no
        // quoting. The folder must lie outside /var/tmp: the tmpfs mounted there first would hide
        // the script before it can be bound.
        argument = folder_ + "/apt-get";
        writeAptStandIn(argument);
        mounts = "mount -t tmpfs -o mode=1777 quorline-jail /var/tmp && mount --bind \"$0\" /usr/bin/apt-get";
    } else {
        // The system's own folders, each an overlay whose changes go to a
        // tmpfs that only the jail sees; its /proc shows the jail's processes
        // alone, and they all end with the holder's child.
        argument = folder_ + "/system";
        QDir().mkpath(argument);
        unshare += QStringList{"--pid", "--fork", "--kill-child", "--mount-proc"};
        // Upper and work folders must share a file system, here the tmpfs on "$0". The tmpfs on
        // /var/tmp comes last, as the overlay on /var would otherwise cover it. The exit inside
        // the loop is needed because the loop's status is that of its last pass, which would hide
        // an earlier failure.
        mounts =
            "mount -t tmpfs quorline-jail \"$0\" && for d in usr var etc; do "
            "mkdir -p \"$0/$d/upper\" \"$0/$d/work\" && "
            "mount -t overlay quorline-jail -o \"lowerdir=/$d,upperdir=$0/$d/upper,workdir=$0/$d/work\" \"/$d\" "
            "|| exit 1; done && mount -t tmpfs -o mode=1777 quorline-jail /var/tmp";
    }
    holder_ = std::make_unique<QProcess>();
    holder_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies takes its jail with it.
    holder_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The namespace's mounts stay in it (private propagation); the holder
    // keeps it until the jail ends.
    holder_->start(
        QStringLiteral("/usr/bin/unshare"),
        unshare + QStringList{"--", "/bin/sh", "-c", mounts + " && echo ready && exec sleep 100000", argument});
    if (!holder_->waitForStarted(30000)) {
        problem_ = QStringLiteral("unshare did not start");
        return;
    }
    QByteArray said;
    // The word is printed only once the mounts have succeeded, and it may arrive in pieces. The
    // loop gives up when the holder exits or stays silent for 30 s.
    while (!said.contains("ready\n") && holder_->state() == QProcess::Running)
        if (holder_->waitForReadyRead(30000)) said += holder_->readAllStandardOutput();
        else break;
    if (!said.contains("ready\n")) {
        problem_ = QStringLiteral("the jail's namespace could not be made");
        return;
    }
    // In the system mode this is unshare itself, which has the new mount namespace but remains in
    // the outer process namespace; its forked child is the first process of the new one.
    pid_ = int(holder_->processId());
}

HelperJail::~HelperJail() {
    if (holder_ && holder_->state() != QProcess::NotRunning) {
        holder_->kill();
        holder_->waitForFinished(30000);
    }
}

// With pid 4242, /var/tmp becomes /proc/4242/root/var/tmp. The path must be absolute, as nothing
// is put between the two parts.
QString HelperJail::inside(const QString& path) const { return QStringLiteral("/proc/%1/root%2").arg(pid_).arg(path); }

// The folder starts as an empty tmpfs, so what is listed here was made within the jail. Hidden and
// System bring in dot files and broken links, which would otherwise go unnoticed.
QStringList HelperJail::staging() const {
    return QDir(inside("/var/tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Builds the arguments for nsenter without running it, so that run and the pkexec script enter the
// jail in the same way.
QStringList HelperJail::entering(const QString& program, const QStringList& arguments) const {
    QStringList args{QStringLiteral("--mount=/proc/%1/ns/mnt").arg(pid_)};
    // The holder's children are in the jail's process namespace.
    if (installer_ == Installer::system) args << QStringLiteral("--pid=/proc/%1/ns/pid_for_children").arg(pid_);
    return args + QStringList{"--", program} + arguments;
}

QList<QStringList> HelperJail::processes() const {
    QList<QStringList> found;
    const QDir proc(inside("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toInt(&number);
        QFile f(proc.filePath(entry + "/cmdline"));
        if (!number || !f.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = f.readAll();
        if (line.isEmpty()) continue;  // a kernel thread, or a process that has ended
        QStringList words;
        // Arguments in cmdline each end with a NUL. The last one is cut before splitting, or the
        // list would gain an empty word; empty arguments in the middle are kept.
        for (const QByteArray& w : line.chopped(line.endsWith('\0') ? 1 : 0).split('\0')) words << QString::fromUtf8(w);
        found << words;
    }
    return found;
}

HelperJail::Run HelperJail::run(const QString& program, const QStringList& arguments,
                                const QMap<QString, QString>& environment) const {
    QProcess p;
    QProcessEnvironment env;
    // Starts from an empty set, not from a copy of the test's own variables.
    for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/nsenter"), entering(program, arguments));
    Run r;
    // After two minutes the default Run is returned, and the QProcess destructor kills what is
    // still running. A program ended by a signal gives -1, apart from ordinary exit codes.
    if (!p.waitForFinished(120000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.errors = QString::fromUtf8(p.readAllStandardError());
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// Writes a script to be used in place of pkexec. The text in first is shell code, run unquoted
// before anything else. The caller names the program as seen from outside, so the /proc/<pid>/root
// prefix is cut off to get its path in the jail. It then runs with a cleared environment holding
// PATH and the caller's uid.
QString HelperJail::pkexec(const QString& first) const {
    const QString path = folder_ + "/pkexec", home = folder_ + "/root-home";
    QDir().mkpath(home);
    QStringList enter = entering(QStringLiteral("/usr/bin/env"));
    for (QString& a : enter) a = quoted(a);
    writeScript(
        path,
        QStringLiteral("#!/bin/sh\n"
                       "%1\n"
                       "cd %2 || exit 1\n"
                       "rm -f %3\n"
                       "program=\"${1#/proc/%4/root}\"\n"
                       "shift\n"
                       "/usr/bin/nsenter %5 -i PATH=/usr/bin:/bin PKEXEC_UID=\"$(id -u)\" \"$program\" \"$@\"\n"
                       "code=$?\n"
                       "echo $code > %3\n"
                       "exit $code\n")
            .arg(first, quoted(home), quoted(folder_ + "/pkexec-status"), QString::number(pid_), enter.join(' ')));
    return path;
}

// The script removes the old status before the program starts and writes the new one after it
// ends, so -1 also covers a program that is still running.
int HelperJail::pkexecStatus() const {
    QFile f(folder_ + "/pkexec-status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    const int code = f.readAll().trimmed().toInt(&ok);
    return ok ? code : -1;
}

QStringList HelperJail::aptRecord() const {
    QFile f(folder_ + "/apt.log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Returns the first match, so "arg" gives just the first argument; use the full record for keys
// that repeat, such as "env" or "fd".
QString HelperJail::aptValue(const QString& key) const {
    for (const QString& line : aptRecord())
        if (line.startsWith(key + "=")) return line.mid(key.size() + 1);
    return {};
}

// Call this before a step that should not reach apt: an empty record afterwards shows that it was
// not called.
void HelperJail::forgetApt() const { QFile::remove(folder_ + "/apt.log"); }

void HelperJail::aptFails(bool fails) const {
    if (!fails) {
        QFile::remove(folder_ + "/apt-fails");
        return;
    }
    // The file's presence is the whole signal; the script tests for it and never reads it.
    QFile f(folder_ + "/apt-fails");
    if (f.open(QIODevice::WriteOnly)) f.close();
}
