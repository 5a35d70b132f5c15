#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/AtomicFile.h"
#include "platform/files/Folders.h"
#include "platform/files/UserDefaults.h"
#include "support/TempDir.h"

TEST(AtomicFile, WritesWholeFilesWithTheModeAndLeavesNoTemporaryBehind) {
    TempDir dir;
    const QString path = dir.file("state.json");
    ASSERT_EQ(AtomicFile::write(path, "first", 0600), QString());
    ASSERT_EQ(AtomicFile::write(path, "second", 0600), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    struct stat st{};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, ReportsAFolderThatDoesNotExist) {
    QString reason = AtomicFile::write("/nonexistent-quorline/dir/file", "x");
    EXPECT_FALSE(reason.isEmpty());
}

TEST(UserDefaults, ASuiteSurvivesAReloadAndIsWrittenAtomically) {
    TempDir dir;
    const QString name = dir.file("defaults");
    {
        auto suite = UserDefaults::suite(name);
        ASSERT_TRUE(suite);
        suite->set("reviewAsk.successes", 3);
        suite->set("menuBarHiddenNoticeVersion", "1.2");
        suite->set("flag", true);
        suite->remove("flag");
        EXPECT_EQ(suite->filePath(), name + ".json");
    }
    UserDefaults fresh(name + ".json");
    EXPECT_EQ(fresh.integer("reviewAsk.successes"), 3);
    EXPECT_EQ(fresh.string("menuBarHiddenNoticeVersion"), "1.2");
    EXPECT_FALSE(fresh.contains("flag"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});

    // A damaged file reads as empty instead of failing.
    QFile f(name + ".json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    fresh.reload();
    EXPECT_FALSE(fresh.contains("reviewAsk.successes"));
    UserDefaults::removeSuite(name);
    EXPECT_FALSE(QFileInfo::exists(name + ".json"));
}

TEST(UserDefaults, RefusesNamesThatWouldLeaveTheDefaultsFolder) {
    EXPECT_EQ(UserDefaults::suite("../escape"), nullptr);
    EXPECT_EQ(UserDefaults::suite(""), nullptr);
}

TEST(Folders, RuntimeFolderMustBeAPrivateRealFolder) {
    TempDir dir;
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    EXPECT_EQ(Folders::runtime(), QString());
    chmod(dir.path().toLocal8Bit().constData(), 0700);
    EXPECT_EQ(Folders::runtime(), dir.path());
    const QString link = dir.path() + "-link";
    QFile::link(dir.path(), link);
    qputenv("XDG_RUNTIME_DIR", link.toLocal8Bit());
    EXPECT_EQ(Folders::runtime(), QString());
    QFile::remove(link);
    if (old.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", old);
}
