// Connect folders and socket paths, computed and on real files: the hashed
// fallback socket, the private fallback folder, 0700 folders, 0600 files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "connect/ConnectPaths.h"
#include "support/TempDir.h"

namespace {

using namespace ConnectPaths;

// Uses lstat, so a symbolic link reports its own mode rather than its target's. The failure value
// 07777 has bits that the 0777 mask strips from real results, so a missing path can't pass for a
// matching mode.
mode_t modeOf(const QString& path) {
    struct stat st{};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
    return st.st_mode & 0777;
}

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    // An empty optional removes the variable, while an empty string sets it to an empty value. The
    // old value is copied because setenv may invalidate the pointer getenv returned.
    ScopedEnv(const char* name, const std::optional<QString>& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = QByteArray(old);
        if (value) setenv(name, QFile::encodeName(*value).constData(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->constData(), 1);
        else unsetenv(name_);
    }

private:
    // Kept as a pointer, not a copy, and used again in the destructor, so the name must outlive
    // the object. The callers pass string literals.
    const char* name_;
    // Empty when the variable was not set before, which the destructor must tell apart from one
    // set to an empty value.
    std::optional<QByteArray> old_;
};

// An empty override counts as unset, a leading tilde becomes the home folder, and the result is
// cleaned. The environment is passed in, so this test leaves the process's own variables alone.
TEST(ConnectPaths, ResolveDir) {
    struct Case {
        Environment env;
        QString expected;
    };
    const QString home = QDir::homePath();
    const Case cases[] = {
        {{{"QUORLINE_CONNECT_DIR", "/tmp/qc-test-dir"}}, "/tmp/qc-test-dir"},
        {{{"QUORLINE_CONNECT_DIR", ""}}, "/x/support/Connect"},
        {{}, "/x/support/Connect"},
        {{{"QUORLINE_CONNECT_DIR", "/tmp//a/./b/../c/"}}, "/tmp/a/c"},
        {{{"QUORLINE_CONNECT_DIR", "~/qc"}}, home + "/qc"},
        {{{"QUORLINE_CONNECT_DIR", "~"}}, home},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveDir(c.env, "/x/support"), c.expected);
}

TEST(ConnectPaths, SocketPathFitsOrFallsBackToAHashedName) {
    EXPECT_EQ(socketPath("/tmp/qc"), "/tmp/qc/connect.sock");
    EXPECT_EQ(socketPath("/tmp/qc/"), "/tmp/qc/connect.sock");

    // "/" + name + "/connect.sock": exactly 103 bytes still fits, 104 does not.
    const QString fits = "/" + QString(103 - 14, 'f');
    // One slash, 89 letters and the 13 bytes of "/connect.sock" make 103. This guards the
    // arithmetic the boundary checks rest on.
    ASSERT_EQ((fits + "/connect.sock").toUtf8().size(), 103);
    EXPECT_EQ(socketPath(fits), fits + "/connect.sock");
    const QString tooLong = fits + "g";

    const QString a = "/tmp/" + QString(120, 'a');
    const QString b = "/tmp/" + QString(120, 'b');
    // Multi-byte characters count in UTF-8 bytes, not characters.
    const QString umlauts = "/tmp/" + QString(50, QChar(0x00FC));
    const QRegularExpression name("^connect-[0-9a-f]{12}\\.sock$");
    // Each of these is over the limit. The umlaut folder gives 5 + 50 * 2 + 13 = 118 bytes, though
    // only 68 characters, so counting characters would wrongly let it through.
    for (const QString& folder : {tooLong, a, b, umlauts}) {
        const QString path = socketPath(folder);
        EXPECT_TRUE(path.startsWith(fallbackSocketDir() + "/")) << path.toStdString();
        EXPECT_LE(path.toUtf8().size(), maxSocketPathBytes) << path.toStdString();
        EXPECT_TRUE(name.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
        EXPECT_EQ(path, socketPath(folder + "/"));  // the same folder, the same name
    }
    EXPECT_NE(socketPath(a), socketPath(b));
    // The hash covers the UTF-8 bytes of the folder alone, without the socket name. Its first 12
    // hex digits keep the name short and the same on every call.
    EXPECT_EQ(fallbackName(a), "connect-" + QString(QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256).toHex().left(12)) + ".sock");
}

TEST(ConnectPaths, FallbackFolderIsTheRuntimeFolderElseAPerUserTemporaryOne) {
    TempDir runtime;
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
        EXPECT_EQ(fallbackSocketDir(), runtime.path() + "/quorline-connect");
    }
    TempDir tmp;
    // The trailing slash checks that joining doesn't leave a double slash in the result.
    ScopedEnv tmpdir("TMPDIR", tmp.path() + "/");
    const QString perUser = tmp.path() + "/quorline-" + QString::number(geteuid()) + "/quorline-connect";
    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(fallbackSocketDir(), perUser);
    }
    {
        // A runtime folder others may enter is not used.
        ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
        // This is the same folder that was accepted at 0700 above, so its mode alone decides the
        // outcome.
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
        EXPECT_EQ(fallbackSocketDir(), perUser);
    }
}

