// The session bus goes away in the first moments after a start, while the
// accessibility side and the desktop's settings are still being asked for:
// the application goes on without what the bus gave, and reads.
#include <QProcess>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"
#include "shell/Terms.h"

using namespace apptest;

TEST_F(TheApplication, ASessionBusThatGoesAwayJustAfterTheStartLeavesItRunningAndReading) {
    Prefs prefs = PrefsStore::load();
    prefs.acceptedTermsVersion = Terms::version().value_or(QString());
    prefs.acceptedTermsAt = QStringLiteral("2026-01-01T00:00:00Z");
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);

    // A session bus of the test's own; its accessibility bus starts on demand.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(10000));
    ASSERT_TRUE(desktop::waitUntil([&] { return bus.canReadLine(); }, 20));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    // Its accessibility bus, as a desktop has it; it ends with the session bus.
    QProcess accessibility;
    accessibility.setProcessEnvironment(environment_);
    accessibility.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {"--launch-immediately"});
    ASSERT_TRUE(accessibility.waitForStarted(10000));
    const auto answers = [&] {
        QProcess ask;
        ask.setProcessEnvironment(environment_);
        ask.start(QStringLiteral("dbus-send"),
                  {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
        return ask.waitForFinished(5000) && ask.exitCode() == 0;
    };
    ASSERT_TRUE(desktop::waitUntil(answers, 30)) << "the accessibility bus did not start";

    start();
    pauseFor(0.5);
    bus.kill();
    ASSERT_TRUE(bus.waitForFinished(5000));
    accessibility.waitForFinished(5000);

    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(discovery) || app_.state() != QProcess::Running; }, 60))
        << logTail().toStdString();
    ASSERT_EQ(app_.state(), QProcess::Running) << "it ended without its bus: " << logTail().toStdString();

    // A reading handed over by a second launch is played.
    const qint64 audioBefore = desktop::audioOutputBytes();
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(Bundle::executableDir() + "/Quorline", {"--text", kParagraph});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_TRUE(desktop::waitUntil([&] { return played(audioBefore) || app_.state() != QProcess::Running; }, 120) &&
                played(audioBefore))
        << "nothing was played: " << logTail().toStdString();
    EXPECT_EQ(app_.state(), QProcess::Running) << logTail().toStdString();
}
