// The privileged install helper run as root, as pkexec runs it, in a jail
// where nothing is installed: it hands apt only a package that the build's
// own key signed, that is this program's, for this machine and newer than the
// installed one, and only a regular file of the user who asked; it stages it
// 0600 in a 0700 folder, runs apt with an environment of its own, and a run
// killed mid-copy leaves a folder the next run sweeps away.
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BuildVariant.h"
#include "PackageCheck.h"
#include "ServiceSettings.h"
#include "platform/files/Bundle.h"
#include "support/TempDir.h"
#include "update/HelperJail.h"
#include "update/UpdateFixtures.h"

namespace {

// Both the uid put in PKEXEC_UID and the default owner of what file() makes, so the ownership
// check passes unless a case picks another owner.
constexpr uid_t kUser = 4242;

QString arch() { return QString::fromLatin1(PackageCheck::debianArchitecture()); }
// Differs from arch() on every machine: amd64 gives arm64, and whatever else gives amd64.
QString otherArch() { return arch() == "amd64" ? QStringLiteral("arm64") : QStringLiteral("amd64"); }

// Gives each test a new folder and a new jail. `jail` is declared after `dir` and so is destroyed
// first, while the folder with its records still exists.
class InstallHelper : public ::testing::Test {
public:
    TempDir dir{QStringLiteral("quorline-install-helper-")};
    std::unique_ptr<HelperJail> jail;

    void SetUp() override {
        jail = std::make_unique<HelperJail>(dir.path());
        // A fatal failure here keeps the test body from running, so no helper is started without a
        // standing jail.
        ASSERT_TRUE(jail->problem().isEmpty()) << jail->problem().toStdString();
    }

    // A file of the user who asks, holding `bytes`.
    QString file(const QString& name, const QByteArray& bytes, uid_t owner = kUser) {
        const QString path = dir.file(name);
        QFile f(path);
        // Only EXPECT can be used here, as a fatal ASSERT needs a function that returns void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The test runs as root, so a new file would be root's until it is handed over.
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
        return path;
    }
    // The helper's four arguments in order: path, size in decimal, SHA-256 in hex, signature in
    // base64. Size and digest come from `package`, not from the file at `path`, which lets a case
    // describe one thing and point at another. The cases rely on this order when they index
    // goodArgs.
    static QStringList arguments(const QString& path, const QByteArray& package, const QByteArray& signature) {
        return {path, QString::number(package.size()),
                QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()),
                QString::fromLatin1(signature.toBase64())};
    }
    HelperJail::Run run(const QStringList& args, QMap<QString, QString> env = {}) {
        // Inserted last, so it replaces a PKEXEC_UID that a caller may have put in `env`.
        env.insert(QStringLiteral("PKEXEC_UID"), QString::number(kUser));
        return jail->run(testKeyHelper(), args, env);
    }
};

