// Linux applications as Connect's peers on a real desktop: a fixture
// application known only by its desktop entry (in private XDG folders) with
// a window of its class, a Connect client started by the entry's Exec line,
// its declaration in the entry's own keys and its icon in the hicolor theme.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

#include "connect-consent/ConsentPanel.h"
#include "connect-consent/ConsentPrompt.h"
#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-sessions/ConnectPillModel.h"
#include "connect-sessions/HotkeyRouter.h"
#include "connect-sessions/SystemHotkeyEnvironment.h"
#include "connect-sessions/pill/ConnectPillWindow.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "connect/Frontmost.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "platform/files/Bundle.h"
#include "platform/queues/RunLoop.h"
#include "support/ReadingEngineHome.h"
#include "support/TempDir.h"
#include "support/WriteFile.h"
#include "windows/settings/ConnectionsPane.h"

namespace {

// One home for the program, before any path is taken from it: the
// application started by a test must find what the test wrote there.
class AppsHome : public ::testing::Environment {
public:
    // GoogleTest runs the SetUp of a registered environment before the first test's fixture is set
    // up, so the home is fixed by the time a test asks for preferences, logs or Connect's folder.
    void SetUp() override { readingtest::homeRoot(QStringLiteral("ql-connect-apps-")); }
};
// The call matters, not the variable: it runs during static initialisation, ahead of main.
// GoogleTest owns the environment from then on and deletes it itself.
[[maybe_unused]] auto* home = ::testing::AddGlobalTestEnvironment(new AppsHome);

using ConnectTestsA::Fixture;
using Mode = ConnectTestsA::FakeConsentUI::Mode;

// The fixture's icon colour: nothing else on the bed is this colour.
const QColor kIconColour(0xd0, 0x20, 0xc0);

void write(const QString& path, const QByteArray& content, bool executable = false) {
    writeFile(path, content, executable);
}

// Drawn at 64 by 64 to suit the hicolor/64x64 folder it is saved in. The rounded square less its
// three white bars leaves roughly 3,100 pixels of kIconColour, the number the pixel limits in the
// tests can be measured against.
QImage fixtureIcon() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kIconColour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(16, 18, 32, 4));
    p.drawRect(QRectF(16, 30, 32, 4));
    p.drawRect(QRectF(16, 42, 20, 4));
    return image;
}

