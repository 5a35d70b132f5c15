// A real upgrade from inside the application: the updater finds a newer
// signed Quorline in its feed and hands it through pkexec to the installed
// install helper, which has the real apt-get and dpkg upgrade the installed
// Quorline in a jail of the test's own, where the old version's removal
// script runs as it runs on a user's machine. The helper, and all it runs
// under, live through it, and the application says the update is installed;
// the engine and the voice helper the old version started are stopped; the
// browser bridge the browser started from it reads on.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "BuildVariant.h"
#include "PackageCheck.h"
#include "platform/files/Bundle.h"
#include "platform/queues/RunLoop.h"
#include "shell/Updater.h"
#include "support/TestHome.h"
#include "update/HelperJail.h"
#include "update/TlsLoopbackServer.h"
#include "update/UpdateFixtures.h"

namespace {

const auto* kHome = testhome::registerHome("quorline-upgrade-home-");

const QString kEngine = QStringLiteral("/usr/share/quorline/engine/");
const QString kHelper = QStringLiteral("/usr/libexec/quorline/quorline-update-install");
const QMap<QString, QString> kRootEnvironment{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"LANG", "C.UTF-8"}};

// Quorline at `version` as its package lays it out, of this build's own
// programs: the engine with its voice helpers, the browser bridge and the
// install helper (the one made with the tests' release key), with the
// package's removal script. The package's bytes, or none.
QByteArray quorlinePackage(const QString& folder, const QString& version) {
    const QString root = folder + "/quorline_" + version;
    QProcess lay;
    lay.setProcessChannelMode(QProcess::ForwardedChannels);
    lay.start(
        QStringLiteral("/bin/sh"),
        {"-ec",
         "root=$1 libexec=$1/usr/libexec/quorline share=$1/usr/share/quorline\n"
         "mkdir -p \"$root/DEBIAN\" \"$libexec\" \"$root/usr/share\"\n"
         "cp -a \"$2\" \"$share\"\n"
         "find \"$share\" -name __pycache__ -prune -exec rm -rf {} +\n"
         // The engine starts its helpers from its folder, where links
         // to the installed programs stand.
         "for h in quorline-festival quorline-flite; do\n"
         "  mv \"$share/engine/$h\" \"$libexec/$h\"; ln -s \"../../../libexec/quorline/$h\" \"$share/engine/$h\"\n"
         "done\n"
         "cp \"$3/quorline-browser-bridge\" \"$libexec/\"; cp \"$4\" \"$libexec/quorline-update-install\"\n"
         "strip --strip-unneeded \"$libexec\"/*\n"
         "install -m 0755 \"$5\" \"$root/DEBIAN/prerm\"\n"
         "printf 'Package: quorline\\nVersion: %s\\nArchitecture: %s\\nMaintainer: Quorline tests "
         "<tests@quorline.app>\\nDescription: Quorline as the upgrade test installs it\\n' \"$6\" \"$7\" "
         "> \"$root/DEBIAN/control\"\n"
         "dpkg-deb --root-owner-group -Zgzip -z1 --build \"$root\" \"$root.deb\" >/dev/null\n",
         "sh", root, Bundle::resourcesDir(), Bundle::executableDir(), testKeyHelper(), QUORLINE_TEST_PRERM, version,
         QString::fromLatin1(PackageCheck::debianArchitecture())});
    if (!lay.waitForFinished(120000) || lay.exitStatus() != QProcess::NormalExit || lay.exitCode() != 0) return {};
    QFile deb(root + ".deb");
    return deb.open(QIODevice::ReadOnly) ? deb.readAll() : QByteArray();
}

// dpkg's status and version of Quorline in the jail.
std::string installed(const HelperJail& jail) {
    const HelperJail::Run r = jail.run(QStringLiteral("/usr/bin/dpkg-query"),
                                       {"-W", "-f=${Status} ${Version}", "quorline"}, kRootEnvironment);
    return (r.output.trimmed() + r.errors.trimmed()).toStdString();
}

// A program in the jail, run as the user runs it, with only `environment`.
void startInJail(QProcess& p, const HelperJail& jail, const QStringList& command, const QStringList& environment = {}) {
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(
        QStringLiteral("/usr/bin/nsenter"),
        jail.entering(QStringLiteral("/usr/bin/env"), QStringList{"-i", "PATH=/usr/bin:/bin"} + environment + command));
    p.waitForStarted(30000);
}

// The processes in the jail whose command line holds `word`, joined.
QStringList running(const HelperJail& jail, const QString& word) {
    QStringList found;
    for (const QStringList& words : jail.processes())
        if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return w.startsWith(word); }))
            found << words.join(' ');
    return found;
}

// A connection to the engine's socket at `path`, or -1.
int connectTo(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::min(size_t(name.size()), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// The engine's reply to reading `text` over the connection `fd`, which it closes.
nlohmann::json readAloud(int fd, const QString& text) {
    const std::string request =
        nlohmann::json{{"text", text.toStdString()}, {"voice", "af_slt"}, {"speed", "1.00"}, {"lang_code", "a"}}
            .dump() +
        "\n";
    std::string reply;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        // Only bounds a hang: a loaded machine takes what it takes.
        pollfd p{fd, POLLIN, 0};
        char block[4096];
        while ((reply.empty() || reply.back() != '\n') && ::poll(&p, 1, 300000) == 1) {
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0) break;
            reply.append(block, size_t(n));
        }
    }
    ::close(fd);
    return nlohmann::json::parse(reply, nullptr, false);
}

