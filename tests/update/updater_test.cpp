// The updater behind the application's own controls, on the update
// framework and a loopback feed: Settings' quiet check reports the version,
// the found update becomes the waiting one, its window opens once the check
// has ended, and Install hands the verified package through pkexec to the
// install helper, which (as root, in a jail) has apt install its checked copy.
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include "PackageCheck.h"
#include "platform/queues/RunLoop.h"
#include "shell/Updater.h"
#include "support/TestHome.h"
#include "update/HelperJail.h"
#include "update/TlsLoopbackServer.h"
#include "update/UpdateFixtures.h"

namespace {

const auto* kHome = testhome::registerHome("quorline-updater-home-");

QPushButton* visibleButton(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("update-window") && w->isVisible())
            if (auto* b = w->findChild<QPushButton*>(QString::fromLatin1(name)); b && b->isVisible()) return b;
    return nullptr;
}

TEST(Updater, AQuietCheckFindsTheUpdateWhichWaitsOpensItsWindowAndInstallsTheVerifiedPackage) {
    TlsLoopbackServer server;
    const TestKey& key = TestKey::release();
    TempDir dir(QStringLiteral("quorline-updater-test-"));
    HelperJail jail(dir.path());
    ASSERT_TRUE(jail.problem().isEmpty()) << jail.problem().toStdString();
    const QByteArray package = makePackage(dir.path(), "quorline", "0.2.0", PackageCheck::debianArchitecture(), 256 * 1024);
    ASSERT_FALSE(package.isEmpty());
    const Release release{"0.2.0", "0.2", server.url("/quorline_0.2.0_amd64.deb"), package, key.sign(package)};
    server.route("/feed.json", {feed({release})});
    server.route("/quorline_0.2.0_amd64.deb", {package});

    const QString record = dir.file("pkexec.log");
    const QString pkexec = jail.pkexec("for a in \"$@\"; do echo \"$a\"; done > '" + record + "'");

    Updater& updater = Updater::shared();
    ASSERT_FALSE(updater.isAvailable());  // the test build carries no key
    updater.armForTests({key.publicKey(), server.url("/feed.json"), dir.file("downloads"), pkexec, testKeyHelper()});
    ASSERT_TRUE(updater.isAvailable());
    QStringList results;
    updater.onCheckResult = [&](const QString& text) { results << text; };

    updater.checkForUpdatesQuietly();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return visibleButton("update-install") != nullptr; }, 30))
        << results.join(", ").toStdString();
    // The quiet check and the one that opens the window each report it.
    ASSERT_FALSE(results.isEmpty());
    for (const QString& r : results) EXPECT_EQ(r, "Version 0.2 available");
    ASSERT_TRUE(updater.indicator().version());
    EXPECT_EQ(*updater.indicator().version(), "0.2");
    EXPECT_TRUE(updater.indicator().badge());

    visibleButton("update-install")->click();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return visibleButton("update-ok") != nullptr; }, 60));
    QFile r(record);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    // The install helper, named absolutely, with the package and what it
    // must match, and no key: it checks with the one it was built with.
    const QStringList args = QString::fromUtf8(r.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 5) << args.join(" ").toStdString();
    EXPECT_EQ(args[0], testKeyHelper());
    EXPECT_EQ(args[1], QFileInfo(dir.file("downloads/quorline-update-0.2.0.deb")).absoluteFilePath());
    EXPECT_EQ(args[2], QString::number(package.size()));
    EXPECT_EQ(args[3], QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(args[4], release.signature.toBase64());
    // What apt was given is the signed package, staged by the helper.
    EXPECT_EQ(jail.aptValue("sha256"), QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())
        << jail.aptRecord().join(" | ").toStdString();
    EXPECT_TRUE(jail.aptValue("arg").startsWith("install"));
    EXPECT_TRUE(jail.staging().isEmpty());
    visibleButton("update-ok")->click();
    updater.onCheckResult = nullptr;
}

}  // namespace
