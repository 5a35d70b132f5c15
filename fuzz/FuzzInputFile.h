#pragma once
// A fuzz input written to a file of the test home, for readers that take a
// path: named by `name` and this process's id, so campaigns side by side
// never share one.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

namespace FuzzInputFile {

// The file's path once it holds `bytes`; empty when it could not be written.
inline QString write(const QString& name, const QByteArray& bytes) {
    const QString home = QString::fromLocal8Bit(qgetenv("QUORLINE_TEST_HOME"));
    QDir().mkpath(home);
    const QString path = home + "/" + QString::number(::getpid()) + "-" + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return {};
    return path;
}

inline QString write(const QString& name, const uint8_t* data, size_t size) {
    return write(name, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
}

}  // namespace FuzzInputFile