QWidget* shown(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("update-window") && w->isVisible())
            if (auto* c = w->findChild<QWidget*>(QString::fromLatin1(name)); c && c->isVisible()) return c;
    return nullptr;
}

TEST(PackageUpgrade, TheInstallHelperUpgradesQuorlineThroughAptAndTheOldRemovalScriptStopsOnlyTheEngines) {
    TlsLoopbackServer server;
    TempDir dir(QStringLiteral("quorline-upgrade-"));
    HelperJail jail(dir.path(), HelperJail::Installer::system);
    ASSERT_TRUE(jail.problem().isEmpty()) << jail.problem().toStdString();
    const QString current = QStringLiteral(QUORLINE_VERSION), next = current + ".1";
    const QByteArray old = quorlinePackage(dir.path(), current), newer = quorlinePackage(dir.path(), next);
    ASSERT_FALSE(old.isEmpty() || newer.isEmpty());

    const HelperJail::Run install =
        jail.run(QStringLiteral("/usr/bin/dpkg"), {"-i", dir.file("quorline_" + current + ".deb")}, kRootEnvironment);
    ASSERT_EQ(install.status, 0) << install.errors.toStdString();
    ASSERT_EQ(installed(jail), "install ok installed " + current.toStdString());

    // The old version's engine reads, with one of its voice helpers; the
    // browser started its bridge for the extension.
    QProcess engine, bridge;
    const QString data = dir.file("engine");
    startInJail(engine, jail, {"python3", "-B", kEngine + "tts_server.py"},
                {"HOME=" + dir.file("home"), "QUORLINE_DATA_DIR=" + data, "QUORLINE_HTTP_PORT=0"});
    startInJail(bridge, jail, {"/usr/libexec/quorline/quorline-browser-bridge", "chrome-extension://quorline-test/"},
                {"HOME=" + dir.file("home")});
    int connection = -1;
    ASSERT_TRUE(RunLoop::spinUntil(
        [&] { return (connection = connectTo(data + "/tts.sock")) >= 0 || engine.state() != QProcess::Running; }, 120));
    const nlohmann::json reply = readAloud(connection, QStringLiteral("The update comes after this reading."));
    ASSERT_TRUE(reply.is_object() && reply.value("status", "") == "ok") << reply.dump();
    const QStringList engines = running(jail, kEngine);
    // The engine, and the helper it reads with.
    ASSERT_EQ(engines.filter("tts_server.py").size(), 1) << engines.join('\n').toStdString();
    ASSERT_GE(engines.size(), 2) << engines.join('\n').toStdString();
    ASSERT_EQ(running(jail, "/usr/libexec/quorline/quorline-browser-bridge").size(), 1);

    // The application installs the newer release from its feed.
    const TestKey& key = TestKey::release();
    const Release release{next, next, server.url("/quorline_" + next + ".deb"), newer, key.sign(newer)};
    server.route("/feed.json", {feed({release})});
    server.route(("/quorline_" + next + ".deb").toUtf8(), {newer});
    Updater& updater = Updater::shared();
    updater.armForTests(
        {key.publicKey(), server.url("/feed.json"), dir.file("downloads"), jail.pkexec(), jail.inside(kHelper)});
    updater.checkForUpdates();
    ASSERT_TRUE(RunLoop::spinUntil([] { return shown("update-install") != nullptr; }, 60));
    static_cast<QPushButton*>(shown("update-install"))->click();
    ASSERT_TRUE(RunLoop::spinUntil([] { return shown("update-ok") != nullptr; }, 300));

    const auto text = [](const char* name) {
        const auto* label = qobject_cast<QLabel*>(shown(name));
        return label ? label->text().toStdString() : std::string("(none)");
    };
    EXPECT_EQ(jail.pkexecStatus(), 0) << text("update-detail");
    EXPECT_EQ(text("update-headline"), "Update ready") << text("update-detail");
    EXPECT_EQ(text("update-detail"),
              "Quorline " + next.toStdString() + " is installed. Start Quorline again to use it.");
    EXPECT_EQ(installed(jail), "install ok installed " + next.toStdString());
    EXPECT_TRUE(RunLoop::spinUntil([&] { return engine.state() == QProcess::NotRunning; }, 30));
    EXPECT_EQ(running(jail, kEngine), QStringList());
    EXPECT_EQ(bridge.state(), QProcess::Running);
    EXPECT_EQ(running(jail, "/usr/libexec/quorline/quorline-browser-bridge").size(), 1);
    static_cast<QPushButton*>(shown("update-ok"))->click();

    // The browser closes the bridge's port.
    bridge.closeWriteChannel();
    EXPECT_TRUE(RunLoop::spinUntil([&] { return bridge.state() == QProcess::NotRunning; }, 30));
    for (QProcess* p : {&engine, &bridge}) {
        p->kill();
        p->waitForFinished(30000);
    }
}

}  // namespace
