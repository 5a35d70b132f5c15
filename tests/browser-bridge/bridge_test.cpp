// The native-messaging bridge as a browser runs it: a child process on pipes,
// in front of a real Connect server in this process or of a scripted
// application on a real socket.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <QFile>
#include <QFileInfo>
#include <sys/wait.h>
#include <unistd.h>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectServer.h"
#include "platform/process/CodeSignature.h"
#include "platform/queues/RunLoop.h"
#include "support/NativePort.h"
#include "support/ScriptedApp.h"
#include "support/TempDir.h"

using ConnectTestsA::FakeConsentUI;
using ConnectTestsA::Fixture;
using nlohmann::json;

namespace {

QProcessEnvironment bridgeEnv(const QString& connectDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_CONNECT_DIR", connectDir);
    env.remove("QUORLINE_APP_BUNDLE_ID");
    return env;
}

json bridgeError(const char* code, const char* message, bool fatal) {
    return json{{"type", "bridge.error"}, {"code", code}, {"message", message}, {"fatal", fatal}};
}

// A process id that no longer names a process.
pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string typeOf(const std::optional<json>& m) {
    return m && m->is_object() && m->contains("type") ? (*m)["type"].get<std::string>() : std::string("none");
}

}  // namespace

// Each case of reaching no application, or of a wrong first message: the
// exact error, and the bridge ends with status 0.
TEST(BrowserBridge, GivesEachOpeningErrorWithItsTextAndExits) {
    struct Case {
        const char* name;
        std::function<void(const QString& dir, QProcessEnvironment& env, std::unique_ptr<ScriptedApp>& app)> arrange;
        std::function<void(NativePort&)> first;
        json expected;
    };
    auto open = [](bool launch) { return [launch](NativePort& p) { p.write({{"type", "bridge.open"}, {"launch", launch}}); }; };
    const std::vector<Case> cases{
        {"no discovery file", [](auto&, auto&, auto&) {}, open(false),
         bridgeError("notRunning", "Quorline is not running.", true)},
        {"discovery names a dead pid",
         [](const QString& dir, auto&, auto& app) { app = std::make_unique<ScriptedApp>(dir, deadPid()); }, open(false),
         bridgeError("notRunning", "Quorline is not running.", true)},
        {"pid out of range",
         [](const QString& dir, auto&, auto& app) { app = std::make_unique<ScriptedApp>(dir, 4294967297LL + ::getpid()); },
         open(false), bridgeError("notRunning", "Quorline is not running.", true)},
        {"socket refuses",
         [](const QString& dir, auto&, auto& app) {
             app = std::make_unique<ScriptedApp>(dir);
             QFile::remove(app->socketPath());
         },
         open(false), bridgeError("notRunning", "Quorline is not running.", true)},
        {"empty application id", [](auto&, QProcessEnvironment& env, auto&) { env.insert("QUORLINE_APP_BUNDLE_ID", ""); },
         open(true), bridgeError("notInstalled", "Quorline is not installed.", true)},
        {"application id that is a path",
         [](auto&, QProcessEnvironment& env, auto&) { env.insert("QUORLINE_APP_BUNDLE_ID", "../../com.quorline.app.dev"); },
         open(true), bridgeError("notInstalled", "Quorline is not installed.", true)},
        {"first message is a hello", [](auto&, auto&, auto&) {},
         [](NativePort& p) { p.write({{"type", "hello"}}); },
         bridgeError("protocolError", "The first message must be bridge.open.", true)},
        // Nested 500,000 deep: refused before a value is built.
        {"first message nested too deep", [](auto&, auto&, auto&) {},
         [](NativePort& p) { p.writeRaw("{\"type\":\"bridge.open\",\"x\":" + QByteArray(500000, '[') + QByteArray(500000, ']') + "}"); },
         bridgeError("protocolError", "The first message must be bridge.open.", true)},
        {"first message of 2 MiB", [](auto&, auto&, auto&) {},
         [](NativePort& p) { p.writeRaw(QByteArray(2 * 1024 * 1024, ' ')); },
         bridgeError("protocolError", "The first message must be bridge.open.", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        QProcessEnvironment env = bridgeEnv(dir.path());
        std::unique_ptr<ScriptedApp> app;
        c.arrange(dir.path(), env, app);
        NativePort port(env);
        c.first(port);
        EXPECT_EQ(port.next(), c.expected);
        EXPECT_FALSE(port.next(1).has_value());
        EXPECT_EQ(port.exitStatus(), 0);
    }
}

TEST(BrowserBridge, EndOfInputBeforeAnyMessageSendsNothing) {
    TempDir dir;
    NativePort port(bridgeEnv(dir.path()));
    port.closeInput();
    EXPECT_FALSE(port.next(2).has_value());
    EXPECT_EQ(port.exitStatus(), 0);
}

// A whole session against the real server: the bridge answers "bridge.opened",
// stamps its own identity into "hello" whatever the extension claims, relays
// both ways, survives a refused message, and reports the server's close.
TEST(BrowserBridge, RelaysASessionWithARealServer) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    f->ui->mode = FakeConsentUI::Mode::allow;
    // The bridge's parent is this test program; the server takes it for a
    // system-installed browser (the real rule drops a bridge of anything else).
    f->server->resolveParentCode = [](pid_t) {
        return std::optional(ConnectCodeInfo(CodeSignature::systemTeam(), QStringLiteral("org.example.Browser")));
    };
    NativePort port(bridgeEnv(f->dir));
    port.write({{"type", "bridge.open"}});
    const auto opened = port.next();
    ASSERT_EQ(typeOf(opened), "bridge.opened");
    EXPECT_EQ((*opened)["clientId"], "com.fenwixlabs.quorline.chromium");
    // Started by this test program, not by a known browser.
    EXPECT_EQ((*opened)["browser"], (json{{"key", "chromium"}, {"name", "tests_browser_bridge"}, {"bundleId", nullptr}}));
    EXPECT_TRUE((*opened)["server"].is_object() && (*opened)["server"].contains("name"));

    // Pretty-printed with line breaks: still one Connect line.
    port.writeRaw(QByteArray::fromStdString(
        json{{"type", "hello"}, {"protocol", "quorline-connect"}, {"versions", {1}},
             {"client", {{"id", "com.example.chosen"}, {"name", "Chosen"}, {"bundleId", "x.y"}, {"version", "3.1"}}}}
            .dump(2)));
    EXPECT_EQ(typeOf(port.next()), "consentPending");
    EXPECT_EQ(typeOf(port.next()), "consentGranted");
    EXPECT_EQ(typeOf(port.next()), "welcome");
    const auto connection = ConnectTestsA::serverConnection(*f, "com.fenwixlabs.quorline.chromium");
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->clientName, "tests_browser_bridge");
    ASSERT_EQ(f->ui->requests.size(), 1u);
    EXPECT_EQ(f->ui->requests[0].clientId, "com.fenwixlabs.quorline.chromium");
    // Recognised as our own bridge by its path: the identity is the browser's.
    EXPECT_EQ(f->ui->requests[0].identity.string, "system:org.example.Browser");
    EXPECT_EQ(f->ui->requests[0].identity.via, "local:com.fenwixlabs.quorline.browser-bridge");

    port.writeRaw(QByteArray(1048576, ' '));
    EXPECT_EQ(port.next(), bridgeError("frameTooLarge", "A message over 1 MiB cannot be relayed; split the text.", false));
    port.writeRaw("[1, 2]");
    EXPECT_EQ(port.next(), bridgeError("invalidMessage", "Not a JSON object with a type, or over the limit.", false));
    port.writeRaw("{\"type\":\"ping\",\"deep\":" + QByteArray(500000, '[') + QByteArray(500000, ']') + "}");
    EXPECT_EQ(port.next(), bridgeError("invalidMessage", "Not a JSON object with a type, or over the limit.", false));
    port.write({{"type", "bridge.open"}});  // ignored once open
    // 1,048,575 bytes: its line, LF included, is exactly the limit.
    const std::string head = R"({"type":"ping","pad":")";
    port.writeRaw(QByteArray::fromStdString(head + std::string(1048575 - head.size() - 2, 'p') + "\"}"));
    EXPECT_EQ(typeOf(port.next()), "pong");

    f->server->stop();
    EXPECT_EQ(port.next(), (json{{"type", "bridge.closed"}, {"reason", "quorlineClosed"}}));
    EXPECT_FALSE(port.next(1).has_value());
    EXPECT_EQ(port.exitStatus(), 0);
}

