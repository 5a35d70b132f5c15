// A session bus that goes away under Qt's own D-Bus code: a signal of a named
// sender connected after the loss makes Qt hand libdbus a pending call that
// is none, which libdbus takes for a fatal misuse by default. Each case runs
// in a fresh process of its own, on a real dbus-daemon killed under it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/desktop/SessionBus.h"

namespace {

// Connects to a bus of its own, kills it, and once the loss is seen connects
// a named sender's signal; exits 0 if the process lives through it.
[[noreturn]] void connectANamedSignalAfterTheBusWent() {
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(10000)) std::_Exit(3);
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("going"));
    if (!bus.isConnected()) std::_Exit(4);
    daemon.kill();
    daemon.waitForFinished(10000);
    QElapsedTimer waited;
    waited.start();
    while (bus.isConnected() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (bus.isConnected()) std::_Exit(5);
    QObject receiver;
    bus.connect(QStringLiteral("org.example.Named"), QStringLiteral("/org/example"), QStringLiteral("org.example.Face"),
                QStringLiteral("Changed"), &receiver, SLOT(deleteLater()));
    std::_Exit(0);
}

}  // namespace

TEST(SessionBusLoss, QtsUseOfTheLostBusNoLongerEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DBUS_FATAL_WARNINGS");
            SessionBus::surviveItsLoss();
            connectANamedSignalAfterTheBusWent();
        },
        ::testing::ExitedWithCode(0), "");
}

// What the start-up call guards against: libdbus's own default.
TEST(SessionBusLoss, WithoutItLibdbusAbortsOnQtsCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DBUS_FATAL_WARNINGS");
            connectANamedSignalAfterTheBusWent();
        },
        ::testing::KilledBySignal(SIGABRT), "pending != NULL");
}
