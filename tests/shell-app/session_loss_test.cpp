// The application when its session goes away under it: without D-Bus it
// goes on; without its X server it ends in order, as on SIGTERM, leaving no
// socket or discovery file behind. Real Xvfb, dbus-daemon and application.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "platform/files/Bundle.h"
#include "platform/process/InstanceChannel.h"
#include "platform/queues/RunLoop.h"
#include "shell/app/SecondLaunch.h"
#include "support/TempDir.h"

namespace {

// A child whose first line of output is what the test needs (the display
// number, the bus address).
QString startAndReadLine(QProcess& p, const QString& program, const QStringList& args) {
    p.start(program, args);
    if (!p.waitForStarted(10000)) return {};
    QElapsedTimer clock;
    clock.start();
    while (!p.canReadLine() && clock.elapsed() < 20000) p.waitForReadyRead(100);
    return QString::fromUtf8(p.readLine()).trimmed();
}

std::optional<QString> findFile(const QString& folder, const QString& name) {
    QDirIterator it(folder, {name}, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    if (it.hasNext()) return it.next();
    return std::nullopt;
}

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.kill();
    p.waitForFinished(5000);
}

TEST(SessionLoss, WithoutDBusItGoesOnAndWithoutItsDisplayItEndsInOrder) {
    TempDir home;
    QProcess x;
    const QString display =
        startAndReadLine(x, "Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_FALSE(display.isEmpty());
    QProcess bus;
    const QString address = startAndReadLine(bus, "dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_FALSE(address.isEmpty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_TEST_HOME", home.path());
    env.insert("DISPLAY", ":" + display);
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", home.file("audio.raw"));
    env.remove("WAYLAND_DISPLAY");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(Bundle::executableDir() + "/Quorline", {});
    ASSERT_TRUE(app.waitForStarted(10000));

    // Up: its instance socket and its Connect discovery file are there.
    const QString instance = home.path() + "/quorline-instance.sock";
    std::optional<QString> discovery;
    ASSERT_TRUE(RunLoop::spinUntil(
        [&] { return QFile::exists(instance) && (discovery = findFile(home.path(), "connect.json")).has_value(); }, 120));
    const std::optional<QString> connectSocket = findFile(home.path(), "connect.sock");
    ASSERT_TRUE(connectSocket);

    // The session bus goes away: the application still takes a second launch.
    stop(bus);
    RunLoop::spin(1.0);
    const QByteArray request = SecondLaunch{{"Quorline"}, {}}.encode();
    EXPECT_EQ(InstanceChannel::forward(instance, request, 20000), InstanceChannel::Delivery::delivered);
    EXPECT_EQ(app.state(), QProcess::Running);

    // The display goes away: it ends, and cleans up as on SIGTERM.
    stop(x);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return app.state() == QProcess::NotRunning; }, 60));
    EXPECT_FALSE(QFile::exists(instance));
    EXPECT_FALSE(QFile::exists(*discovery));
    EXPECT_FALSE(QFile::exists(*connectSocket));
    stop(app);
}

}  // namespace