// Our bridge started by a program that is no known browser is dropped at
// accept: the browser behind it cannot be named.
TEST(BrowserBridge, ABridgeOfAnUnknownProgramIsDroppedByTheServer) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    NativePort port(bridgeEnv(f->dir));
    port.write({{"type", "bridge.open"}});
    EXPECT_EQ(typeOf(port.next()), "bridge.opened");
    EXPECT_EQ(port.next(), (json{{"type", "bridge.closed"}, {"reason", "quorlineClosed"}}));
    EXPECT_EQ(port.exitStatus(), 0);
    EXPECT_TRUE(f->ui->requests.empty());
}

// The application's lines: CR LF and blank lines handled, non-objects dropped,
// and a line over the limit ends the bridge with a fatal error.
TEST(BrowserBridge, CutsTheApplicationsLinesAndRefusesAnOversizedOne) {
    TempDir dir;
    ScriptedApp app(dir.path());
    ASSERT_TRUE(app.listening());
    QProcessEnvironment env = bridgeEnv(dir.path());
    env.insert("QUORLINE_BRIDGE_DEBUG", "1");
    NativePort port(env);
    port.write({{"type", "bridge.open"}});
    const auto peer = app.accept();
    ASSERT_TRUE(peer);
    EXPECT_EQ(typeOf(port.next()), "bridge.opened");
    app.send(*peer, "\r\n[1]\nnot json\n{\"type\":\"a\"}\r\n");
    EXPECT_EQ(port.next(), (json{{"type", "a"}}));
    std::string big(1048577, 'x');
    big[1048576] = '\n';
    app.send(*peer, QByteArray::fromStdString(big));
    EXPECT_EQ(port.next(), bridgeError("frameTooLarge", "Quorline sent a frame over the limit.", true));
    EXPECT_EQ(port.exitStatus(), 0);
    const QString log = port.standardError();
    EXPECT_TRUE(log.contains("quorline-bridge: dropped a malformed 3-byte frame from Quorline")) << log.toStdString();
    EXPECT_TRUE(log.contains("quorline-bridge: started for chromium (unknown bundle) origin=chrome-extension://testextension/"));
}