TEST(ConnectPaths, EnsureFallbackSocketDirMakesPrivateFoldersAndRefusesUnsafeOnes) {
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    // With the runtime folder unset, the calls below must take the per-user path under TMPDIR.
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    const QString perUser = tmp.path() + "/quorline-" + QString::number(geteuid());

    ensureFallbackSocketDir();
    EXPECT_EQ(modeOf(perUser), 0700u);
    EXPECT_EQ(modeOf(fallbackSocketDir()), 0700u);

    // A loose mode on a folder of ours is tightened.
    ASSERT_EQ(chmod(QFile::encodeName(fallbackSocketDir()).constData(), 0777), 0);
    ensureFallbackSocketDir();
    EXPECT_EQ(modeOf(fallbackSocketDir()), 0700u);

    // Someone else's link at the per-user name is never followed.
    QDir(perUser).removeRecursively();
    TempDir elsewhere;
    // 0755 differs from the 0700 the function applies, so a mode change made through the link
    // would show up in the check below.
    ASSERT_EQ(chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(elsewhere.path(), perUser));
    try {
        ensureFallbackSocketDir();
        ADD_FAILURE() << "a symbolic link was accepted";
    } catch (const ConnectPathError& e) {
        EXPECT_EQ(e.step, "open " + perUser);
        // Opening a link without following it can report either code, depending on the platform
        // and the open flags.
        EXPECT_TRUE(e.code == ELOOP || e.code == ENOTDIR) << e.code;
    }
    EXPECT_EQ(modeOf(elsewhere.path()), 0755u);
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + "/quorline-connect"));

    // A plain file in its place is refused too.
    QFile::remove(perUser);
    // Removing the link left its target alone and freed the name for a plain file.
    QFile file(perUser);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(ensureFallbackSocketDir(), ConnectPathError);
}

TEST(ConnectPaths, EnsureFallbackSocketDirRefusesAFolderOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    const QString perUser = tmp.path() + "/quorline-" + QString::number(geteuid());
    ASSERT_TRUE(QDir().mkdir(perUser));
    // The test runs as root here, so permission bits would not stop it from entering the folder.
    // Only a comparison of the owner can refuse it.
    ASSERT_EQ(chown(QFile::encodeName(perUser).constData(), 65534, 65534), 0);
    try {
        ensureFallbackSocketDir();
        ADD_FAILURE() << "a folder of another user was accepted";
    } catch (const ConnectPathError& e) {
        EXPECT_EQ(e.step, "owner " + perUser);
    }
    // The owner has to be checked before the inner folder is created.
    EXPECT_FALSE(QFileInfo::exists(perUser + "/quorline-connect"));
}

TEST(ConnectPaths, GroupFolder) {
    const QString group = "Q4XW8T2KZL.com.quorline.app";
    EXPECT_EQ(resolveGroupDir({}, group, "/Users/someone", false),
              "/Users/someone/Library/Group Containers/Q4XW8T2KZL.com.quorline.app/Connect");
    EXPECT_EQ(resolveGroupDir({}, std::nullopt, "/h", false), std::nullopt);
    EXPECT_EQ(resolveGroupDir({}, QString(), "/h", false), std::nullopt);
    EXPECT_EQ(resolveGroupDir({}, "a/b", "/h", false), std::nullopt);
    // With the last argument false the override wins and is cleaned, and an empty one turns the
    // group folder off even when a group is given. That differs from resolveDir, where empty means
    // unset. With true the override is ignored.
    const Environment set{{"QUORLINE_CONNECT_GROUP_DIR", "/tmp/g/../grp"}};
    const Environment empty{{"QUORLINE_CONNECT_GROUP_DIR", ""}};
    EXPECT_EQ(resolveGroupDir(set, group, "/h", false), "/tmp/grp");
    EXPECT_EQ(resolveGroupDir(empty, group, "/h", false), std::nullopt);
    EXPECT_EQ(resolveGroupDir(set, group, "/h", true), defaultGroupDir(group, "/h"));
    EXPECT_EQ(resolveGroupDir(empty, std::nullopt, "/h", true), std::nullopt);
    EXPECT_EQ(appGroup(), std::nullopt);

    EXPECT_EQ(groupSocketPath("/g/Connect"), "/g/Connect/c.sock");
    // Only the container root's socket fits: "/<90 x r>/Connect/c.sock" is 105 bytes.
    const QString root = "/" + QString(90, 'r');
    // The root's socket takes 1 + 90 + 7 = 98 bytes.
    EXPECT_EQ(groupSocketPath(root + "/Connect"), root + "/c.sock");
    // Even the root's socket is too long here, at 1 + 110 + 7 = 118 bytes. The result is then
    // empty, with no hashed name as in socketPath.
    EXPECT_EQ(groupSocketPath("/" + QString(110, 'r') + "/Connect"), std::nullopt);
}

