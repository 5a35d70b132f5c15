// Two users on one computer: the first user's engine holds the variant's
// port, and a second user (another uid, through setpriv) still gets an
// engine of its own on a free port, recorded in its support folder, while
// the first keeps speaking.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "core/Constants.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

using namespace enginetest;

namespace {

constexpr uid_t kSecondUser = 65534;

}  // namespace

// Run only by the test below, as the second user in a home of its own: starts
// that user's engine and prints what it got.
TEST(EngineUsers, DISABLED_SecondUserSide) {
    if (qEnvironmentVariable("QUORLINE_SECOND_USER_SIDE") != "1") GTEST_SKIP() << "run by ASecondUserGetsSpeech...";
    EngineProcess::setSetupAllowedInTestHome(true);
    ASSERT_TRUE(Supervisor::shared().prepareReading());
    const auto spoken =
        TTSClient::synthesize(QStringLiteral("Hello from the second user."), QStringLiteral("af_heart"));
    Http::Request get;
    get.url = EngineHttp::url(QStringLiteral("/settings"));
    get.timeout = 10;
    const Http::Response settings = EngineHttp::perform(get);
    std::printf("port %d\nspeech %s\nsettings %d\npid %d\n", EngineHttp::port(), spoken ? "ok" : "none",
                settings.transportFailed ? 0 : settings.status,
                EngineProcess::enginePid(kSupportDir() + "/tts_server.pid").value_or(0));
    std::fflush(stdout);
}

TEST(EngineUsers, ASecondUserGetsSpeechWhileTheFirstUsersEngineHoldsThePort) {
    if (::geteuid() != 0 || !QFileInfo::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "NOTICE: the two-user case needs root and setpriv (for a second uid); it was not run";
    const Home& h = home();
    EngineReaper reaper;
    EngineProcess::setSetupAllowedInTestHome(true);
    ASSERT_TRUE(inBackground([] { return Supervisor::shared().prepareReading(); }));
    ASSERT_EQ(EngineHttp::port(), h.port);

    // The second user's home, on the same variant port.
    const QString other = QDir::tempPath() + "/ql-second-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), kSecondUser, kSecondUser), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_TEST_HOME", other);
    env.insert("QUORLINE_TEST_PORT", QString::number(h.port));
    env.insert("HOME", other);
    env.insert("QUORLINE_SECOND_USER_SIDE", "1");
    QProcess second;
    second.setProcessEnvironment(env);
    second.start("/usr/bin/setpriv",
                 {"--reuid=" + QString::number(kSecondUser), "--regid=" + QString::number(kSecondUser),
                  "--clear-groups", "--", QCoreApplication::applicationFilePath(),
                  "--gtest_filter=EngineUsers.DISABLED_SecondUserSide", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(second.waitForFinished(180000));
    const QString out = QString::fromUtf8(second.readAllStandardOutput());
    int port = 0, status = 0, pid = 0;
    bool spoke = false;
    for (const QString& line : out.split('\n')) {
        const QStringList f = line.split(' ');
        if (f.size() != 2) continue;
        if (f[0] == "port") port = f[1].toInt();
        if (f[0] == "speech") spoke = f[1] == "ok";
        if (f[0] == "settings") status = f[1].toInt();
        if (f[0] == "pid") pid = f[1].toInt();
    }
    EXPECT_TRUE(spoke) << out.toStdString() << second.readAllStandardError().toStdString();
    EXPECT_EQ(status, 200);
    EXPECT_GT(port, 0);
    EXPECT_NE(port, h.port);
    ASSERT_GT(pid, 0);

    // Its port is recorded beside its pid file, for that user alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(other + "/support/tts_server.port").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, kSecondUser);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Both engines run at once, and the first user's still speaks.
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_TRUE(inBackground(
        [] { return TTSClient::synthesize(QStringLiteral("And the first user too."), QStringLiteral("af_heart")); }));
    EXPECT_TRUE(TTSClient::isUp());
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QDir(other).removeRecursively();
}