// With nothing running and "launch" asked, the bridge executes the install's
// own program with --connect and opens once that program serves.
TEST(BrowserBridge, LaunchesTheInstalledApplicationWithConnect) {
    TempDir root;
    const QString install = root.file("prefix");
    QDir().mkpath(install + "/bin");
    QDir().mkpath(install + "/libexec/quorline");
    const QString bridge = install + "/libexec/quorline/quorline-browser-bridge";
    ASSERT_TRUE(QFile::copy(NativePort::bridgePath(), bridge));
    // The stand-in application notes how it was started; the test then serves.
    const QString marker = root.file("launched-with");
    QFile app(install + "/bin/Quorline");
    ASSERT_TRUE(app.open(QIODevice::WriteOnly));
    app.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker + "'\n").toUtf8());
    app.close();
    app.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString connectDir = root.file("connect");
    QDir().mkpath(connectDir);
    NativePort port(bridgeEnv(connectDir), bridge);
    port.write({{"type", "bridge.open"}, {"launch", true}});
    EXPECT_EQ(port.next(), (json{{"type", "bridge.launching"}}));
    ASSERT_TRUE(RunLoop::spinUntil([&] { return QFileInfo(marker).size() > 0; }, 5));
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "--connect\n");

    auto f = Fixture::make(connectDir);
    ASSERT_TRUE(f);
    EXPECT_EQ(typeOf(port.next(8)), "bridge.opened");
}
