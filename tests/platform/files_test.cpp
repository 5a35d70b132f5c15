/*
 * Exercises the storage layer on real files in temporary folders: atomic writes, a JSON settings
 * store, the choice of the runtime folder, and reads limited by file type and size. The settings
 * tests write through one object and read back through another or from the raw bytes, so they
 * judge what reached the disk rather than what was in memory. Damaged or unsuitable files are
 * planted on purpose; the expected outcome is that reading neither hangs nor loses them, since
 * they are kept under the same name with ".bad" added. Success is reported as an empty string, and
 * a failure as a text giving the reason.
 */
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/AtomicFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/Folders.h"
#include "platform/files/UserDefaults.h"
#include "support/TempDir.h"

TEST(AtomicFile, WritesWholeFilesWithTheModeAndLeavesNoTemporaryBehind) {
    TempDir dir;
    const QString path = dir.file("state.json");
    ASSERT_EQ(AtomicFile::write(path, "first", 0600), QString());
    // Writing over an existing file must replace it whole and keep the requested mode.
    ASSERT_EQ(AtomicFile::write(path, "second", 0600), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    struct stat st {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Hidden files are counted too, because a leftover temporary could have a name starting with a
    // dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, ReportsAFolderThatDoesNotExist) {
    QString reason = AtomicFile::write("/nonexistent-quorline/dir/file", "x");
    EXPECT_FALSE(reason.isEmpty());
}

TEST(UserDefaults, ASuiteSurvivesAReloadAndIsWrittenAtomically) {
    TempDir dir;
    // A full path serves as the suite's name here, which keeps the file in the temporary folder;
    // ".json" is added to it.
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
    // A separate object built from the file, so these values must have been saved.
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
    // The object still holds the values read before the damage; reloading must drop them, not keep
    // them.
    fresh.reload();
    EXPECT_FALSE(fresh.contains("reviewAsk.successes"));
    // Takes the suite's name without ".json", unlike the constructor above, which takes the file's
    // path.
    UserDefaults::removeSuite(name);
    EXPECT_FALSE(QFileInfo::exists(name + ".json"));
}

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike to the caller.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Yields 2 * depth bytes of valid JSON; nested(2) is "[[]]".
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

}  // namespace

TEST(UserDefaults, AFileThatCannotBeReadWholeKeepsWhatCanAndIsKeptAside) {
    // The kept list names the members that must survive; the other keys checked below must be
    // absent.
    struct Case {
        const char* name;
        QByteArray text;
        QStringList kept;
    };
    // In the second row "n": 1 ends with the text, so more digits could have followed and the
    // member is dropped. The brackets inside the "history" string are plain characters and do not
    // count as nesting. A member that is too deep is left out by itself, and "c" after it is still
    // read.
    const Case cases[] = {
        {"cut short in a string", R"({"a": 1, "history": "[{\"id\": 1}]", "b": "cut sho)", {"a", "history"}},
        {"cut short in a number", R"({"a": 1, "n": 1)", {"a"}},
        {"a member nested too deep", "{\"a\": 1, \"deep\": {\"x\": " + nested(600) + "}, \"c\": 2}", {"a", "c"}},
        {"nested 100,000 deep", "{\"deep\": " + nested(100000) + "}", {}},
        {"not an object", "[1, 2, 3]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.file("defaults.json");
        writeBytes(path, c.text);
        UserDefaults defaults(path);
        // Checks dropped keys as well as kept ones, so a half-read value that slipped through
        // would fail too.
        for (const char* key : {"a", "history", "b", "n", "deep", "c"})
            EXPECT_EQ(defaults.contains(key), c.kept.contains(key)) << key;
        // The copy must equal the original byte for byte, including the part that could not be
        // read.
        EXPECT_EQ(fileBytes(path + ".bad"), c.text);
        // The next write keeps what was read; the kept copy stays as it was.
        defaults.set("added", true);
        EXPECT_EQ(defaults.lastError(), QString());
        // Reads the file anew, which shows that the salvaged members were written back along with
        // the new one.
        UserDefaults again(path);
        EXPECT_TRUE(again.boolean("added"));
        for (const QString& key : c.kept) EXPECT_TRUE(again.contains(key)) << key.toStdString();
        EXPECT_EQ(fileBytes(path + ".bad"), c.text);
    }
}

TEST(UserDefaults, WritesCompactlySoNestedValuesKeepTheirSize) {
    TempDir dir;
    const QString path = dir.file("defaults.json");
    const QByteArray original = "{\"other\": " + nested(400) + "}";
    writeBytes(path, original);
    UserDefaults defaults(path);
    defaults.set("count", 3);
    const QByteArray written = fileBytes(path);
    // The original has 811 bytes and the compact result with "count" about 820, well within the
    // margin of 64. Indenting 400 levels by a single space each would add some 160,000 bytes.
    EXPECT_LT(written.size(), original.size() + 64);
    EXPECT_EQ(nlohmann::json::parse(written.toStdString())["other"], nlohmann::json::parse(nested(400).toStdString()));
    EXPECT_FALSE(QFileInfo::exists(path + ".bad"));
}

TEST(UserDefaults, NeitherReadsNorWritesBeyondTheSizeLimitOrFromAFifo) {
    TempDir dir;
    const QString path = dir.file("defaults.json");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(UserDefaults::maxFileBytes + 1));  // sparse: no time spent writing
    }
    UserDefaults large(path);
    EXPECT_FALSE(large.contains("anything"));
    // The oversized file is kept aside at its full length, although nothing was read from it.
    EXPECT_EQ(QFileInfo(path + ".bad").size(), UserDefaults::maxFileBytes + 1);

    large.set("small", 1);
    // The text alone is as long as the limit, so the key and the quotes push the file over it.
    large.set("huge", std::string(static_cast<size_t>(UserDefaults::maxFileBytes), 'x'));
    EXPECT_FALSE(large.lastError().isEmpty());
    // The refused value must also leave memory; if it stayed, the write of "later" would be too
    // large as well.
    EXPECT_FALSE(large.contains("huge"));
    large.set("later", 2);
    EXPECT_EQ(fileBytes(path), R"({"later":2,"small":1})");

    // A FIFO where the file belongs is not opened: opening it would wait for a writer.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    UserDefaults fifo(path);
    EXPECT_FALSE(fifo.contains("small"));
}

// Both names are refused with a null pointer, so callers have to check the result.
TEST(UserDefaults, RefusesNamesThatWouldLeaveTheDefaultsFolder) {
    EXPECT_EQ(UserDefaults::suite("../escape"), nullptr);
    EXPECT_EQ(UserDefaults::suite(""), nullptr);
}

TEST(Folders, RuntimeFolderMustBeAPrivateRealFolder) {
    TempDir dir;
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    // Others may read the folder with this mode, so it is refused and the result is an empty
    // string. With 0700 the same folder is accepted.
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    EXPECT_EQ(Folders::runtime(), QString());
    chmod(dir.path().toLocal8Bit().constData(), 0700);
    EXPECT_EQ(Folders::runtime(), dir.path());
    // The link points to the folder just accepted, so the refusal below is due to the link itself.
    // It lies beside the temporary folder, not inside, and is removed separately.
    const QString link = dir.path() + "-link";
    QFile::link(dir.path(), link);
    qputenv("XDG_RUNTIME_DIR", link.toLocal8Bit());
    EXPECT_EQ(Folders::runtime(), QString());
    QFile::remove(link);
    if (old.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", old);
}

// A file of ours read whole: a regular file under the cap is read; anything
// else is refused without waiting on it and moved aside, the name free for
// the next write.
TEST(OwnFileRead, OnlyARegularFileUnderTheCapIsReadAndAnythingElseIsMovedAside) {
    TempDir dir;
    const QString path = dir.file("state.json");
    EXPECT_EQ(BoundedRead::ownFile(path, 100).state, BoundedRead::Whole::State::missing);
    // A file where its folder would be: there is no file, as when missing.
    {
        // The inner scope closes the file before its name is used as a folder.
        QFile blocker(dir.file("blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(BoundedRead::ownFile(dir.file("blocker/state.json"), 100).state, BoundedRead::Whole::State::missing);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    const BoundedRead::Whole good = BoundedRead::ownFile(path, 100);
    EXPECT_TRUE(good.read());
    EXPECT_EQ(good.bytes, QByteArray("{}"));
    // The cases below create something under this same name, and mkfifo, symlink and mkdir fail if
    // it is taken.
    ASSERT_TRUE(QFile::remove(path));

    const QByteArray name = QFile::encodeName(path);
    const QString elsewhere = dir.file("elsewhere.json");
    // Each plant function puts one kind of object at path and tells whether that worked, so a
    // failed setup is not mistaken for a refusal.
    struct Case {
        const char* what;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(name.constData(), 0600) == 0; }},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", name.constData()) == 0; }},
        {"a link to a file elsewhere",
         [&] {
             QFile f(elsewhere);
             return f.open(QIODevice::WriteOnly) && f.write("{}") == 2 &&
                    ::symlink(QFile::encodeName(elsewhere).constData(), name.constData()) == 0;
         }},
        {"a folder", [&] { return ::mkdir(name.constData(), 0700) == 0; }},
        {"a sparse file past the cap",
         [&] {
             // Extending an empty file to 1 << 30 bytes gives it a length of 1 GiB without writing
             // data, far past the cap of 100.
             const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0600);
             const bool made = fd >= 0 && ::ftruncate(fd, 1 << 30) == 0;
             if (fd >= 0) ::close(fd);
             return made;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left its object under this name. It may be a folder or something else,
        // and the two calls cover both.
        QDir(path + ".bad").removeRecursively();
        QFile::remove(path + ".bad");
        ASSERT_TRUE(c.plant());
        const BoundedRead::Whole refused = BoundedRead::ownFile(path, 100);
        EXPECT_TRUE(refused.refused());
        EXPECT_TRUE(refused.bytes.isEmpty());
        EXPECT_EQ(refused.movedTo, path + ".bad");
        // exists() follows links and would report a dangling one as absent, so the link itself is
        // checked as well.
        EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
        EXPECT_TRUE(refused.told(path).contains(refused.reason)) << refused.told(path).toStdString();
    }
    // What a link named is left as it was.
    QFile kept(elsewhere);
    // The refusal moved the link, not its target, so the file it pointed to still holds its two
    // bytes.
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{}"));
}