// Gives each test private XDG folders with one desktop entry and its icon, and a Connect server of
// its own. Tests follow the client process only through the log it writes, which they poll with
// clientSaid.
class AppsOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // The old values are kept before anything is replaced. qgetenv gives a null array for an
        // unset variable and an empty one for a variable set to nothing, and TearDown relies on
        // that difference.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            saved.emplace_back(name, qgetenv(name));
        // All four variables are replaced, not extended, so a lookup through them meets the
        // fixture's entry and icon and not those installed on the machine.
        qputenv("XDG_DATA_HOME", (dir.path() + "/home-data").toUtf8());
        qputenv("XDG_DATA_DIRS", (dir.path() + "/sys").toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/home-config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + "/etc").toUtf8());
        // An icon theme is searched by name: the file name without .png has to equal the entry's
        // Icon value, or the entry has no icon to show.
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/sys/icons/hicolor/64x64/apps"));
        ASSERT_TRUE(fixtureIcon().save(dir.path() + "/sys/icons/hicolor/64x64/apps/org.example.QuorlineNotes.png"));
        // The client is a script: the application is the script, not python.
        const QString client = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/quorline-notes-client.py";
        // Exec names the script itself, with no interpreter before it, so the file needs its
        // executable bit to start at all.
        ASSERT_TRUE(QFileInfo(client).isExecutable()) << client.toStdString();
        entryPath = dir.path() + "/sys/applications/org.example.QuorlineNotes.desktop";
        // StartupWMClass has to equal the class showWindow gives its window, as that ties the
        // window to this entry. The wake scheme appears twice, once in MimeType to make the entry
        // its handler and once as the declared wake scheme. Exec receives the URL in place of %u,
        // and its path is quoted in case it holds spaces.
        write(entryPath, "[Desktop Entry]\nType=Application\nName=Quorline Notes\nExec=\"" + client.toUtf8() +
                             "\" %u\nIcon=org.example.QuorlineNotes\nStartupWMClass=QuorlineNotes\n"
                             "MimeType=x-scheme-handler/x-quorline-notes;\n"
                             "X-Quorline-Connect-Versions=1;\nX-Quorline-Connect-HotkeyTarget=true\n"
                             "X-Quorline-Connect-WakeURLScheme=x-quorline-notes\n");
        f = Fixture::make();
        ASSERT_TRUE(f);
        // Set in this process's environment, so that programs started from here inherit them and
        // the client finds both the server's folder and the file to log to.
        qputenv("QUORLINE_NOTES_CONNECT_DIR", f->dir.toUtf8());
        qputenv("QUORLINE_NOTES_LOG", clientLog.toUtf8());
        clientPath = client;
    }
    // Runs even when an ASSERT in SetUp stopped it halfway, so client and f may both be null here.
    // The client goes first, while the server it talks to still exists.
    void TearDown() override {
        if (client) {
            client->kill();
            client->waitForFinished(5000);
        }
        if (f) f->tearDown();
        for (const auto& [name, value] : saved) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }
    // A log that cannot be opened counts as no lines, so polling may begin before the client has
    // started. The file is read afresh on each call.
    QStringList clientLines() const {
        QFile file(clientLog);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool clientSaid(const QString& prefix) const {
        for (const QString& line : clientLines())
            if (line.startsWith(prefix)) return true;
        return false;
    }
    // The window of the fixture application, in front.
    std::unique_ptr<desktop::HelperWindow> showWindow() {
        // The checks in here are EXPECTs because ASSERT can only be used in a function returning
        // void. The wait for the active window matters to callers: a shortcut is judged by the
        // application in front when it is pressed.
        auto window = std::make_unique<desktop::HelperWindow>(
            QStringList{"--title", "Quorline Notes", "--class", "QuorlineNotes"});
        EXPECT_TRUE(window->window()) << "the window never had the focus";
        if (window->window()) desktop::activate(*window->window());
        EXPECT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == window->pid(); }, 15));
        return window;
    }
    std::shared_ptr<ConnectConnection> connectionFromClient() const {
        // A connection may have no identity yet and is passed over. The id is looked for inside
        // the string because it carries a prefix, as in "unverified:org.example.notes". Null means
        // no such client is connected.
        for (const auto& c : f->server->connections())
            if (c->identity && c->identity->string.contains(QLatin1String("org.example.notes"))) return c;
        return nullptr;
    }
    static int iconPixels(const QImage& shot) { return desktop::countColour(shot, kIconColour); }

    // Has to stay above clientLog, whose initialiser calls dir.path(): members are initialised in
    // the order they are declared. It is also destroyed after them, so the folder outlasts the
    // server fixture and the client.
    TempDir dir{QStringLiteral("quorline-apps-")};
    // The names are string literals, so the bare pointers stay valid until TearDown uses them.
    std::vector<std::pair<const char*, QByteArray>> saved;
    std::unique_ptr<Fixture> f;
    std::unique_ptr<QProcess> client;
    QString entryPath, clientPath;
    QString clientLog = dir.path() + "/client.log";
};