// Refusals come first, each differing from the good arguments in one respect, so that the expected
// status and message can be traced to that check. The accepted package follows, with the record of
// what apt received.
TEST_F(InstallHelper, OnlyTheBuildsOwnNewerSignedPackageOfARegularFileOfTheUserReachesApt) {
    const TestKey& release = TestKey::release();
    TestKey other;
    const QByteArray good = makePackage(dir.path(), "quorline", "0.2.0", arch());
    const QByteArray otherName = makePackage(dir.path(), "quorline-extras", "0.2.0", arch());
    const QByteArray older = makePackage(dir.path(), "quorline", "0.0.9", arch());
    const QByteArray same = makePackage(dir.path(), "quorline", QUORLINE_VERSION, arch());
    const QByteArray foreign = makePackage(dir.path(), "quorline", "0.2.0", otherArch());
    // makePackage returns an empty array when dpkg-deb fails; without this check an empty package
    // would be refused for a reason the case does not mean.
    ASSERT_FALSE(good.isEmpty() || otherName.isEmpty() || older.isEmpty() || same.isEmpty() || foreign.isEmpty());
    const QString goodPath = file("good.deb", good);
    // Signed with the right key, so that these packages get past the signature and are refused for
    // their name, version or architecture.
    const auto signedArgs = [&](const QString& name, const QByteArray& package) {
        return arguments(file(name, package), package, release.sign(package));
    };

    const QString device = dir.file("device.deb"), fifo = dir.file("fifo.deb"), folder = dir.file("folder.deb"),
                  link = dir.file("link.deb"), big = dir.file("big.deb");
    ASSERT_EQ(::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, ::makedev(1, 5)), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(goodPath).constData(), QFile::encodeName(link).constData()), 0);
    // Given to the user as well, so that the refusal is about the kind of file (66) and not about
    // its owner (77).
    for (const QString& p : {device, fifo, folder})
        ASSERT_EQ(::chown(QFile::encodeName(p).constData(), kUser, kUser), 0);
    // lchown changes the link itself; chown would follow it to good.deb and leave the link with
    // root.
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kUser, kUser), 0);
    // Sparse: one byte past the cap takes no room.
    const qint64 tooBig = PackageCheck::maxPackageBytes + 1;
    // Made empty first to get its owner, then extended to the size by truncate.
    file("big.deb", {});
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), tooBig), 0);

    const QStringList goodArgs = arguments(goodPath, good, release.sign(good));
    // Swaps only the path and keeps the good package's size, digest and signature.
    const auto at = [&](const QString& path) { return QStringList{path} + goodArgs.mid(1); };
    // The statuses follow what was refused: 64 the arguments themselves, 65 the package's
    // signature or control data, 66 the file at the path, 77 its owner. The big file appears
    // twice: with the good package's size it fails as a mismatch (66), while with its own size,
    // one over the cap, the argument is refused (64).
    struct Case {
        const char* name;
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {"signed by another key", arguments(goodPath, good, other.sign(good)), 65, "not signed by this build's update key"},
        {"another package", signedArgs("other-name.deb", otherName), 65, "is quorline-extras, not quorline"},
        {"an older version", signedArgs("older.deb", older), 65, "0.0.9 is not newer than the installed"},
        {"the installed version", signedArgs("same.deb", same), 65, "is not newer than the installed"},
        {"another architecture", signedArgs("foreign.deb", foreign), 65, "built for"},
        {"a device", at(device), 66, "not a regular file"},
        {"a FIFO", at(fifo), 66, "not a regular file"},
        {"a folder", at(folder), 66, "not a regular file"},
        {"a link", at(link), 66, "not a regular file"},
        {"another user's file", at(file("theirs.deb", good, kUser + 1)), 77, "does not belong to the user"},
        {"a file over the cap", at(big), 66, "not the size the package was checked at"},
        {"a size over the cap", {big, QString::number(tooBig), goodArgs[2], goodArgs[3]}, 64, "larger than this version"},
        {"another size", {goodPath, QString::number(good.size() - 1), goodArgs[2], goodArgs[3]}, 66,
         "not the size the package was checked at"},
        {"a key given with it", goodArgs + QStringList{other.publicKey().toBase64()}, 64, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the record, so that an empty one below speaks for this case alone.
        jail->forgetApt();
        const HelperJail::Run r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(c.says))) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains("nothing was installed")) << r.errors.toStdString();
        // No size of a file that is not the package is ever named.
        EXPECT_FALSE(r.errors.contains(QString::number(tooBig - 1)) || r.errors.contains(QString::number(good.size())))
            << r.errors.toStdString();
        EXPECT_TRUE(jail->aptRecord().isEmpty()) << jail->aptRecord().join(" | ").toStdString();
        // A refused run must also leave no staging folder behind.
        EXPECT_TRUE(jail->staging().isEmpty()) << jail->staging().join(", ").toStdString();
    }

    // The build's own package goes to apt, whatever the caller's environment
    // says apt should read or where it should install.
    jail->forgetApt();
    // These three variables would steer apt or dpkg, or the search for programs, if the helper
    // passed them on. The checks on the record below show that they do not arrive.
    const HelperJail::Run r = run(goodArgs, {{"APT_CONFIG", dir.file("evil.conf")},
                                             {"DPKG_ROOT", dir.file("evil-root")},
                                             {"PATH", dir.path() + ":/usr/bin:/bin"}});
    ASSERT_EQ(r.status, 0) << r.errors.toStdString();
    const QStringList record = jail->aptRecord();
    QStringList args, env;
    // A record line such as "env=PATH=/usr/bin" loses its first four characters and is cut at the
    // next "=", leaving "PATH"; an "arg=" line keeps all that follows the prefix.
    for (const QString& line : record) {
        if (line.startsWith("arg=")) args << line.mid(4);
        if (line.startsWith("env=")) env << line.mid(4).section('=', 0, 0);
    }
    // Fatal, because args[2] is read below.
    ASSERT_EQ(args.size(), 3) << record.join(" | ").toStdString();
    EXPECT_EQ(args.mid(0, 2), (QStringList{"install", "-y"}));
    EXPECT_TRUE(args[2].startsWith("/var/tmp/quorline-update-") && args[2].endsWith("/quorline-update.deb"))
        << args[2].toStdString();
    // Ties the bytes apt could read to the signed package, not just to the file's name.
    EXPECT_EQ(jail->aptValue("sha256"), QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex());
    // Owner, then octal mode. The source belongs to kUser, so owner 0 shows that apt gets root's
    // own copy, which the user can no longer change.
    EXPECT_EQ(jail->aptValue("file"), "0 600");
    EXPECT_EQ(jail->aptValue("folder"), "0 700");
    EXPECT_EQ(jail->aptValue("pwd"), "/");
    // Lines read env=NAME=value, so the key includes the prefix. The value is the helper's own and
    // lacks the test's folder, which led the PATH passed in.
    EXPECT_EQ(jail->aptValue("env=PATH"), "/usr/sbin:/usr/bin:/sbin:/bin");
    // Nothing the helper opened stays open in apt.
    EXPECT_EQ(record.filter(QRegularExpression("^fd=")), QStringList()) << record.join(" | ").toStdString();
    // run() always sets PKEXEC_UID, so its absence shows that even a variable the helper itself
    // needs stops there.
    EXPECT_FALSE(env.contains("APT_CONFIG") || env.contains("DPKG_ROOT") || env.contains("PKEXEC_UID"))
        << env.join(" ").toStdString();
    EXPECT_TRUE(jail->staging().isEmpty()) << jail->staging().join(", ").toStdString();
}

