// The update framework end to end against a loopback HTTPS server: a newer
// release is found, offered, downloaded with progress, verified and handed
// through the install helper (run as root in a jail) to a stand-in for apt;
// a tampered package, a wrong signature, a cut download, an older release, a
// feed that is not JSON and a server that never answers each end in their
// outcome with nothing installed.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PackageCheck.h"
#include "platform/files/Bundle.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/RunLoop.h"
#include "platform/update/UpdateController.h"
#include "platform/update/UpdateInstall.h"
#include "platform/update/UpdateVerify.h"
#include "support/TempDir.h"
#include "support/WriteFile.h"
#include "update/HelperJail.h"
#include "update/ScriptedDriver.h"
#include "update/TlsLoopbackServer.h"
#include "update/UpdateFixtures.h"

namespace {

class UpdateFramework : public ::testing::Test {
public:
    TlsLoopbackServer server;
    const TestKey& key = TestKey::release();
    TempDir dir{QStringLiteral("quorline-update-test-")};
    std::unique_ptr<HelperJail> jail;
    QString recorder;
    // Not owned: it points into the driver that the current controller holds. Each makeController
    // replaces it, so a pointer kept from before that call must not be used.
    ScriptedDriver* driver = nullptr;
    std::unique_ptr<UpdateController> controller;
    QStringList hooks;
    // makeController does not clear these, nor hooks or cycleDone. A test that runs a second check
    // resets those it reads again, or it would judge the earlier outcome.
    std::optional<UpdateError> aborted, noUpdate;
    bool cycleDone = false;
    // Applied by makeController after its own settings, so it can override them. It stays set for
    // later controllers until it is replaced.
    std::function<void(UpdateController::Config&)> tweak;