// The press, the desktop lookup and the started process are real; consent is answered by the
// fixture's fake. The test itself takes the session router's part, calling claimsRead and then
// readOutcome once the read has arrived.
TEST_F(AppsOnDesktop, TheShortcutInFrontOfTheApplicationWakesItThroughItsEntryAndTheReadFollowsItsHello) {
    auto router = HotkeyRouter::make(std::make_shared<SystemHotkeyEnvironment>());
    Fixture* fx = f.get();
    router->connections = [fx] { return fx->server->connections(); };
    router->settings = [] { return ConnectSettings(); };
    QStringList logs;
    router->log = [&logs](const QString& line) { logs << line; };
    f->server->hotkey = router;
    f->ui->mode = Mode::allow;
    // The read the woken client sends completes the press, as the session
    // router reports it.
    auto* sink = f->sink.get();
    const auto window = showWindow();

    const auto front = Frontmost::current();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, window->pid());
    EXPECT_EQ(front->bundleId, "org.example.QuorlineNotes");
    EXPECT_EQ(front->bundleURL, QFileInfo(entryPath).absoluteFilePath());

    // Counts how often the router hands the press back through its callback. It has to stay 0,
    // since a woken client is to answer the press.
    int fallbacks = 0;
    router->handlePress(front, [&] { ++fallbacks; });
    ASSERT_TRUE(desktop::waitUntil([&] { return clientSaid("got readRequest"); }, 30))
        << logs.join('\n').toStdString() << "\n" << clientLines().join('\n').toStdString();
    // The entry was started with the exact wake URL of the press.
    const QString started = clientLines().value(0);
    ASSERT_TRUE(router->press && router->press->requestId);
    const QString id = *router->press->requestId;
    EXPECT_EQ(started, "started x-quorline-notes://quorline-connect/read?requestId=" + id + "&v=1");
    // The client's log line above only shows that the request reached it. This waits for the other
    // direction, a read at the server that names the same id.
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            for (const auto& [type, message] : sink->received)
                if (type == QLatin1String("read") && message.string(QStringLiteral("requestId")) == id) return true;
            return false;
        },
        15));
    // As the session router does with a read that names a request id.
    const auto woken = connectionFromClient();
    ASSERT_TRUE(woken);
    EXPECT_TRUE(router->claimsRead(woken, id));
    router->readOutcome(id, QStringLiteral("notes-1"));
    // An ASSERT, because back() on an empty history would be undefined behaviour.
    ASSERT_FALSE(router->history.empty()) << logs.join('\n').toStdString();
    EXPECT_EQ(router->history.back(), PendingRequest::Outcome::routed(QStringLiteral("notes-1")));
    EXPECT_EQ(fallbacks, 0);
    EXPECT_TRUE(logs.filter(QStringLiteral("via=wake")).size() == 1) << logs.join('\n').toStdString();
    // The woken client was asked about as the application it belongs to.
    ASSERT_FALSE(f->ui->requests.empty());
    // The string holds org.example.notes, which is not the entry's id. The path is what ties the
    // client to its desktop entry, and neither the script nor python stands in for it.
    EXPECT_EQ(f->ui->requests.back().identity.bundlePath, QFileInfo(entryPath).absoluteFilePath());
    EXPECT_EQ(f->ui->requests.back().identity.string, "unverified:org.example.notes");
}

// The client is started directly here, not through its entry, so the server has to find the entry
// from the running process. The real prompt replaces the fake one, and the client gets no welcome
// until Allow is clicked.
TEST_F(AppsOnDesktop, TheConsentPromptAndThePillShowTheApplicationsIcon) {
    auto prompt = ConsentPrompt::make();
    f->server->consentUI = prompt;
    client = std::make_unique<QProcess>();
    client->start(clientPath, {});
    ASSERT_TRUE(client->waitForStarted(10000));
    const QString title = QStringLiteral("“Quorline Notes” wants to use Quorline");
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return prompt->panel && prompt->panel->isVisible() && prompt->panel->windowTitle() == title; }, 30))
        << clientLines().join('\n').toStdString();
    ASSERT_TRUE(desktop::waitForWindow(title, 15));
    RunLoop::spin(0.3);  // let it paint
    const QImage consent = desktop::screenshot(prompt->panel->winId());
    // QImage::save does not create folders, so the next line would fail without this one.
    QDir().mkpath("screenshots");
    EXPECT_TRUE(consent.save("screenshots/consent-prompt-application-icon.png"));
    // Against some 3,100 coloured pixels at 64 by 64, 400 means the icon is drawn at about 23
    // pixels a side or larger. The pill's limit of 40 is already met at about 7.
    EXPECT_GT(iconPixels(consent), 400) << "the prompt shows the generic glyph";

    desktop::clickOn(prompt->panel->findChild<QWidget*>("allowButton"));
    ASSERT_TRUE(desktop::waitUntil([&] { return clientSaid("got welcome"); }, 15));
    const auto connection = connectionFromClient();
    ASSERT_TRUE(connection && connection->identity);
    EXPECT_EQ(connection->identity->bundlePath, QFileInfo(entryPath).absoluteFilePath());

    // The pill of a read of this client, as its model is made from the session's owner.
    ConnectPillModel model;
    model.phase = SessionPhase::playing;
    model.sentenceCount = 3;
    model.appName = QStringLiteral("Quorline Notes");
    model.appPath = connection->identity->bundlePath;
    model.clientPid = connection->peerPid();
    ConnectPillWindow pill;
    pill.show(model);
    // Waits for full opacity as well: a pill still fading in blends the icon with what lies behind
    // it, and its colour would not be counted.
    ASSERT_TRUE(desktop::waitUntil([&] { return pill.panel().isVisible() && pill.panel().windowOpacity() > 0.99; }, 15));
    RunLoop::spin(0.3);
    const QImage shot = desktop::screenshot(pill.panel().winId());
    EXPECT_TRUE(shot.save("screenshots/pill-application-icon.png"));
    EXPECT_GT(iconPixels(shot), 40) << "the pill shows the generic glyph";
}

