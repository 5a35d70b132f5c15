#pragma once
// Runs a few lines of Python against one of the application's own modules:
// for the tests that hold a C++ rule and its Python twin to one answer.
#include <QByteArray>
#include <QProcess>
#include <QString>

namespace pythonmodule {

struct Run {
    bool ok = false;
    QByteArray output;
    QByteArray error;
};

// `code` runs with `folder` first on the module path and `json` and `sys`
// imported, `input` on its standard input.
inline Run run(const QString& folder, const QString& code, const QByteArray& input) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-I", "-B", "-c", "import json, sys\nsys.path.insert(0, sys.argv[1])\n" + code, folder});
    Run r;
    if (!python.waitForStarted(10000)) {
        r.error = "python3 did not start";
        return r;
    }
    python.write(input);
    python.closeWriteChannel();
    if (!python.waitForFinished(30000)) {
        python.kill();
        python.waitForFinished();
        r.error = "python3 did not finish";
        return r;
    }
    r.output = python.readAllStandardOutput();
    r.error = python.readAllStandardError();
    r.ok = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    return r;
}

}  // namespace pythonmodule
