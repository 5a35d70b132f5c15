// The session bus goes away in the first moments after a start, while the
// accessibility side and the desktop's settings are still being asked for:
// the application goes on without what the bus gave, and reads.
#include <QProcess>
#include <cctype>
#include <gtest/gtest.h>
#include <string>

#include "desktop-app/app_fixture.h"
#include "shell/Terms.h"

using namespace apptest;

namespace {

void pastTheTerms() {
    Prefs prefs = PrefsStore::load();
    prefs.acceptedTermsVersion = Terms::version().value_or(QString());
    prefs.acceptedTermsAt = QStringLiteral("2026-01-01T00:00:00Z");
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
}

// It comes up, stays up, and plays a reading that a second launch hands it.
void expectRunningAndReading(QProcess& app_, const QProcessEnvironment& environment_) {
    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(discovery) || app_.state() != QProcess::Running; }, 60))
        << "it did not come up: " << logTail().toStdString();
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

}  // namespace

TEST_F(TheApplication, ASessionBusThatGoesAwayJustAfterTheStartLeavesItRunningAndReading) {
    pastTheTerms();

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

    expectRunningAndReading(app_, environment_);
}

// The session bus dies exactly as the application makes a chosen call on it
// (a proxy in front of a real bus closes every connection then; "#K" is the
// Kth such call): a blocking call must not wait for ever on it, nor a later
// subscription abort.
class ABusThatDiesMidCall : public TheApplication, public ::testing::WithParamInterface<const char*> {};

TEST_P(ABusThatDiesMidCall, LeavesItRunningAndReading) {
    pastTheTerms();
    const QString calls = readingtest::homeRoot() + "/bus-calls.log";
    const QString socket = readingtest::homeRoot() + "/bus-proxy";
    QProcess proxy;
    proxy.start(Bundle::executableDir() + "/quorline-bus-proxy",
                {"--listen", socket, "--bus", environment_.value("DBUS_SESSION_BUS_ADDRESS"), "--drop-at",
                 QString::fromLatin1(GetParam()), "--log", calls});
    ASSERT_TRUE(proxy.waitForStarted(10000));
    ASSERT_TRUE(desktop::waitUntil([&] { return proxy.canReadLine(); }, 20));
    ASSERT_EQ(proxy.readLine().trimmed(), "ready");
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + socket);
    // Its own accessibility bus is asked of the session bus, as on a desktop.
    environment_.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    const auto asked = [&] {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    start();
    ASSERT_TRUE(desktop::waitUntil([&] { return proxy.state() != QProcess::Running; }, 60))
        << "the application did not make that call on its bus; it made:\n"
        << asked();
    expectRunningAndReading(app_, environment_);
    if (HasFailure()) ADD_FAILURE() << "its calls on the bus until it went away:\n" << asked();
}

INSTANTIATE_TEST_SUITE_P(AtTheCall, ABusThatDiesMidCall,
                         ::testing::Values(
                             // Qt's own connection being made
                             "Hello#2",
                             // the portal's colour scheme and its subscription
                             "org.freedesktop.portal.Settings.Read", "AddMatch#1",
                             // Qt's accessibility bridge: the launcher's name, its
                             // status and the accessibility bus's address
                             "NameHasOwner", "GetNameOwner#1", "org.a11y.Bus.GetAddress#1",
                             // the trust check's question
                             "org.a11y.Bus.GetAddress#2",
                             // the tray's look for a status notifier host
                             "Introspect", "GetNameOwner#2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
