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

QString quoted(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }

}  // namespace

HelperJail::HelperJail(const QString& folder) : folder_(folder) {
    if (::geteuid() != 0) {
        problem_ = QStringLiteral("the install helper's tests run it as root in a mount namespace: run them as root");
        return;
    }
    const QString record = quoted(folder_ + "/apt.log"), fails = quoted(folder_ + "/apt-fails");
    writeScript(folder_ + "/apt-get",
                "#!/bin/sh\n"
                // Descriptors past the standard three (but ls's own listing),
                // before the shell's redirections add any of its own.
                "ls -l --time-style=+t /proc/self/fd | awk '$7 > 2 && $9 !~ \"^/proc/\" { print \"fd=\" $7 \" \" $9 }' > " +
                    record + "\n"
                "{ echo \"pwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; env | sort | sed 's/^/env=/'\n"
                "  if test -f \"$3\"; then echo \"sha256=$(sha256sum < \"$3\" | cut -d' ' -f1)\"\n"
                "    echo \"file=$(stat -c '%u %a' \"$3\")\"; echo \"folder=$(stat -c '%u %a' \"$(dirname \"$3\")\")\"; fi\n"
                "} >> " + record + "\n"
                "test -f " + fails + " && { echo 'E: Unsupported file given on commandline' >&2; exit 100; }\n"
                "exit 0\n");
    holder_ = std::make_unique<QProcess>();
    holder_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies takes its jail with it.
    holder_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The namespace's mounts stay in it (private propagation); the holder
    // keeps it until the jail ends.
    holder_->start(QStringLiteral("/usr/bin/unshare"),
                   {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                    "mount -t tmpfs -o mode=1777 quorline-jail /var/tmp && mount --bind \"$0\" /usr/bin/apt-get && "
                    "echo ready && exec sleep 100000",
                    folder_ + "/apt-get"});
    if (!holder_->waitForStarted(30000)) {
        problem_ = QStringLiteral("unshare did not start");
        return;
    }
    QByteArray said;
    while (!said.contains("ready\n") && holder_->state() == QProcess::Running)
        if (holder_->waitForReadyRead(30000)) said += holder_->readAllStandardOutput();
        else break;
    if (!said.contains("ready\n")) {
        problem_ = QStringLiteral("the jail's namespace could not be made");
        return;
    }
    pid_ = int(holder_->processId());
}

HelperJail::~HelperJail() {
    if (holder_ && holder_->state() != QProcess::NotRunning) {
        holder_->kill();
        holder_->waitForFinished(30000);
    }
}

QString HelperJail::inside(const QString& path) const { return QStringLiteral("/proc/%1/root%2").arg(pid_).arg(path); }

QStringList HelperJail::staging() const {
    return QDir(inside("/var/tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

HelperJail::Run HelperJail::run(const QString& program, const QStringList& arguments,
                                const QMap<QString, QString>& environment) const {
    QProcess p;
    QProcessEnvironment env;
    for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/nsenter"),
            QStringList{QStringLiteral("--mount=/proc/%1/ns/mnt").arg(pid_), "--", program} + arguments);
    Run r;
    if (!p.waitForFinished(120000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString HelperJail::pkexec(const QString& first) const {
    const QString path = folder_ + "/pkexec", home = folder_ + "/root-home";
    QDir().mkpath(home);
    writeScript(path, "#!/bin/sh\n" + first + "\ncd " + quoted(home) + " || exit 1\n" +
                          QStringLiteral("exec /usr/bin/nsenter --mount=/proc/%1/ns/mnt -- ").arg(pid_) +
                          "/usr/bin/env -i PATH=/usr/bin:/bin PKEXEC_UID=\"$(id -u)\" \"$@\"\n");
    return path;
}

QStringList HelperJail::aptRecord() const {
    QFile f(folder_ + "/apt.log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

QString HelperJail::aptValue(const QString& key) const {
    for (const QString& line : aptRecord())
        if (line.startsWith(key + "=")) return line.mid(key.size() + 1);
    return {};
}

void HelperJail::forgetApt() const { QFile::remove(folder_ + "/apt.log"); }

void HelperJail::aptFails(bool fails) const {
    if (!fails) {
        QFile::remove(folder_ + "/apt-fails");
        return;
    }
    QFile f(folder_ + "/apt-fails");
    if (f.open(QIODevice::WriteOnly)) f.close();
}