    // The helper runs in a jail, through a stand-in for pkexec. With a file
    // named "swap" that stand-in first puts it in the package's place, as
    // someone who can write the download folder could.
    void useJail() {
        jail = std::make_unique<HelperJail>(dir.path());
        ASSERT_TRUE(jail->problem().isEmpty()) << jail->problem().toStdString();
        const QString swap = dir.file("swap");
        // "$2" is the package path, because the install plan passes the helper first and the
        // package second. Without a swap file the test fails, cp is skipped and the package stays
        // as it was downloaded.
        recorder = jail->pkexec("test -f '" + swap + "' && cp '" + swap + "' \"$2\"");
    }
    void touch(const QString& path, const QByteArray& content = {}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Signs exactly the bytes it is given, so an untouched result passes the check. It puts
    // nothing on the server: tests can change the package or signature afterwards and decide
    // separately what the feed says and what serve sends.
    Release release(const QString& version, const QByteArray& package) {
        return Release{version, "v" + version, server.url("/quorline_" + version + ".deb"), package, key.sign(package)};
    }
    // With the default of -1 the whole package is sent. Otherwise the transfer breaks off after
    // that many bytes.
    void serve(const Release& r, qint64 cutAfter = -1) {
        server.route(("/quorline_" + r.version + ".deb").toUtf8(), {r.package, cutAfter});
    }

    // Builds a fresh controller around the fixture's server, key and folders, with delegates that
    // record into the fixture. Call it after tweak is set and, where an install is expected, after
    // useJail, which fills in the recorder path.
    void makeController() {
        UpdateController::Config c;
        c.publicKey = key.publicKey();
        c.feedURL = server.url("/feed.json");
        c.runningVersion = QStringLiteral("0.1.0");
        c.downloadDir = dir.file("downloads");
        c.defaults = UserDefaults::suite(dir.file("defaults"));
        c.feedLimits = {10, 30, 1 << 20};
        c.downloadLimits = {10, 30, 0};
        // A long first delay keeps the controller's own schedule from starting a check among those
        // the test starts itself.
        c.firstScheduledDelay = 3600;
        c.planInstall = [this](const UpdateInstall::Package& package) {
            return UpdateInstall::plan(
                package,
                [this](const QString& name) {
                    return name == "pkexec"    ? recorder
                           : name == "apt-get" ? QStringLiteral("/usr/bin/apt-get")
                                               : QString();
                },
                [](const QString&) { return QString(); }, testKeyHelper());
        };
        if (tweak) tweak(c);
        UpdateController::Delegate d;
        d.didFindValidUpdate = [this](const UpdateItem& i) { hooks << "found " + i.display; };
        d.didNotFindUpdate = [this](const UpdateError& e) {
            hooks << "no update";
            noUpdate = e;
        };
        d.didAbort = [this](const UpdateError& e) {
            hooks << "aborted";
            aborted = e;
        };
        d.didFinishUpdateCycle = [this](UpdateCheckKind, const std::optional<UpdateError>&) { cycleDone = true; };
        // Declines to show a scheduled update at once, which is why such a check records "through
        // the app" and leaves its session open.
        d.shouldShowScheduledUpdate = [](const UpdateItem&, bool) { return false; };
        d.willHandleShowingUpdate = [this](bool handle, const UpdateItem& i, bool user) {
            hooks << QStringLiteral("will show %1 %2%3")
                         .arg(i.display, handle ? "in its window" : "through the app", user ? " (user)" : "");
        };
        d.userMadeChoice = [this](UpdateChoice c, const UpdateItem&, bool) {
            hooks << (c == UpdateChoice::install ? "install" : c == UpdateChoice::skip ? "skip" : "later");
        };
        d.willFinishSession = [this] { hooks << "session ends"; };
        auto scripted = std::make_unique<ScriptedDriver>();
        // The raw pointer has to be taken before the move below, which leaves scripted empty.
        driver = scripted.get();
        controller = std::make_unique<UpdateController>(std::move(c), std::move(d), std::move(scripted));
    }

    // Waits for both signs because they can come apart: a scheduled check finishes its cycle while
    // its session still holds an unanswered update. Returns false on timeout. cycleDone must be
    // cleared before the next check, or a leftover true leaves only the session to wait for.
    bool settle(double timeout = 30) {
        return RunLoop::spinUntil([this] { return cycleDone && !controller->sessionInProgress(); }, timeout);
    }
    // Without a jail there is no record, so tests that never reach an install can still assert
    // that it is empty.
    QStringList installerRecord() const { return jail ? jail->aptRecord() : QStringList(); }
    QStringList downloads() const { return QDir(dir.file("downloads")).entryList(QDir::Files); }
};

// The fixed seed gives the same bytes on each run. The generator restarts with each call, so a
// shorter result is the beginning of a longer one.
QByteArray randomBytes(int n) {
    QByteArray b(n, '\0');
    QRandomGenerator gen(47);
    for (char& c : b) c = char(gen.bounded(256));
    return b;
}

TEST_F(UpdateFramework, ANewerReleaseIsOfferedDownloadedWithProgressVerifiedAndHandedToTheInstaller) {
    useJail();
    const Release older = release("0.0.9", randomBytes(1000));
    // A real Debian package is needed here, not random bytes, since the helper reads its control
    // fields. The architecture is taken from the running machine because a package for another one
    // is refused.
    const Release newer = release(
        "0.2.0", makePackage(dir.path(), "quorline", "0.2.0", PackageCheck::debianArchitecture(), 3 * 1024 * 1024));
    // The older release stands first in the feed, so taking the first entry instead of the newest
    // would offer v0.0.9 and fail below.
    server.route("/feed.json", {feed({older, newer})});
    serve(newer);
    makeController();
    controller->checkForUpdates();
    ASSERT_TRUE(settle(60)) << hooks.join(", ").toStdString();

    ASSERT_EQ(driver->offered.size(), 1u);
    EXPECT_EQ(driver->offered[0].display, "v0.2.0");
    EXPECT_EQ(driver->offered[0].notes, newer.notes);
    // Compares the first three hooks only, in order: found, shown, chosen. Later entries are left
    // open.
    EXPECT_EQ(hooks.mid(0, 3), (QStringList{"found v0.2.0", "will show v0.2.0 in its window (user)", "install"}));
    // Progress rises to the whole package, never past it.
    ASSERT_GE(driver->progress.size(), 3u);
    // Starting at 1 keeps i - 1 in range. Equal neighbours are allowed, so a repeated report of
    // the same byte count passes but a step back does not.
    for (size_t i = 1; i < driver->progress.size(); ++i)
        EXPECT_LE(driver->progress[i - 1].first, driver->progress[i].first);
    EXPECT_EQ(driver->progress.back().first, newer.package.size());
    EXPECT_EQ(driver->progress.back().second, newer.package.size());

    // apt ran from "/", not pkexec's folder, on a copy in the helper's own
    // folder named by its absolute path, and that copy is the signed package.
    const QStringList rec = installerRecord();
    EXPECT_EQ(jail->aptValue("pwd"), "/") << rec.join(" | ").toStdString();
    // Picks the first argument that is an absolute path and drops the four characters of "arg=":
    // "arg=/var/tmp/x" becomes "/var/tmp/x". If there is none, value(0) gives an empty string and
    // the checks below fail without an index error.
    const QString copy = rec.filter(QRegularExpression("^arg=/")).value(0).mid(4);
    EXPECT_EQ(rec.filter(QRegularExpression("^arg=")), (QStringList{"arg=install", "arg=-y", "arg=" + copy}));
    EXPECT_TRUE(copy.startsWith("/var/tmp/quorline-update-")) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith("/quorline-update.deb")) << copy.toStdString();
    // Compares the digest of the file apt was handed with that of the served bytes, which ties the
    // copy to the package through download and staging.
    EXPECT_EQ(jail->aptValue("sha256"), QCryptographicHash::hash(newer.package, QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(driver->messageShown);
    EXPECT_EQ(driver->headline, "Update ready");
    EXPECT_TRUE(jail->staging().isEmpty()) << "the helper's copy is removed";
    // Hidden entries and folders count too, so a leftover partial file under a dotted name would
    // also fail this.
    EXPECT_TRUE(QDir(dir.file("downloads")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "the installed package stays in the downloads folder";
}

// What the privileged step installs is only ever the package that was
// checked, and an install that fails is never reported as done.
TEST_F(UpdateFramework, AnInstallThatDoesNotGoThroughIsReportedAsFailed) {
    useJail();
    const Release newer =
        release("0.2.0", makePackage(dir.path(), "quorline", "0.2.0", PackageCheck::debianArchitecture(), 256 * 1024));
    // The first swap is 20 bytes long against a package built from 256 KiB, so the size check
    // stops it. The second has exactly the package's size, passes that check and has to be caught
    // by its content. In the third the package is untouched and apt itself fails.
    struct Case {
        const char* name;
        const char* flagFile;
        QByteArray flagContent;
        bool aptRuns;
        const char* detail;
    } cases[] = {
        {"package swapped after the check", "swap", "#!/bin/sh\necho evil\n", false, "not the size the package was"},
        {"package swapped for one of the same size", "swap", QByteArray(newer.package.size(), 'x'), false,
         "changed after it was checked"},
        {"apt refuses the package", "apt-fails", {}, true, "Unsupported file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hooks.clear();
        aborted.reset();
        cycleDone = false;
        jail->forgetApt();
        // The jail and the folder are shared by all rows. A swap file left from the row before
        // would replace the package again, and the apt row would fail before apt ran.
        QFile::remove(dir.file("swap"));
        jail->aptFails(false);
        // This row's flagFile is a marker, not a file to create: it switches the jail's apt to
        // failing.
        if (QByteArray(c.flagFile) == "apt-fails") jail->aptFails(true);
        else touch(dir.file(c.flagFile), c.flagContent);
        server.route("/feed.json", {feed({newer})});
        serve(newer);
        makeController();
        controller->checkForUpdates();
        ASSERT_TRUE(settle(60)) << hooks.join(", ").toStdString();
        ASSERT_TRUE(aborted) << hooks.join(", ").toStdString();
        EXPECT_EQ(aborted->code, UpdateError::installFailed);
        EXPECT_EQ(driver->headline, "The update could not be installed.");
        EXPECT_TRUE(driver->detail.contains(QString::fromUtf8(c.detail))) << driver->detail.toStdString();
        // A swapped package must be stopped before apt starts, while the last row needs a record
        // to prove that apt ran and its failure was passed on.
        EXPECT_EQ(!installerRecord().isEmpty(), c.aptRuns);
        EXPECT_TRUE(jail->staging().isEmpty());
    }
}

// The build's own cap on a package's size holds whatever the feed says, and
// a server that trickles is given up at the whole transfer's deadline.
TEST_F(UpdateFramework, APackageOverTheBuildsCapOrATrickleEndsTheDownload) {
    const Release big = release("0.2.0", randomBytes(64 * 1024));
    server.route("/feed.json", {feed({big})});
    serve(big);
    // The package has 65536 bytes and the cap is 32768. The refusal comes from the size the feed
    // states, so the server must see no request for the package.
    tweak = [](UpdateController::Config& c) { c.maxPackageBytes = 32 * 1024; };
    makeController();
    controller->checkForUpdates();
    ASSERT_TRUE(settle()) << hooks.join(", ").toStdString();
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->code, UpdateError::downloadFailed);
    EXPECT_TRUE(driver->detail.contains("more than the 32768")) << driver->detail.toStdString();
    EXPECT_EQ(server.requests("/quorline_0.2.0.deb"), 0);

    aborted.reset();
    cycleDone = false;
    server.route("/quorline_0.2.0.deb", {big.package, -1, 200});
    // Replacing tweak also drops the small cap for the next controller, so this time the download
    // starts and only the time limit can end it.
    tweak = [](UpdateController::Config& c) { c.downloadLimits = {10, 30, 0, 2}; };
    makeController();
    controller->checkForUpdates();
    ASSERT_TRUE(settle()) << hooks.join(", ").toStdString();
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->code, UpdateError::downloadFailed);
    EXPECT_TRUE(driver->detail.contains("did not answer in time")) << driver->detail.toStdString();
    EXPECT_TRUE(installerRecord().isEmpty());
}

TEST_F(UpdateFramework, AFailedDownloadOrCheckEndsInItsOutcomeWithNothingInstalled) {
    const QByteArray package = randomBytes(512 * 1024);
    // A second key pair, whose signatures are well formed but do not match the public key the
    // controller is given.
    TestKey otherKey;
    struct Case {
        const char* name;
        std::function<void(UpdateFramework&)> arrange;
        int code;
        const char* headline;
        const char* detail;
    } cases[] = {
        {"tampered package",
         [&](UpdateFramework& t) {
             Release r = t.release("0.2.0", package);
             // The feed is built before the package is altered, so it describes the good bytes
             // while the server sends the bad ones.
             t.server.route("/feed.json", {feed({r})});
             QByteArray bad = package;
             // XOR with a non-zero value changes the byte whatever it was, for example 0x00 to
             // 0x5a. The length stays the same, so the digest has to catch it.
             bad[1000] = char(bad[1000] ^ 0x5a);
             r.package = bad;
             t.serve(r);
         },
         UpdateError::damaged, "The update is damaged and was deleted.", "SHA-256"},
        {"wrong signature",
         [&](UpdateFramework& t) {
             Release r = t.release("0.2.0", package);
             // Replaced before the feed is built, so the served bytes agree with the feed and the
             // signature is the only thing wrong.
             r.signature = otherKey.sign(package);
             t.server.route("/feed.json", {feed({r})});
             t.serve(r);
         },
         UpdateError::damaged, "The update is damaged and was deleted.", "signature"},
        {"truncated download",
         [&](UpdateFramework& t) {
             const Release r = t.release("0.2.0", package);
             t.server.route("/feed.json", {feed({r})});
             // Sends 262144 of the 524288 bytes, so the transfer ends short of the stated size.
             t.serve(r, package.size() / 2);
         },
         UpdateError::downloadFailed, "The update could not be downloaded.", "downloaded"},
        {"older release in the feed",
         [&](UpdateFramework& t) { t.server.route("/feed.json", {feed({t.release("0.0.9", package)})}); },
         UpdateError::noUpdate, "You\u2019re up to date!", "0.1.0"},
        {"feed that is not JSON",
         [&](UpdateFramework& t) { t.server.route("/feed.json", {"<html>maintenance</html>"}); },
         UpdateError::feedInvalid, "The update check failed.", "not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hooks.clear();
        aborted.reset();
        noUpdate.reset();
        cycleDone = false;
        // Runs before the controller exists. Routes from earlier rows stay on the server, so each
        // row sets /feed.json anew.
        c.arrange(*this);
        makeController();
        controller->checkForUpdates();
        ASSERT_TRUE(settle()) << hooks.join(", ").toStdString();
        // Being up to date is reported through didNotFindUpdate and the failures through didAbort,
        // so the expected code decides which record is read.
        const std::optional<UpdateError>& e = c.code == UpdateError::noUpdate ? noUpdate : aborted;
        ASSERT_TRUE(e) << hooks.join(", ").toStdString();
        EXPECT_EQ(e->code, c.code);
        EXPECT_EQ(driver->headline, QString::fromUtf8(c.headline));
        EXPECT_TRUE(driver->detail.contains(QString::fromUtf8(c.detail))) << driver->detail.toStdString();
        EXPECT_TRUE(installerRecord().isEmpty());
        EXPECT_TRUE(downloads().isEmpty()) << downloads().join(", ").toStdString();
        // With no update the feed's newest release is named, for the indicator.
        if (c.code == UpdateError::noUpdate) {
            EXPECT_EQ(e->latestItem ? e->latestItem->version : QString(), "0.0.9");
        }
    }
}

TEST_F(UpdateFramework, AServerThatNeverAnswersIsGivenUpWithAClearText) {
    int port = 0;
    // Fills in port and returns a descriptor that the test closes itself once the check has
    // failed.
    const int silent = TlsLoopbackServer::silentListener(port);
    UpdateController::Delegate d;
    UpdateController::Config c;
    c.publicKey = key.publicKey();
    c.feedURL = QStringLiteral("https://127.0.0.1:%1/feed.json").arg(port);
    c.runningVersion = QStringLiteral("0.1.0");
    c.downloadDir = dir.file("downloads");
    // Short limits let the check give up well within the wait of 30 below.
    c.feedLimits = {2, 2, 1 << 20};
    c.firstScheduledDelay = 3600;
    std::optional<UpdateError> failure;
    bool probeResult = false;
    d.didAbort = [&](const UpdateError& e) { failure = e; };
    d.didFinishUpdateCycle = [&](UpdateCheckKind kind, const std::optional<UpdateError>&) {
        probeResult = kind == UpdateCheckKind::updateInformation;
    };
    auto scripted = std::make_unique<ScriptedDriver>();
    ScriptedDriver* shown = scripted.get();
    controller = std::make_unique<UpdateController>(std::move(c), std::move(d), std::move(scripted));
    controller->checkForUpdateInformation();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return failure.has_value(); }, 30));
    ::close(silent);
    EXPECT_EQ(failure->code, UpdateError::feedFailed);
    EXPECT_TRUE(failure->description.startsWith("The update feed could not be read: "))
        << failure->description.toStdString();
    // Waited for separately, since the abort can be reported before the cycle finishes and the
    // session ends.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return probeResult && !controller->sessionInProgress(); }, 5));
    // A check without a window shows nothing.
    EXPECT_FALSE(shown->messageShown);
    EXPECT_TRUE(shown->offered.empty());
}

TEST_F(UpdateFramework, AScheduledCheckLeavesTheUpdateWaitingUntilTheApplicationAsksForItsWindow) {
    const Release newer = release("0.2.0", randomBytes(2048));
    server.route("/feed.json", {feed({newer})});
    serve(newer);
    makeController();
    // Set in advance but used only once the window is shown, so the background check must not
    // consume it.
    driver->answer = UpdateChoice::skip;
    controller->checkForUpdatesInBackground();
    // settle would time out here: the cycle is done, but the session stays open with the update
    // waiting.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return cycleDone; }, 30));
    EXPECT_EQ(hooks, (QStringList{"found v0.2.0", "will show v0.2.0 through the app"}));
    EXPECT_TRUE(driver->offered.empty());
    EXPECT_TRUE(controller->sessionInProgress());

    controller->checkForUpdates();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !controller->sessionInProgress(); }, 10));
    ASSERT_EQ(driver->offered.size(), 1u);
    // hooks was not cleared, so this covers everything after the first two entries. No second
    // "found" appears because the user's check takes up the waiting session.
    EXPECT_EQ(hooks.mid(2), (QStringList{"skip", "session ends"}));
    EXPECT_EQ(server.requests("/quorline_0.2.0.deb"), 0);

    // A skipped version stays away from scheduled checks but not from the user's.
    cycleDone = false;
    hooks.clear();
    // Runs on the same controller that recorded the skip, so 0.2.0 is still in the feed but is
    // passed over.
    controller->checkForUpdatesInBackground();
    ASSERT_TRUE(settle());
    EXPECT_EQ(hooks.first(), "no update");
    cycleDone = false;
    hooks.clear();
    driver->answer = UpdateChoice::dismiss;
    controller->checkForUpdates();
    ASSERT_TRUE(settle());
    EXPECT_EQ(hooks.mid(0, 3), (QStringList{"found v0.2.0", "will show v0.2.0 in its window (user)", "later"}));
}

