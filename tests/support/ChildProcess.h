#pragma once
// Runs the built Quorline program with arguments and environment and returns
// what it printed, for end-to-end tests of the process entry.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "platform/files/Bundle.h"

struct ProcessResult {
    int status = -1;
    QString out;
    QString err;
};

inline ProcessResult runQuorline(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                                 int timeoutMs = 120000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(Bundle::executableDir() + "/Quorline", args);
    ProcessResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
