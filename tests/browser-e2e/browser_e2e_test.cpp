// End to end with a real browser: headless Chromium with a fresh profile
// loads our test extension, which opens a native-messaging port; Chromium
// starts the bridge through the host manifest in the profile, and the bridge
// relays to the Connect server running in this test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect/BrowserHosts.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectServer.h"
#include "platform/queues/RunLoop.h"
#include "support/TempDir.h"

using ConnectTestsA::FakeConsentUI;
using ConnectTestsA::Fixture;

namespace {

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) QFile::copy(from + "/" + name, to + "/" + name);
}

std::vector<std::string> typesIn(const QString& reportText) {
    std::vector<std::string> types;
    const auto list = nlohmann::json::parse(reportText.toStdString(), nullptr, false);
    if (!list.is_array()) return types;
    for (const auto& m : list) types.push_back(m.is_object() ? m.value("type", "") : "");
    return types;
}

}  // namespace

TEST(BrowserEndToEnd, ChromiumExtensionReachesTheServerThroughTheBridge) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    ASSERT_FALSE(chromium.isEmpty()) << "Debian's chromium is needed (scripts/setup installs it)";

    TempDir root;
    const QString connectDir = root.file("connect");
    // The manifest then names the development wrapper, which hands the bridge
    // this Connect folder: the path a development build takes.
    qputenv("QUORLINE_TEST_HOME", root.file("home").toUtf8());
    qputenv("QUORLINE_CONNECT_DIR", connectDir.toUtf8());

    auto f = Fixture::make(connectDir);
    ASSERT_TRUE(f);
    f->ui->mode = FakeConsentUI::Mode::allow;

    const QString profile = root.file("profile");
    const QString hosts = profile + "/NativeMessagingHosts";
    QDir().mkpath(hosts);
    const QString wrapper = BrowserHosts::executable();
    EXPECT_TRUE(wrapper.endsWith("/BrowserBridge/quorline-browser-bridge-dev")) << wrapper.toStdString();
    QFile manifest(hosts + "/" + BrowserHosts::hostName() + ".json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(BrowserHosts::manifest(wrapper, {TEST_EXTENSION_ID}));
    manifest.close();
    const QString extension = root.file("extension");
    copyFolder(TEST_EXTENSION_DIR, extension);

    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root.file("home"));
    env.insert("XDG_CONFIG_HOME", root.file("home/.config"));
    env.insert("XDG_CACHE_HOME", root.file("home/.cache"));
    env.remove("QUORLINE_CONNECT_DIR");  // only the wrapper names it
    browser.setProcessEnvironment(env);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    QStringList flags{"--headless=new",
                      "--disable-gpu",
                      "--disable-quic",
                      "--no-first-run",
                      "--disable-background-networking",
                      "--disable-component-update",
                      "--disable-sync",
                      "--user-data-dir=" + profile,
                      "--load-extension=" + extension,
                      "about:blank"};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) flags.prepend("--no-sandbox");
    browser.start(chromium, flags);
    ASSERT_TRUE(browser.waitForStarted(10000));

    auto reportOf = [&]() -> std::optional<QString> {
        for (const auto& [type, message] : f->sink->received)
            if (type == "read" && message.string("id") == QStringLiteral("report")) return message.string("text");
        return std::nullopt;
    };
    const bool reported = RunLoop::spinUntil([&] { return reportOf().has_value(); }, 120, 0.02);
    QByteArray output = browser.readAll();
    browser.terminate();
    if (!browser.waitForFinished(10000)) {
        browser.kill();
        browser.waitForFinished(5000);
    }
    ASSERT_TRUE(reported) << "no report from the extension; browser said:\n" << output.right(4000).toStdString();

    // The extension's own messages arrived, in order, on the real socket.
    ASSERT_GE(f->sink->received.size(), 2u);
    EXPECT_EQ(f->sink->received[0].first, "read");
    EXPECT_EQ(f->sink->received[0].second.string("text"), QStringLiteral("Hello from the browser."));
    // The bridge, not the extension, named the client: Chromium started it.
    ASSERT_EQ(f->ui->requests.size(), 1u);
    EXPECT_EQ(f->ui->requests[0].clientId, "com.fenwixlabs.quorline.chromium");
    EXPECT_EQ(f->ui->requests[0].appName, "Chromium");
    // Seen through our bridge to Debian's browser, which lives where only root writes.
    EXPECT_EQ(f->ui->requests[0].identity.string, "system:org.chromium.Chromium");
    EXPECT_TRUE(f->ui->requests[0].identity.verified);
    EXPECT_EQ(f->ui->requests[0].identity.via, "local:com.fenwixlabs.quorline.browser-bridge");

    // What the extension received: the bridge's answer, then the server's.
    const std::vector<std::string> expected{"bridge.opened", "consentPending", "consentGranted", "welcome", "pong"};
    EXPECT_EQ(typesIn(*reportOf()), expected) << reportOf()->toStdString();
    const auto list = nlohmann::json::parse(reportOf()->toStdString());
    EXPECT_EQ(list[0]["clientId"], "com.fenwixlabs.quorline.chromium");
    EXPECT_EQ(list[0]["browser"],
              (nlohmann::json{{"key", "chromium"}, {"name", "Chromium"}, {"bundleId", "org.chromium.Chromium"}}));
}
