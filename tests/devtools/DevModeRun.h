#pragma once
// Runs the built program with a developer mode in a test home: its status and
// its standard output, line by line.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

struct ModeRun {
    int status = -1;
    QStringList lines;  // standard output
    QString errors;     // standard error
};

inline ModeRun runMode(const QStringList& arguments, const QString& testHome, const QStringList& environment = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_TEST_HOME", testHome);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString& e : environment) env.insert(e.section('=', 0, 0), e.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + "/Quorline", arguments);
    ModeRun r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    if (!r.lines.isEmpty() && r.lines.last().isEmpty()) r.lines.removeLast();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}
