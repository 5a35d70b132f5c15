#pragma once
// A test's fixture file written in one go, its folders made first; an
// executable one is left runnable by its owner only.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

inline void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    f.close();
    if (executable) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
