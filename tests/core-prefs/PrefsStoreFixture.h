#pragma once
// The settings store's test fixture: a clean settings folder in the test
// home of the program, the notices shown, and small file helpers.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>

#include "core/Constants.h"
#include "core/PrefsStore.h"
#include "core/StorageNotice.h"

namespace prefstest {

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline nlohmann::json fileJson() {
    return nlohmann::json::parse(readAll(PrefsStore::path()).toStdString(), nullptr, false);
}

inline const char* kEnglish = R"("languages": [{"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"}])";

class PrefsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kTestHome());
        QDir(PrefsStore::dir()).removeRecursively();
        QFile::remove(PrefsStore::dir());
        PrefsStore::setVoiceFacts({});
        StorageNotice::resetForTests();
        StorageNotice::setPresenter([this](const StorageNotice::Texts& t) { notices_ << t.title + "\n" + t.body; });
    }
    void TearDown() override {
        PrefsStore::setVoiceFacts({});
        QCoreApplication::processEvents();  // notices still queued reach this test
        StorageNotice::resetForTests();
    }

    // The notices shown so far, once the main queue has run.
    QStringList notices() {
        QCoreApplication::processEvents();
        return notices_;
    }
    // As at the start of a new session: nothing shown yet.
    void newSession() {
        QCoreApplication::processEvents();
        StorageNotice::resetForTests();
        notices_.clear();
        StorageNotice::setPresenter([this](const StorageNotice::Texts& t) { notices_ << t.title + "\n" + t.body; });
    }
    QStringList notices_;

    // A save renames a new file into place, so it shows as a new inode.
    void writeSettings(const std::string& body) {
        writeFile(PrefsStore::path(), QByteArray::fromStdString("{" + body + "}"));
        written_ = inode();
    }
    bool wasSaved() { return inode() != written_; }

private:
    static ino_t inode() {
        struct stat st {};
        return ::stat(QFile::encodeName(PrefsStore::path()).constData(), &st) == 0 ? st.st_ino : 0;
    }
    ino_t written_ = 0;
};


}  // namespace prefstest