TEST(ConnectPaths, EnsureDirectoryMakesEveryCreatedLevel0700) {
    TempDir dir;
    const QString nested = dir.file("a/b/c");
    ensureDirectory(nested);
    // The parents are checked as well as the last folder, since each level created on the way must
    // be private.
    for (const QString& level : {dir.file("a"), dir.file("a/b"), nested}) EXPECT_EQ(modeOf(level), 0700u) << level.toStdString();

    ASSERT_EQ(chmod(QFile::encodeName(nested).constData(), 0755), 0);
    ensureDirectory(nested);
    EXPECT_EQ(modeOf(nested), 0700u);

    QFile file(dir.file("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    try {
        ensureDirectory(dir.file("plain/sub"));
        ADD_FAILURE() << "made a folder under a file";
    } catch (const ConnectPathError& e) {
        EXPECT_EQ(e.step, "mkdir " + dir.file("plain/sub"));
        EXPECT_EQ(e.code, ENOTDIR);
    }
    // Something already existing at the path is not enough: it must be a folder.
    EXPECT_THROW(ensureDirectory(dir.file("plain")), ConnectPathError);
}

TEST(ConnectPaths, WriteAtomicallyReplacesTheFileWithMode0600) {
    TempDir dir;
    const QString target = dir.file("connect.json");
    const mode_t oldMask = umask(0);  // a permissive umask must not widen the mode
    writeAtomically("first", target);
    // Creating a file as 0600 under this mask would give 0400, so the expected mode can't come
    // from the create call alone.
    umask(0277);  // nor may a narrow one make it unreadable for us
    writeAtomically("second", target);
    // The mask belongs to the whole process, so it is put back before any assertion can end the
    // test early.
    umask(oldMask);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    EXPECT_EQ(modeOf(target), 0600u);
    // Hidden entries are listed because the temporary name starts with a dot and a leftover would
    // otherwise go unseen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"connect.json"});

    // A stale temporary file of ours from an earlier crash is replaced.
    QFile stale(dir.file(".connect.json." + QString::number(getpid()) + ".tmp"));
    // The name holds this process's id, so the next write picks the same one and meets the
    // existing file.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    writeAtomically("third", target);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"connect.json"});
}

TEST(ConnectPaths, WriteAtomicallyFailuresNameTheStepAndLeaveNoTemporary) {
    TempDir dir;
    // Renaming a file over a non-empty folder fails.
    ASSERT_TRUE(QDir().mkpath(dir.file("state.json/inside")));
    // The rename comes after the temporary file is written, so this failure also exercises its
    // removal.
    try {
        writeAtomically("x", dir.file("state.json"));
        ADD_FAILURE() << "renamed over a folder";
    } catch (const ConnectPathError& e) {
        EXPECT_EQ(e.step, "rename state.json");
        // The system's error code for this rename varies by platform, so the expected text is
        // built from the code that was caught.
        EXPECT_EQ(e.description(), "rename state.json failed: " + QString::fromLocal8Bit(strerror(e.code)));
    }
    // Only files are listed, so the state.json folder doesn't appear and an empty list means no
    // temporary was left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});

    try {
        writeAtomically("x", dir.file("missing/state.json"));
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const ConnectPathError& e) {
        // Here the temporary file can't even be created, which is reported as the write step and
        // under the target's name.
        EXPECT_EQ(e.description(), "write state.json failed: No such file or directory");
    }
}

}  // namespace