TEST_F(UpdateFramework, AReleaseTheInstallHelperWouldNotCallNewerIsNotOffered) {
    // dpkg orders "1.0" before "1.0b1"; the helper would refuse it after the password.
    const Release r = release("1.0", randomBytes(2048));
    server.route("/feed.json", {feed({r})});
    // The package is served even though it should not be fetched, so a wrong offer would show up
    // as a request in the count below.
    serve(r);
    tweak = [](UpdateController::Config& c) { c.runningVersion = QStringLiteral("1.0b1"); };
    makeController();
    controller->checkForUpdates();
    ASSERT_TRUE(settle()) << hooks.join(", ").toStdString();
    EXPECT_EQ(hooks.first(), "no update");
    EXPECT_TRUE(driver->offered.empty());
    EXPECT_EQ(server.requests("/quorline_1.0.deb"), 0);
}

TEST(UpdateInstallPlan, TheHelperThroughPolicyKitWhereAptExistsElseTheDesktopInstallerElseTheFolder) {
    // Stands in for the program search: a listed name resolves under /usr/bin, any other to an
    // empty string. The list is captured by value because the returned function outlives the
    // parameter.
    const auto which = [](QStringList present) {
        return [present](const QString& n) { return present.contains(n) ? "/usr/bin/" + n : QString(); };
    };
    const auto opener = [](QString app) { return [app](const QString&) { return app; }; };
    const QString helper = Bundle::helperPath(QStringLiteral("quorline-update-install"));
    const UpdateInstall::Package deb{QStringLiteral("/home/u/.local/share/Quorline/Updates/quorline-update-0.2.0.deb"),
                                     1234, QByteArray(32, '\x01'), QByteArray(64, '\x02')};
    auto p = UpdateInstall::plan(deb, which({"pkexec", "apt-get", "xdg-open"}), opener("gdebi.desktop"), helper);
    EXPECT_EQ(p.way, UpdateInstall::Way::apt);
    EXPECT_EQ(p.program, "/usr/bin/pkexec");
    // Nothing relative: pkexec starts the helper in root's home. No key: the
    // helper checks with the one it was built with.
    EXPECT_EQ(p.arguments,
              (QStringList{QFileInfo(helper).absoluteFilePath(), deb.path, "1234", QStringLiteral("01").repeated(32),
                           QString::fromLatin1(deb.signature.toBase64())}));
    // apt-get alone is not enough: without pkexec the plan falls back to the desktop's installer,
    // which gets just the package path.
    p = UpdateInstall::plan(deb, which({"apt-get", "xdg-open"}), opener("gdebi.desktop"), helper);
    EXPECT_EQ(p.way, UpdateInstall::Way::desktopInstaller);
    EXPECT_EQ(p.arguments, QStringList{deb.path});
    // pkexec without apt-get does not help either, and with no application for the file the plan
    // opens the folder that holds it.
    p = UpdateInstall::plan(deb, which({"pkexec", "xdg-open"}), opener(""), helper);
    EXPECT_EQ(p.way, UpdateInstall::Way::showFolder);
    EXPECT_EQ(p.arguments, QStringList{"/home/u/.local/share/Quorline/Updates"});
}

}  // namespace
