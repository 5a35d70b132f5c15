// The desktop bed ends everything it started and nothing else: the processes
// under the launcher while the command runs are all gone once it returns, and
// its folder with them.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "platform/files/Bundle.h"
#include "support/TempDir.h"

namespace {

struct Proc {
    pid_t ppid;
    QString name;
};

// "pid ppid name" lines as ps prints them.
std::map<pid_t, Proc> parse(const QString& listing) {
    std::map<pid_t, Proc> out;
    for (const QString& line : listing.split('\n', Qt::SkipEmptyParts)) {
        // ps pads its columns with spaces; simplified() trims and collapses them, so the pid is
        // the first field. "  12   1 tmux: server" gives 12, 1, "tmux:", "server", and the name is
        // joined again from the third field on.
        QStringList f = line.simplified().split(' ');
        if (f.size() >= 3) out[pid_t(f[0].toInt())] = {pid_t(f[1].toInt()), f.mid(2).join(' ')};
    }
    return out;
}

// Walks the tree a generation at a time: with 11 under 10 and 12 under 11, root 10 yields 11, then
// 12. A pid already in the result is not taken again, so the loop ends even if the parent links
// form a ring.
std::map<pid_t, QString> descendants(const std::map<pid_t, Proc>& all, pid_t root) {
    std::map<pid_t, QString> out;
    std::set<pid_t> frontier{root};
    while (!frontier.empty()) {
        std::set<pid_t> next;
        for (auto& [pid, p] : all)
            if (frontier.count(p.ppid) && !out.count(pid)) {
                out[pid] = p.name;
                next.insert(pid);
            }
        frontier.swap(next);
    }
    return out;
}

// Compares the name as well as the pid, so a pid reused by a differently named program counts as
// gone. The kernel cuts comm to 15 characters, hence left(15).
bool alive(pid_t pid, const QString& name) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name.left(15);
}

}  // namespace

TEST(DesktopBedTeardown, LeavesNoProcessAndNoFolderBehind) {
    TempDir scratch;
    const QString listing = scratch.file("ps.txt");
    QProcess bed;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BED_PS_OUT", listing);
    bed.setProcessEnvironment(env);
    bed.start(Bundle::executableDir() + "/quorline-desktop-bed",
              {"--tray", "--", "sh", "-c",
               "ps -e -o pid=,ppid=,comm= > \"$BED_PS_OUT\"; echo \"$QUORLINE_BED_DIR\" > \"$BED_PS_OUT.dir\"; "
               "exit 7"});
    ASSERT_TRUE(bed.waitForStarted());
    // Read while the bed runs: QProcess reports 0 once the process has ended.
    const pid_t bedPid = pid_t(bed.processId());
    ASSERT_TRUE(bed.waitForFinished(60000));
    EXPECT_EQ(bed.exitCode(), 7) << "the bed passes on the command's status";

    QFile f(listing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The listing dates from when the command ran, so the parent links still lead to the bed;
    // orphans are reparented later.
    auto under = descendants(parse(QString::fromUtf8(f.readAll())), bedPid);
    std::set<QString> names;
    for (auto& [pid, name] : under) names.insert(name);
    // Without these, an empty listing would pass the loop below unnoticed. "at-spi-bus-laun" is a
    // name cut to 15 characters.
    for (const char* part : {"Xvfb", "openbox", "dbus-daemon", "at-spi-bus-laun", "trayer"})
        EXPECT_TRUE(names.count(part)) << part << " was not running under the bed";

    for (auto& [pid, name] : under) {
        if (name == "ps" || name == "sh") continue;
        EXPECT_FALSE(alive(pid, name)) << name.toStdString() << " (" << pid << ") outlived the bed";
    }

    QFile dirFile(listing + ".dir");
    ASSERT_TRUE(dirFile.open(QIODevice::ReadOnly));
    const QString bedDir = QString::fromUtf8(dirFile.readAll()).trimmed();
    EXPECT_TRUE(bedDir.startsWith("/tmp/quorline-bed-"));
    EXPECT_FALSE(QDir(bedDir).exists());
}

TEST(DesktopBedTeardown, AStoppedBedStopsItsCommandAndItsDesktop) {
    QProcess bed;
    bed.start(Bundle::executableDir() + "/quorline-desktop-bed",
              {"--", "sh", "-c", "echo \"$QUORLINE_BED_DIR\"; exec sleep 60"});
    // The command's first output shows that the desktop is up before the signal goes out.
    ASSERT_TRUE(bed.waitForReadyRead(30000));
    const QString bedDir = QString::fromUtf8(bed.readLine()).trimmed();
    ASSERT_TRUE(QDir(bedDir).exists());
    kill(pid_t(bed.processId()), SIGTERM);
    // Shorter than the command's 60 second sleep, so a bed that merely waited for it would fail
    // here.
    ASSERT_TRUE(bed.waitForFinished(20000));
    EXPECT_FALSE(QDir(bedDir).exists());
}
