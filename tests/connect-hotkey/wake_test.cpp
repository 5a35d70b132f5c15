// Wakes through the real desktop: a temporary desktop entry registered in
// mimeapps.list as the handler of a test scheme is started by its Exec line
// and records the URL it was given.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connect-sessions/HotkeyRouter.h"
#include "connect-sessions/SystemHotkeyEnvironment.h"
#include "platform/queues/RunLoop.h"
#include "support/TempDir.h"
#include "support/WriteFile.h"

namespace {

void write(const QString& path, const QByteArray& content, bool executable = false) {
    writeFile(path, content, executable);
}

// A shell script that stores its first argument. It writes to a `.tmp` file and renames it, so the
// record is complete as soon as it exists, and the tests may read it at once. `printf '%s'` adds
// no newline, which the exact comparison of the URL relies on. The path stands in single quotes
// and must not contain one.
QByteArray recorder(const QString& record) {
    return "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + ".tmp' && mv '" + record.toUtf8() + ".tmp' '" +
           record.toUtf8() + "'\n";
}

// Declares the application's wake scheme. Both values go into the XML unescaped, so they must be
// free of markup characters.
QByteArray infoPlist(const QString& bundleId, const QString& scheme) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           bundleId.toUtf8() +
           "</string><key>QuorlineConnect</key><dict><key>Versions</key><array><integer>1</integer></array>"
           "<key>HotkeyTarget</key><true/><key>WakeURLScheme</key><string>" +
           scheme.toUtf8() + "</string></dict></dict></plist>\n";
}

// `exec` is copied verbatim: the caller quotes a program path with blanks and adds the `%u` that
// receives the URL.
QByteArray desktopEntry(const QString& exec, const QString& scheme) {
    return "[Desktop Entry]\nType=Application\nName=Test Notes\nExec=" + exec.toUtf8() +
           "\nMimeType=x-scheme-handler/" + scheme.toUtf8() + ";\n";
}

// Builds a small desktop inside a temporary directory. The scheme leads through mimeapps.list to a
// desktop entry, its Exec line to a program in the bundle, and the bundle's Info.plist to the id
// that is compared with the pressed application's.
class WakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything is overwritten. `qgetenv` gives a null array for an unset
        // variable, which lets `TearDown` unset it again instead of leaving it empty.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            saved.emplace_back(name, qgetenv(name));
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        // These two directories are never created, so entries installed on the machine cannot
        // answer for the test scheme.
        qputenv("XDG_DATA_DIRS", (dir.path() + "/nodata").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + "/noconfig").toUtf8());
        // The application: a bundle whose program records its argument; the
        // path has a blank to show the Exec line is split, not passed to a shell.
        bundle = dir.path() + "/Apps/Test Notes.app";
        write(bundle + "/Contents/Info.plist", infoPlist("com.example.notes", "quorlinetestnotes"));
        write(bundle + "/Contents/MacOS/notes", recorder(record), true);
        write(dir.path() + "/data/applications/com.example.notes.desktop",
              desktopEntry("\"" + bundle + "/Contents/MacOS/notes\" %u", "quorlinetestnotes"));
        write(dir.path() + "/config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/quorlinetestnotes=com.example.notes.desktop;\n");
        // The router comes last, when the variables and files it depends on are in place.
        router = HotkeyRouter::make(std::make_shared<SystemHotkeyEnvironment>());
        // With no connected client there is nobody to ask directly, so a press has to go through a
        // wake.
        router->connections = [] { return std::vector<std::shared_ptr<ConnectConnection>>{}; };
        router->settings = [] { return ConnectSettings(); };
        router->log = [this](const QString& line) { logs << line; };
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }

    void press() {
        router->handlePress(Frontmost(4242, QStringLiteral("com.example.notes"), bundle, false),
                            [this] { ++fallbacks; });
    }
    // The request id is generated inside the router, and the log line of the wake is where the
    // test picks it up. Without such a line the result is empty, and the length check in the test
    // fails with the whole log.
    QString requestIdFromLog() const {
        static const QRegularExpression wake(QStringLiteral(" wake quorlinetestnotes:// req=(\\S+)$"));
        for (const QString& line : logs)
            if (auto m = wake.match(line); m.hasMatch()) return m.captured(1);
        return {};
    }

    TempDir dir{QStringLiteral("quorline-wake-")};
    std::vector<std::pair<const char*, QByteArray>> saved;
    QString bundle;
    // Initialised from `dir`, so it must stay declared after it.
    QString record = dir.path() + "/opened.txt";
    std::shared_ptr<HotkeyRouter> router;
    QStringList logs;
    int fallbacks = 0;
};

