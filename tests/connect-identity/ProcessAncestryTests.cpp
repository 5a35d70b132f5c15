#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ChildSupport.h"
#include "connect/Frontmost.h"
#include "connect/ProcessAncestry.h"
#include "support/TempDir.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray infoPlist(const QByteArray& bundleId) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + bundleId + "</string></dict></plist>\n";
}

}  // namespace

TEST(ProcessAncestry, ChainOfThisProcessClimbsToButNotIncludingTheFirstProcess) {
    const QList<pid_t> chain = ProcessAncestry::chain(::getpid());
    ASSERT_GE(chain.size(), 2);
    EXPECT_EQ(chain[0], ::getpid());
    EXPECT_EQ(chain[1], ::getppid());
    EXPECT_FALSE(chain.contains(1));
    EXPECT_FALSE(chain.contains(0));
    EXPECT_EQ(QSet<pid_t>(chain.begin(), chain.end()).size(), chain.size());
    EXPECT_EQ(ProcessAncestry::chain(::getpid(), 0), QList<pid_t>{::getpid()});
    EXPECT_EQ(ProcessAncestry::chain(::getpid(), 1).size(), 2);
    EXPECT_TRUE(ProcessAncestry::chain(0).isEmpty());
    EXPECT_TRUE(ProcessAncestry::chain(-5).isEmpty());
    EXPECT_FALSE(ProcessAncestry::parentPid(-5).has_value());
}

TEST(ProcessAncestry, ASleepChildResolvesByAncestryAndByContainment) {
    SleepingChild child;
    ASSERT_GT(child.pid(), 0);
    const QList<pid_t> chain = ProcessAncestry::chain(child.pid());
    ASSERT_GE(chain.size(), 2);
    EXPECT_EQ(chain[0], child.pid());
    EXPECT_EQ(chain[1], ::getpid());

    // The kernel reports the resolved path: /bin is a link to usr/bin here.
    const auto exe = ProcessAncestry::executablePath(child.pid());
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(*exe, ProcessAncestry::canonical("/bin/sleep"));

    EXPECT_TRUE(ProcessAncestry::resolves(child.pid(), ::getpid(), std::nullopt));
    EXPECT_FALSE(ProcessAncestry::resolves(::getpid(), child.pid(), std::nullopt));
    EXPECT_TRUE(ProcessAncestry::resolves(child.pid(), std::nullopt, QStringLiteral("/bin")));
    EXPECT_TRUE(ProcessAncestry::resolves(child.pid(), std::nullopt, QStringLiteral("/bin/")));
    EXPECT_FALSE(ProcessAncestry::resolves(child.pid(), std::nullopt, QStringLiteral("/bi")));
    EXPECT_FALSE(ProcessAncestry::resolves(child.pid(), std::nullopt, QStringLiteral("/")));
    // pid 1 is everyone's ancestor and never counts, as an app or as a peer.
    EXPECT_FALSE(ProcessAncestry::resolves(child.pid(), 1, std::nullopt));
    EXPECT_FALSE(ProcessAncestry::resolves(1, 1, std::nullopt));
    EXPECT_FALSE(ProcessAncestry::resolves(0, ::getpid(), QStringLiteral("/usr")));
}

TEST(ProcessAncestry, CanonicalPathsAreStandardAndResolved) {
    TempDir dir;
    const QString real = ProcessAncestry::canonical(dir.path());
    QDir().mkpath(dir.file("a/b"));
    ASSERT_TRUE(QFile::link(dir.file("a"), dir.file("link")));
    EXPECT_EQ(ProcessAncestry::canonical(dir.file("link/./b/../b")), real + "/a/b");
    // A missing tail is kept as written below the resolved part.
    EXPECT_EQ(ProcessAncestry::canonical(dir.file("link/missing/../x")), real + "/a/x");
    EXPECT_EQ(ProcessAncestry::canonical("/"), "/");
}

TEST(ProcessAncestry, EnclosingBundleIsTheNearestAppFolder) {
    const struct {
        const char* path;
        std::optional<QString> bundle;
    } cases[] = {
        {"/Applications/Foo.app/Contents/Frameworks/Foo Helper.app/Contents/MacOS/Foo Helper",
         QStringLiteral("/Applications/Foo.app/Contents/Frameworks/Foo Helper.app")},
        {"/Applications/Notes.app", QStringLiteral("/Applications/Notes.app")},
        {"/Applications/Notes.app/", QStringLiteral("/Applications/Notes.app")},
        {"/Applications/Notes.APP/Contents/MacOS/notes", std::nullopt},
        {"/Applications/Notes.app2/Contents/MacOS/notes", std::nullopt},
        {"/usr/bin/tool", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessAncestry::enclosingAppBundle(QString::fromUtf8(c.path)), c.bundle) << c.path;
}

TEST(ProcessAncestry, AChildInsideABundleResolvesToItAndFillsASyntheticFrontmost) {
    TempDir dir;
    const QString bundle = ProcessAncestry::canonical(dir.file("Tool.app"));
    const QString exe = bundle + "/Contents/MacOS/tool";
    QDir().mkpath(bundle + "/Contents/MacOS");
    ASSERT_TRUE(QFile::copy("/bin/sleep", exe));
    ASSERT_TRUE(QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner));
    writeFile(bundle + "/Contents/Info.plist", infoPlist("org.example.tool"));
    QDir().mkpath(dir.file("Tool.app2"));

    SleepingChild child(exe.toUtf8());
    ASSERT_EQ(ProcessAncestry::executablePath(child.pid()), exe);
    EXPECT_TRUE(ProcessAncestry::resolves(child.pid(), std::nullopt, bundle));
    EXPECT_FALSE(ProcessAncestry::resolves(child.pid(), std::nullopt, dir.file("Tool.app2")));
    EXPECT_FALSE(ProcessAncestry::resolves(::getpid(), std::nullopt, bundle));

    const Frontmost f = Frontmost::syntheticPid(child.pid());
    EXPECT_EQ(f, Frontmost(child.pid(), QStringLiteral("org.example.tool"), bundle, false));

    const Frontmost self = Frontmost::syntheticPid(::getpid());
    EXPECT_TRUE(self.isSelf);
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_FALSE(self.bundleURL.has_value());
}