TEST_F(AppsOnDesktop, ACatalogueApplicationInstalledUnderItsFlatpakIdIsListedWithItsIconAndWokenThroughItsEntry) {
    // Obsidian as Flatpak exports it, with the fixture's icon.
    const QString program = dir.path() + "/bin/obsidian", opened = dir.path() + "/obsidian-opened.txt";
    // Writes to a temporary name and then renames it. The test waits for the final name to exist,
    // and a rename within one folder shows the file only once it is complete.
    write(program,
          "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.toUtf8() + ".tmp' && mv '" + opened.toUtf8() + ".tmp' '" +
              opened.toUtf8() + "'\n",
          true);
    // The fixture's sys folder stays in the list because the Obsidian entry borrows its icon from
    // there. TearDown puts the variable back.
    qputenv("XDG_DATA_DIRS", (dir.path() + "/home-data/flatpak/exports/share:" + dir.path() + "/sys").toUtf8());
    write(dir.path() + "/home-data/flatpak/exports/share/applications/md.obsidian.Obsidian.desktop",
          "[Desktop Entry]\nType=Application\nName=Obsidian\nExec=" + program.toUtf8() +
              " %u\nIcon=org.example.QuorlineNotes\nMimeType=x-scheme-handler/obsidian;\n");

    ConnectionsPane pane;
    pane.store = [fx = f.get()] { return fx->store; };
    pane.view()->resize(560, 700);
    pane.reload();
    const auto state = pane.states.find(QStringLiteral("obsidian"));
    ASSERT_NE(state, pane.states.end());
    EXPECT_EQ(state->second.kind(), ConnectionState::Case::notConnected);
    EXPECT_NE(std::find(pane.listedIDs.begin(), pane.listedIDs.end(), QStringLiteral("obsidian")), pane.listedIDs.end());
    // Zotero is not installed here; Safari has no build for this desktop and is not offered at all.
    EXPECT_EQ(pane.states.at(QStringLiteral("zotero")).kind(), ConnectionState::Case::notInstalled);
    EXPECT_EQ(std::find(pane.listedIDs.begin(), pane.listedIDs.end(), QStringLiteral("safari")), pane.listedIDs.end());
    // Asked for as md.obsidian, while the entry's file is md.obsidian.Obsidian.desktop: the
    // shorter id has to resolve to the Flatpak entry.
    EXPECT_EQ(pane.appURL(QStringLiteral("md.obsidian")),
              dir.path() + "/home-data/flatpak/exports/share/applications/md.obsidian.Obsidian.desktop");

    // Connect wakes it through that entry: the row's wake URL, with the
    // entry that handles the scheme, under the entry's own id.
    auto router = HotkeyRouter::make(std::make_shared<SystemHotkeyEnvironment>());
    pane.router = [router] { return router; };
    pane.preapprove = [](const ConnectCatalogEntry&) {};
    const auto obsidian = std::find_if(pane.entries.begin(), pane.entries.end(),
                                       [](const ConnectCatalogEntry& e) { return e.id == QLatin1String("obsidian"); });
    ASSERT_NE(obsidian, pane.entries.end());
    pane.connect(*obsidian);
    EXPECT_EQ(pane.connecting.count(QStringLiteral("obsidian")), 1u);
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(opened); }, 20));
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the start is compared, since the request id follows it. A connect URL has no /read
    // part, unlike the one a shortcut sends.
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).startsWith(QLatin1String("obsidian://quorline-connect?requestId=")));

    pane.view()->show();
    ASSERT_TRUE(desktop::waitUntil([&] { return pane.view()->isVisible(); }, 10));
    RunLoop::spin(0.3);
    const QImage shot = desktop::screenshot(pane.view()->window()->winId());
    QDir().mkpath("screenshots");
    EXPECT_TRUE(shot.save("screenshots/connections-flatpak-obsidian.png"));
    EXPECT_GT(iconPixels(shot), 100) << "the Obsidian row shows no icon of its own";
}

