#pragma once
// A fresh folder under the temporary folder, removed when the test ends (or,
// held in a static, when the test program does). Its tag is short: sockets
// are made in such folders, and their paths are limited to 107 bytes.
#include <QDir>
#include <QString>
#include <QUuid>

class TempDir {
public:
    explicit TempDir(const QString& prefix = QStringLiteral("quorline-test-"))
        : path_(QDir::tempPath() + "/" + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)) {
        QDir().mkpath(path_);
    }
    ~TempDir() { QDir(path_).removeRecursively(); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + "/" + name; }

private:
    QString path_;
};
