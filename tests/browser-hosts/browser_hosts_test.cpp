// Writing, refreshing and removing the browsers' host manifests on disk, in
// a test home with the development override, as the Connections pane and the
// launch do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <nlohmann/json.hpp>

#include "connect/BrowserHosts.h"
#include "connect/ConnectPaths.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "support/TempDir.h"

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BrowserHostsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before anything reads the constants: this program's state lives in the test home.
        static TempDir home;
        qputenv("QUORLINE_TEST_HOME", home.path().toUtf8());
        ASSERT_EQ(kTestHome(), home.path());
    }
    void SetUp() override {
        qputenv("QUORLINE_BROWSER_HOSTS_DIR", hosts.path().toUtf8());
        qputenv("QUORLINE_CONNECT_DIR", connect.file("Connect").toUtf8());
        Log::setConnectTap([this](const QString& line) { log << line; });
    }
    void TearDown() override {
        Log::setConnectTap({});
        qunsetenv("QUORLINE_BROWSER_HOSTS_DIR");
        qunsetenv("QUORLINE_CONNECT_DIR");
    }
    bool logged(const QString& needle) const {
        return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.contains(needle); });
    }
    QString manifestFile() const { return hosts.file(BrowserHosts::hostName() + ".json"); }

    TempDir hosts;
    TempDir connect;
    QStringList log;
};

}  // namespace

// The manifest names the development wrapper, which runs the bridge with this
// Connect folder: the real shell runs it and the bridge sees the folder.
TEST_F(BrowserHostsTest, InstallWritesTheManifestAndAWrapperThatRuns) {
    ASSERT_TRUE(BrowserHosts::available());
    ASSERT_TRUE(BrowserHosts::install("chrome"));
    EXPECT_TRUE(logged("browser host written for chrome")) << log.join('\n').toStdString();
    const auto manifest = nlohmann::json::parse(readAll(manifestFile()).toStdString(), nullptr, false);
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest["allowed_origins"], nlohmann::json::array({"chrome-extension://pobnclkgjihdfeampobnclkgjihdfeam/"}));
    const QString script = QString::fromStdString(manifest["path"].get<std::string>());
    EXPECT_EQ(script, kSupportDir() + "/BrowserBridge/quorline-browser-bridge-dev");
    EXPECT_EQ(QFileInfo(script).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The wrapper passes its arguments on and names the folder for the bridge;
    // with nothing running there, the bridge answers that Quorline is not running.
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QUORLINE_CONNECT_DIR");
    env.insert("QUORLINE_BRIDGE_DEBUG", "1");
    run.setProcessEnvironment(env);
    run.start(script, {"chrome-extension://x/"});
    ASSERT_TRUE(run.waitForStarted(5000));
    const QByteArray open = R"({"type":"bridge.open"})";
    const quint32 length = static_cast<quint32>(open.size());
    run.write(QByteArray(reinterpret_cast<const char*>(&length), 4) + open);
    run.closeWriteChannel();
    ASSERT_TRUE(run.waitForFinished(10000));
    const QByteArray out = run.readAllStandardOutput();
    EXPECT_TRUE(out.contains("\"code\":\"notRunning\"")) << out.toStdString();
    EXPECT_TRUE(run.readAllStandardError().contains("origin=chrome-extension://x/"));
}

TEST_F(BrowserHostsTest, RemoveAndRefreshTouchOnlyOurOwnManifest) {
    // Another host's file under our name is not ours: neither removed nor rewritten.
    const QByteArray foreign = R"({"name":"org.example.other","path":"/x"})";
    QFile f(manifestFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(foreign);
    f.close();
    BrowserHosts::remove("chrome");
    BrowserHosts::refreshInstalled();
    EXPECT_EQ(readAll(manifestFile()), foreign);

    QFile::remove(manifestFile());
    BrowserHosts::refreshInstalled();
    EXPECT_FALSE(QFileInfo::exists(manifestFile()));  // none is created

    ASSERT_TRUE(BrowserHosts::install("brave"));
    QFile stale(manifestFile());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(R"({"name":")" + BrowserHosts::hostName().toUtf8() + R"(","path":"/old/bridge"})");
    stale.close();
    BrowserHosts::refreshInstalled();
    EXPECT_FALSE(readAll(manifestFile()).contains("/old/bridge"));
    BrowserHosts::remove("brave");
    EXPECT_FALSE(QFileInfo::exists(manifestFile()));
    EXPECT_TRUE(logged("browser host removed for brave")) << log.join('\n').toStdString();
}

TEST_F(BrowserHostsTest, NothingForArcOrAnUnknownKey) {
    EXPECT_FALSE(BrowserHosts::install("arc"));
    EXPECT_FALSE(BrowserHosts::install("netscape"));
    EXPECT_FALSE(QFileInfo::exists(manifestFile()));
}

// Without the override, only browsers that have run get a manifest.
TEST(BrowserHostFolders, OnlyWhereTheBrowserHasRun) {
    TempDir home;
    const BrowserHosts::Browser chrome = *BrowserHosts::browser("chrome");
    EXPECT_TRUE(BrowserHosts::manifestsDirs(chrome, {{"XDG_CONFIG_HOME", home.path()}}, "/nowhere").isEmpty() ||
                kTestHome());
    QDir().mkpath(home.file(".config/chromium"));
    const QStringList dirs = BrowserHosts::manifestsDirs(chrome, {}, home.path());
    if (kTestHome()) {
        EXPECT_TRUE(dirs.isEmpty());  // a test home never reaches a browser's folder
    } else {
        EXPECT_EQ(dirs, QStringList{home.file(".config/chromium/NativeMessagingHosts")});
    }
}