// The whole application, as a user has it: Alt+Shift+R in front of the
// fixture's window wakes the application through its entry, and what its
// client sends is read aloud.
TEST_F(AppsOnDesktop, TheApplicationsReadShortcutWakesItAndPlaysWhatItsClientSends) {
    ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
    Prefs prefs = PrefsStore::loadReadOnly();
    // Saved before the application starts, so that the launch finds onboarding done in the home
    // both processes share.
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);
    // The client the entry starts finds the application's own server.
    qputenv("QUORLINE_NOTES_CONNECT_DIR", ConnectPaths::dir().toUtf8());
    // This is a copy, so it has to be taken after the qputenv above. Through it the application
    // gets the private XDG folders, and the client it starts gets the Connect folder and log path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No step of this test answers a consent prompt, so the grant has to come without one.
    environment.insert(QStringLiteral("QUORLINE_CONNECT_AUTOGRANT"), QStringLiteral("1"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(Bundle::executableDir() + "/Quorline", {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const auto logText = [] {
        QFile f(Log::url());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // A failed ASSERT leaves the test at once, so from here on this is called before one can fail;
    // otherwise the application and the engine would keep running.
    const auto finish = [&] {
        app.kill();
        app.waitForFinished(5000);
        readingtest::stopEngine();
    };

    // The terms window may not appear, and that is no failure. When it does, it has to be active
    // before Return is pressed, because the key goes to whichever window has the focus.
    const auto terms = desktop::waitForWindow(QStringLiteral("Quorline Licence Terms"), 60);
    if (terms) {
        desktop::activate(*terms);
        desktop::waitUntil([&] { return desktop::activeWindow() == terms; }, 10);
        desktop::pressKey(QStringLiteral("Return"));
    }
    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    const bool up = desktop::waitUntil([&] { return QFile::exists(discovery); }, 30);
    if (!up) finish();
    ASSERT_TRUE(up) << logText().right(4000).toStdString();

    const auto window = showWindow();
    // Taken before the first press, so that sound already counted is not mistaken for the read's.
    const qint64 audioBefore = desktop::audioOutputBytes();
    // The shortcut's grab is in place once launch has gone through: press
    // until the router takes a press.
    desktop::waitUntil(
        [&] {
            // Each round presses once and watches the log for up to 2 seconds, within 20 seconds
            // overall. The first press the router takes is logged as #1, however many went unheard
            // before it, so the checks below can name that number.
            desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
            return desktop::waitUntil([&] { return logText().contains(QLatin1String("hotkey: #1 front=")); }, 2);
        },
        20);
    const bool woken = desktop::waitUntil([&] { return logText().contains(QLatin1String(" via=wake")); }, 30);
    const bool playedAudio = desktop::waitUntil(
        [&] {
            const qint64 now = desktop::audioOutputBytes();
            return now != audioBefore && now > 48000;
        },
        120);
    // The log is copied and everything stopped before the checks, so a failure among them leaves
    // nothing running.
    const QString log = logText();
    finish();
    ASSERT_TRUE(woken) << log.right(6000).toStdString() << "\n" << clientLines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("hotkey: #1 front=org.example.QuorlineNotes")));
    EXPECT_TRUE(log.contains(QLatin1String("hotkey: #1 wake x-quorline-notes:// req=")));
    EXPECT_TRUE(playedAudio) << "nothing was played";
    EXPECT_TRUE(clientSaid("got readRequest"));
}

}  // namespace