TEST_F(WakeTest, TheDeclaredHandlerReceivesTheExactWakeURL) {
    press();
    const QString id = requestIdFromLog();
    ASSERT_EQ(id.size(), 22) << logs.join('\n').toStdString();
    ASSERT_TRUE(RunLoop::spinUntil([this] { return QFile::exists(record); }, 30));
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "quorlinetestnotes://quorline-connect/read?requestId=" + id + "&v=1");
    EXPECT_EQ(fallbacks, 0);
    // The handler only records the URL and never connects, so the press is still pending in its
    // waking state.
    ASSERT_TRUE(router->press);
    EXPECT_TRUE(router->press->waking);
}

TEST_F(WakeTest, ASchemeHandledByAnotherApplicationOpensNothing) {
    const QString other = dir.path() + "/other-opened.txt";
    // The application's own entry stays registered, but the default for the scheme now names
    // another program outside the bundle. The press must fall back rather than start either one,
    // which is why both record files are watched.
    write(dir.path() + "/data/applications/org.example.other.desktop",
          desktopEntry(dir.path() + "/other %u", "quorlinetestnotes"));
    write(dir.path() + "/other", recorder(other), true);
    write(dir.path() + "/config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/quorlinetestnotes=org.example.other.desktop;\n");
    press();
    ASSERT_FALSE(router->history.empty());
    EXPECT_EQ(router->history.back(), PendingRequest::Outcome::fellBack(QStringLiteral("handlerMismatch")));
    EXPECT_EQ(fallbacks, 1);
    // Nothing was started: give a wrongly started handler time to write.
    EXPECT_FALSE(RunLoop::spinUntil([&] { return QFile::exists(other) || QFile::exists(record); }, 1.0));
}

TEST_F(WakeTest, AnEntryThatIsNotTheAppsOwnIsNotLaunchedEvenWhenAsked) {
    // The environment re-checks at open time that the handler's program lies
    // in the application's bundle.
    SystemHotkeyEnvironment env;
    // `result` starts out true, so the later check passes only if the callback really delivered
    // false.
    bool result = true, called = false;
    // The scheme does have a handler, but its program lies in `Test Notes.app`, not in the
    // `Elsewhere.app` named here.
    env.open("quorlinetestnotes://quorline-connect/read?requestId=x&v=1", dir.path() + "/Apps/Elsewhere.app", false,
             [&](bool ok) {
                 result = ok;
                 called = true;
             });
    ASSERT_TRUE(RunLoop::spinUntil([&] { return called; }, 10));
    EXPECT_FALSE(result);
    EXPECT_FALSE(RunLoop::spinUntil([&] { return QFile::exists(record); }, 1.0));
}

TEST_F(WakeTest, HandlerIsTheBundleIdOfTheEntrysProgram) {
    SystemHotkeyEnvironment env;
    // The id comes from the bundle around the entry's program. A scheme without an entry gives no
    // id at all.
    EXPECT_EQ(env.handler("quorlinetestnotes://x", bundle), QStringLiteral("com.example.notes"));
    EXPECT_EQ(env.handler("quorlinenobody://x", bundle), std::nullopt);
}

TEST(DebugPress, IsRefusedInTheReleaseVariant) {
    EXPECT_FALSE(HotkeyRouter::debugPressesAllowed(QStringLiteral("com.quorline.app")));
    EXPECT_TRUE(HotkeyRouter::debugPressesAllowed(QStringLiteral("com.quorline.app.dev")));
}

}  // namespace
