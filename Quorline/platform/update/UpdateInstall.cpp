/*
 * Decides how a package gets installed and then runs that decision as a child process. The
 * four-argument plan() takes its lookups as functions and only fills in a Plan; the one-argument
 * form supplies the real search path, the xdg-mime query and the bundled helper. run() starts the
 * planned program and returns at once, and the outcome arrives later through `done`, which needs a
 * running event loop.
 */
#include "platform/update/UpdateInstall.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/files/Bundle.h"

namespace UpdateInstall {

namespace {
const QString kDebType = QStringLiteral("application/vnd.debian.binary-package");
}

Plan plan(const Package& package, const Which& which, const MimeDefault& mimeDefault, const QString& helper) {
    const QFileInfo info(package.path);
    Plan p;
    p.workingDir = info.absolutePath();
    const QString pkexec = which(QStringLiteral("pkexec")), apt = which(QStringLiteral("apt-get"));
    // All three must be present, or the next way is tried. apt-get is looked up only to know it
    // exists; the program started is pkexec.
    if (!pkexec.isEmpty() && !apt.isEmpty() && QFileInfo(helper).isExecutable()) {
        p.way = Way::apt;
        p.program = pkexec;
        // pkexec starts its program in root's home: every path is absolute.
        p.arguments = {QFileInfo(helper).absoluteFilePath(), info.absoluteFilePath(), QString::number(package.size),
                       QString::fromLatin1(package.sha256.toHex()), QString::fromLatin1(package.signature.toBase64())};
        return p;
    }
    const QString xdgOpen = which(QStringLiteral("xdg-open"));
    // The MIME query comes last because it may start a process; it is skipped when xdg-open is
    // missing.
    if (!xdgOpen.isEmpty() && !mimeDefault(kDebType).isEmpty()) {
        p.way = Way::desktopInstaller;
        p.program = xdgOpen;
        p.arguments = {info.absoluteFilePath()};
        return p;
    }
    p.way = Way::showFolder;
    // This may be empty when xdg-open was not found; run() reports that case instead of starting
    // anything.
    p.program = xdgOpen;
    p.arguments = {info.absolutePath()};
    return p;
}

Plan plan(const Package& package) {
    const Which which = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    const MimeDefault mimeDefault = [which](const QString& type) {
        const QString xdgMime = which(QStringLiteral("xdg-mime"));
        if (xdgMime.isEmpty()) return QString();
        QProcess q;
        q.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
        // Blocks the caller for up to five seconds. A timeout, a failed start or a non-zero exit
        // counts as no default application.
        if (!q.waitForFinished(5000) || q.exitCode() != 0) return QString();
        return QString::fromUtf8(q.readAllStandardOutput()).trimmed();
    };
    return plan(package, which, mimeDefault, Bundle::helperPath(QStringLiteral("quorline-update-install")));
}

void run(const Plan& plan, std::function<void(const Outcome&)> done) {
    if (plan.program.isEmpty()) {
        done(Outcome{false, false, QStringLiteral("no program can open the folder")});
        return;
    }
    // Has no parent: whichever handler below ends the run deletes it, with deleteLater because it
    // is still emitting the signal.
    auto* process = new QProcess();
    process->setProgram(plan.program);
    process->setArguments(plan.arguments);
    process->setWorkingDirectory(plan.workingDir);
    // Error output joins standard output, so the failure text below can quote it.
    process->setProcessChannelMode(QProcess::MergedChannels);
    const Way way = plan.way;
    QObject::connect(process, &QProcess::finished, process, [process, way, done](int code, QProcess::ExitStatus status) {
        const QString output = QString::fromUtf8(process->readAll()).trimmed();
        process->deleteLater();
        Outcome o;
        // Apart from a dismissed password dialog, the error is the last three lines of output, or
        // the exit status when the program printed nothing.
        if (status != QProcess::NormalExit || code != 0) {
            // pkexec answers 126 when the password dialog is dismissed.
            o.error = code == 126 && way == Way::apt ? QStringLiteral("the administrator's password was not given")
                                                     : output.section(QLatin1Char('\n'), -3).trimmed();
            if (o.error.isEmpty()) o.error = QStringLiteral("the installer ended with status %1").arg(code);
        } else {
            o.installed = way == Way::apt;
            o.handedOver = true;
        }
        done(o);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError e) {
        // A program that crashes also emits finished, so only a failed start, which does not, is
        // handled here; otherwise `done` would come twice.
        if (e != QProcess::FailedToStart) return;
        process->deleteLater();
        done(Outcome{false, false, "the installer could not be started: " + process->program()});
    });
    process->start();
}

}  // namespace UpdateInstall