// A build made without an update key installs nothing at all.
TEST_F(InstallHelper, TheBuildsOwnHelperWithoutAKeyRefusesEveryPackage) {
    const QByteArray good = makePackage(dir.path(), "quorline", "0.2.0", arch());
    const QStringList args = arguments(file("good.deb", good), good, TestKey::release().sign(good));
    // Runs the helper that ships with this build instead of testKeyHelper(), so the fixture's
    // run() does not fit and PKEXEC_UID is set by hand.
    const HelperJail::Run r =
        jail->run(Bundle::helperPath(QStringLiteral("quorline-update-install")), args, {{"PKEXEC_UID", QString::number(kUser)}});
    // Both kinds of build are covered. One that carries a key refuses the package as signed by
    // another key, with the same 65 as in the cases above, since the tests' release key made the
    // signature.
    if (QByteArray(QUORLINE_UPDATE_PUBLIC_KEY).isEmpty()) {
        EXPECT_EQ(r.status, 78) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains("carries no update key")) << r.errors.toStdString();
    } else {
        EXPECT_EQ(r.status, 65) << r.errors.toStdString();
    }
    EXPECT_TRUE(jail->aptRecord().isEmpty());
}

// Runs the helper in the jail under ptrace and kills it as it writes the
// second block of its copy. True when it was killed there.
bool killMidCopy(const HelperJail& jail, const QStringList& arguments) {
    // All strings are built before the fork, leaving the child only system calls up to the exec.
    // argv and envp point into `args` and `user`, which must therefore live until then.
    const QByteArray program = QFile::encodeName(testKeyHelper());
    std::vector<QByteArray> args{program};
    for (const QString& a : arguments) args.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    QByteArray user = "PKEXEC_UID=" + QByteArray::number(kUser);
    char* envp[] = {user.data(), nullptr};
    const QByteArray ns = QStringLiteral("/proc/%1/ns/mnt").arg(jail.pid()).toLatin1();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(ns.constData(), O_RDONLY);
        // Only the child enters the jail's mount namespace. It then stops itself so that the
        // parent can set the trace options before the exec. If a step fails it exits instead,
        // which the parent's first waitpid tells from a stop.
        if (fd < 0 || ::setns(fd, CLONE_NEWNS) != 0 || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(120);
        ::raise(SIGSTOP);
        ::execve(program.constData(), argv.data(), envp);
        ::_exit(121);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    // `writes` counts the write calls to descriptors above 2, so messages on the standard streams
    // do not count. `signal` is what the next resume delivers; zero at first, which drops the
    // child's own SIGSTOP.
    int writes = 0, signal = 0;
    for (;;) {
        // Runs to the next entry to or exit from a system call, so each call normally stops twice.
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) return false;
        signal = 0;
        // A helper that ends before its second write gives false here, and the caller's assertion
        // fails.
        if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 on system call stops: SIGTRAP is 5, so they show as
        // 133 and cannot be taken for a real trap.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // The exec's own trap is the tracer's; any other signal goes on.
            if (WSTOPSIG(status) != SIGTRAP) signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return false;
        // Counts entries only, or one write would count as two. Breaking at the second entry
        // leaves the first block written and the second not yet, which assumes that the copy uses
        // write and that no other file is written earlier. The increment stands last so that only
        // matching stops reach it.
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_write && info.entry.args[0] > 2 && ++writes == 2)
            break;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Confirms that the kill ended it, not an exit of its own.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST_F(InstallHelper, ACopyKilledHalfwayIsSweptAwayByTheNextRun) {
    // The 512 KiB payload is stored uncompressed, to make the copy long enough for the second
    // write that killMidCopy waits for.
    const QByteArray good = makePackage(dir.path(), "quorline", "0.2.0", arch(), 512 * 1024);
    const QStringList args = arguments(file("good.deb", good), good, TestKey::release().sign(good));
    ASSERT_TRUE(killMidCopy(*jail, args));
    // What the killed run left: its folder and a part of the package.
    const QStringList left = jail->staging();
    // Fatal, because left[0] names the folder looked into next.
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    // The staging tmpfs exists only in the jail, so the path has to go through inside() to be read
    // from here.
    const QFileInfo partial(jail->inside("/var/tmp/" + left[0] + "/quorline-update.deb"));
    ASSERT_TRUE(partial.exists());
    EXPECT_GT(partial.size(), 0);
    // Together with the size above zero, this proves a copy cut partway, neither untouched nor
    // complete.
    EXPECT_LT(partial.size(), good.size());
    EXPECT_TRUE(jail->aptRecord().isEmpty());

    // The same arguments work again: what the killed run left neither blocks the new one nor gets
    // used by it, as the digest below shows.
    const HelperJail::Run r = run(args);
    EXPECT_EQ(r.status, 0) << r.errors.toStdString();
    // The sweep is reported on the error stream even though the run succeeds.
    EXPECT_TRUE(r.errors.contains("removed 1 staging folder an earlier run left")) << r.errors.toStdString();
    EXPECT_EQ(jail->aptValue("sha256"), QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex());
    // Covers both folders, the one swept away and the one this run made for itself.
    EXPECT_TRUE(jail->staging().isEmpty()) << jail->staging().join(", ").toStdString();
}

}  // namespace
