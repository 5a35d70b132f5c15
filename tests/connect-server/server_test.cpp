// The Connect server over real sockets: an outside client script, peers of
// another user, two instances starting together, the group socket, and the
// handshake's admission rules through the code-signature seams.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect/ConnectCatalog.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "platform/queues/RunLoop.h"
#include "synthesis/VoiceCatalog.h"

using ConnectTestsA::FakeConsentUI;
using ConnectTestsA::Fixture;

namespace {

// Collects the lines sent to the Connect log during one test, so a test can check what the server
// wrote as well as what it sent. GoogleTest builds a new fixture object for each test, so `log`
// starts empty every time.
class ConnectServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tap captures `this`, so TearDown has to take it away again: a line logged after the
        // fixture is gone would otherwise be pushed into a destroyed vector.
        Log::setConnectTap([this](const QString& line) { log.push_back(line); });
    }
    void TearDown() override { Log::setConnectTap({}); }

    // Searches every line captured so far for a substring. It says nothing about order or about
    // how often the line came, and it does not wait: the event must already have been logged.
    bool logged(const QString& needle) const {
        return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.contains(needle); });
    }

    std::vector<QString> log;
};

// Takes the next message off the client's queue, so repeated calls walk through the answers in
// order. A null client, a timeout and a message without a type all give nullopt; callers that
// compare with an expected type fail in each case.
std::optional<QString> answerType(RawTestClient* c, double timeout = 3) {
    const auto m = c ? c->next(timeout) : std::nullopt;
    return m ? m->messageType() : std::nullopt;
}

// Runs a process to its end while the main loop keeps serving; `onLine` sees
// each line it prints.
int runServing(QProcess& process, const std::function<void(const QString&)>& onLine, QStringList& lines) {
    // The server under test runs in this same process, so a blocking wait for the child would
    // stall the server the child is talking to. The loop is spun instead, for up to 30 seconds,
    // checking every 5 ms.
    const bool done = RunLoop::spinUntil(
        [&] {
            // Output is drained before the state is looked at, and `onLine` runs from inside this
            // poll, so a callback can change the server while the child is still running.
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                lines << line;
                onLine(line);
            }
            return process.state() == QProcess::NotRunning;
        },
        30, 0.005);
    // On a timeout the child is killed, and the result is -1 however it then exits.
    if (!done) process.kill();
    // Lines that arrive too late for the loop are still added to `lines` below, but they are not
    // handed to `onLine`.
    process.waitForFinished(2000);
    while (process.canReadLine()) lines << QString::fromUtf8(process.readLine()).trimmed();
    // -1 covers both a timeout and a crash; otherwise the child's own exit code is returned, so a
    // comparison with 0 rules out all three kinds of failure.
    return done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

// One run of the script goes through the whole life of a grant. The script and the test take
// turns: the script prints a step, and the callback answers the "reconnected" step by revoking the
// grant, which the script's last two lines depend on.
TEST_F(ConnectServerTest, OutsideClientIsGrantedReconnectsWithItsTokenAndIsRefusedAfterRevoke) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    f->ui->mode = FakeConsentUI::Mode::allow;
    QProcess script;
    script.start(QStringLiteral("python3"), {CONNECT_CLIENT_SCRIPT, f->server->socketPath(), "org.example.script"});
    ASSERT_TRUE(script.waitForStarted(5000));
    QStringList lines;
    const int status = runServing(script, [&](const QString& line) {
        // Waiting for this line puts the revoke after both the first grant and the reconnect with
        // the token. A revoke on "granted" could take the token away before the script had used
        // it.
        if (line != QLatin1String("reconnected")) return;
        for (const GrantRecord& g : f->store->grants())
            if (g.clientId == QLatin1String("org.example.script")) f->store->revoke(g.id);
    }, lines);
    EXPECT_EQ(status, 0) << QString::fromUtf8(script.readAllStandardError()).toStdString();
    EXPECT_EQ(lines, (QStringList{"granted", "reconnected", "revoked", "refused"}));
    EXPECT_EQ(f->ui->requests.size(), 1u);  // only the first hello was prompted
    // The refused attempt after the revoke must not have left a new grant behind.
    EXPECT_TRUE(f->store->grants().empty());
    f->tearDown();
}

TEST_F(ConnectServerTest, PeerOfAnotherUserIsClosedWithoutAMessage) {
    // The peer below changes its own user and group, which an ordinary account may not do.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    // Let another user reach the socket, as a misconfigured folder would.
    const QByteArray dir = QFile::encodeName(f->dir);
    const QByteArray path = QFile::encodeName(f->server->socketPath());
    // The folder needs search permission (0711) and the socket needs write permission (0666), or
    // connect() in the other user's process would fail in the kernel and the server's own uid
    // check would never run.
    ASSERT_EQ(::chmod(dir.constData(), 0711), 0);
    ASSERT_EQ(::chmod(path.constData(), 0666), 0);
    QProcess peer;
    // The group is dropped before the user, because after setuid the process no longer has the
    // right to change its group. A close can reach the peer as an empty read or as a connection
    // reset, depending on timing, and the script prints b'' for both.
    peer.start(QStringLiteral("python3"),
               {"-c",
                "import os,socket,sys\n"
                "os.setgid(65534); os.setuid(65534)\n"
                "s=socket.socket(socket.AF_UNIX); s.settimeout(10); s.connect(sys.argv[1])\n"
                "try:\n    data=s.recv(100)\n"
                "except ConnectionResetError:\n    data=b''\n"
                "print(repr(data), flush=True)\n",
                f->server->socketPath()});
    ASSERT_TRUE(peer.waitForStarted(5000));
    QStringList lines;
    // Exit code 0 also shows that connect() worked: a failed connect raises an uncaught exception
    // and ends Python with a non-zero code.
    EXPECT_EQ(runServing(peer, [](const QString&) {}, lines), 0) << QString::fromUtf8(peer.readAllStandardError()).toStdString();
    EXPECT_EQ(lines, QStringList{"b''"});  // the stream ended: not even an error was sent
    // The empty read alone would fit other reasons for a close; the log line ties it to the uid
    // check.
    EXPECT_TRUE(logged("rejected a peer with a foreign uid"));
    EXPECT_TRUE(f->server->connections().empty());
    f->tearDown();
}

TEST_F(ConnectServerTest, StartWaitsForAnInstanceThatIsStartingAndThenRefuses) {
    // Passing false leaves the server unstarted, so the child process can take the start lock
    // first.
    auto f = Fixture::make(std::nullopt, false);
    ASSERT_TRUE(f);
    // The child opens its lock file and binds its socket in this folder, and start() has not run
    // yet, so the folder must be made here.
    ConnectPaths::ensureDirectory(f->dir);
    const QString socket = f->dir + "/connect.sock";
    // Another instance holds the start lock while it binds slowly.
    QProcess other;
    // The child takes the exclusive lock, reports it, stays unbound for 0.4 seconds, then binds,
    // listens and unlocks. It then blocks reading its standard input, which keeps its socket alive
    // while the test looks at it.
    other.start(QStringLiteral("python3"),
                {"-c",
                 "import fcntl,os,socket,sys,time\n"
                 "lock=open(sys.argv[1],'a'); fcntl.flock(lock,fcntl.LOCK_EX)\n"
                 "print('locked',flush=True); time.sleep(0.4)\n"
                 "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[2]); s.listen(4)\n"
                 "fcntl.flock(lock,fcntl.LOCK_UN); print('listening',flush=True)\n"
                 "sys.stdin.read()\n",
                 f->dir + "/connect.lock", socket});
    // A loaded machine can take many seconds to start the interpreter.
    ASSERT_TRUE(other.waitForStarted(30000));
    // start() may be called only once the child is known to hold the lock; otherwise this server
    // could win the race and start normally.
    ASSERT_TRUE(other.waitForReadyRead(60000));
    ASSERT_EQ(other.readLine().trimmed(), QByteArray("locked"));
    bool threw = false;
    // The call falls in the 0.4 seconds in which the lock is held but no socket exists. A start
    // that looked for a listener without waiting for the lock would find none and go on; one that
    // waits finds the child listening and reports EADDRINUSE.
    try {
        f->server->start();
    } catch (const ConnectPathError& e) {
        threw = true;
        EXPECT_EQ(e.code, EADDRINUSE);
    }
    EXPECT_TRUE(threw);
    EXPECT_FALSE(f->server->isRunning());
    EXPECT_TRUE(ConnectServer::isListening(socket));  // the other instance's socket is still its own
    // A refused start must not publish a discovery file either, since that file would describe a
    // server that is not running.
    EXPECT_FALSE(QFileInfo::exists(f->server->discoveryURL()));
    // End of input lets the child's read() return, so it exits by itself.
    other.closeWriteChannel();
    other.waitForFinished(5000);
    f->tearDown();
}

TEST_F(ConnectServerTest, HelloLogLineCannotBeForgedOrFloodedByCapabilities) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    RawTestClient* c = f->client();
    ASSERT_TRUE(c);
    ConnectMessage hello = Fixture::hello("t.caps");
    // One known name, one that carries a line break followed by a made-up log entry, and one of
    // 500 characters. With the 40 numbered names that makes 43 in all: 1 known and 42 others.
    JSONArray caps{"word-events", "x\nconnect: conn#9 consent granted identity=forged", QString(500, 'c')};
    for (int i = 0; i < 40; ++i) caps.push_back("cap" + QString::number(i));
    hello[QStringLiteral("capabilities")] = caps;
    ConnectTestsA::sendQuietly(c, hello);
    // Once this answer is in, the hello has been handled, so its log line can be searched for
    // without a further wait.
    EXPECT_EQ(answerType(c), QStringLiteral("consentPending"));
    const auto line = std::find_if(log.begin(), log.end(), [](const QString& l) { return l.contains("hello client=t.caps"); });
    ASSERT_NE(line, log.end());
    EXPECT_FALSE(line->contains('\n'));
    // The first run length that fails is 33; a name shortened to 32 characters would pass this
    // check.
    EXPECT_FALSE(line->contains(QString(33, 'c')));
    EXPECT_LT(line->size(), 800);
    EXPECT_FALSE(line->contains("forged"));
    EXPECT_FALSE(line->contains("cap0"));
    // Only the names the server knows are written; the other 42 are counted.
    EXPECT_TRUE(line->contains("caps=word-events,+42 other")) << line->toStdString();
    f->tearDown();
}

TEST_F(ConnectServerTest, GroupSocketServesTheSameServerAndStopRemovesBothFiles) {
    // The fixture's own server stays unstarted, because the server built below uses the same
    // folder and would compete with it for the main socket. The store and the consent interface
    // are shared with the fixture.
    auto f = Fixture::make(std::nullopt, false);
    ASSERT_TRUE(f);
    const QString groupDir = f->dir + "/group";
    auto server = std::make_shared<ConnectServer>(f->dir, f->store, groupDir);
    // An explicit false keeps the environment's autogrant switch out of play, so the grant below
    // has to come from the consent interface.
    server->autograntOverride = false;
    server->consentUI = f->ui;
    f->ui->mode = FakeConsentUI::Mode::allow;
    server->start();
    // The path is optional and is dereferenced from here on, so the test must stop here if there
    // is none.
    ASSERT_TRUE(server->groupSocketPath());
    const QString groupJSON = groupDir + "/connect.json";
    QFile json(groupJSON);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // This compares raw text, including the single space after the colon, so a change in the way
    // the file is formatted fails here even when its content is the same.
    EXPECT_TRUE(json.readAll().contains(("\"socket\": \"" + *server->groupSocketPath() + "\"").toUtf8()));
    json.close();
    struct stat st{};
    // lstat() does not follow a symbolic link, so the mode belongs to the entry itself. The mask
    // 0777 drops the file type bits: 0600 leaves the socket to its owner, and 0700 below does the
    // same for the folder.
    ASSERT_EQ(::lstat(QFile::encodeName(*server->groupSocketPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(QFile::encodeName(groupDir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    RawTestClient group(*server->groupSocketPath());
    RawTestClient main(server->socketPath());
    group.send(Fixture::hello("t.group"));
    EXPECT_EQ(answerType(&group), QStringLiteral("consentPending"));
    EXPECT_EQ(answerType(&group), QStringLiteral("consentGranted"));
    EXPECT_EQ(answerType(&group), QStringLiteral("welcome"));
    main.send(Fixture::hello("t.main"));
    EXPECT_EQ(answerType(&main), QStringLiteral("consentPending"));
    std::vector<int> ids;
    for (const auto& c : server->connections()) ids.push_back(c->id());
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));  // one id sequence across both sockets

    // Copied before stop(), so that the check does not depend on the server still reporting a
    // group path afterwards.
    const QString groupSocket = *server->groupSocketPath();
    server->stop();
    EXPECT_FALSE(QFileInfo::exists(groupSocket));
    EXPECT_FALSE(QFileInfo::exists(groupJSON));
    EXPECT_FALSE(QFileInfo::exists(server->discoveryURL()));
    f->tearDown();
}

TEST_F(ConnectServerTest, GroupSocketPathThatCannotFitLeavesTheMainSocketServing) {
    // The process id keeps test programs that run at the same time out of each other's folders.
    const QString base = QDir::tempPath() + "/qc-group-" + QString::number(getpid());
    // Each name of 60 characters is legal for a folder, but three of them with their separators
    // add more than 180 characters, while a Unix socket address holds little over 100 bytes. The
    // path is therefore too long whatever the temporary folder is.
    const QString groupDir = base + "/" + QString(60, 'g') + "/" + QString(60, 'h') + "/" + QString(60, 'i');
    auto f = Fixture::make(std::nullopt, false);
    ASSERT_TRUE(f);
    auto server = std::make_shared<ConnectServer>(f->dir, f->store, groupDir);
    server->start();
    // start() has returned without throwing: a group socket that cannot be made costs the group
    // path and a log line, not the server.
    EXPECT_FALSE(server->groupSocketPath());
    EXPECT_TRUE(logged("group socket path too long; Safari can't connect"));
    RawTestClient main(server->socketPath());
    // No hello is sent. Being accepted is enough to show that the main socket serves, and
    // accepting needs the loop to run.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return server->connections().size() == 1; }, 2, 0.005));
    server->stop();
    f->tearDown();
    QDir(base).removeRecursively();
}

// Who is let in without a prompt, and who is refused, by code identity.
TEST_F(ConnectServerTest, AdmissionFollowsTheCodeIdentityRules) {
    const QString team = QStringLiteral("OWNTEAM123");
    // One row of the admission table: who the server believes it is, who the peer is, the id the
    // peer claims, and the answers and number of prompts expected.
    struct Case {
        const char* what;
        // No value stands for an unsigned build, which has no team to compare a peer with.
        std::optional<QString> ownTeam;
        // No value means that the peer's code identity could not be told.
        std::optional<ConnectCodeInfo> code;
        QString clientId;
        QStringList answers;
        size_t prompts;
    };
    const ConnectCodeInfo safari(team, kBundleID() + ".safari");
    const ConnectCodeInfo otherTeamSafari(QStringLiteral("OTHERTEAM1"), kBundleID() + ".safari");
    const ConnectCodeInfo chromeViaBridge(QStringLiteral("EQHXZ8M8AV"), QStringLiteral("com.google.Chrome"),
                                          std::nullopt, std::nullopt, QStringLiteral("bridge"));
    // Only the first row skips the prompt: the peer's team equals the server's own and the claimed
    // id is the extension's. Another team, or a server without one, turns the same id into an
    // ordinary prompt. The browser ids are refused outright when the server has a team and the
    // peer is not that browser coming through the bridge; the right browser is still prompted.
    const std::vector<Case> cases{
        {"own extension", team, safari, ConnectServer::ownSafariClientId(),
         {"consentPending", "consentGranted", "welcome"}, 0},
        {"extension id from another team", team, otherTeamSafari, ConnectServer::ownSafariClientId(),
         {"consentPending"}, 1},
        {"unsigned build trusts no extension", std::nullopt, safari, ConnectServer::ownSafariClientId(),
         {"consentPending"}, 1},
        {"browser id used directly", team, std::nullopt, "com.fenwixlabs.quorline.chrome", {"error"}, 0},
        {"unsigned build reserves no ids", std::nullopt, std::nullopt, "com.fenwixlabs.quorline.chrome",
         {"consentPending"}, 1},
        {"browser through the bridge, its own id", team, chromeViaBridge, "com.fenwixlabs.quorline.chrome",
         {"consentPending"}, 1},
        {"browser through the bridge, another browser's id", team, chromeViaBridge, "com.fenwixlabs.quorline.brave",
         {"error"}, 0},
    };
    // A new fixture for each row keeps grants and prompt counts from carrying over to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = Fixture::make(std::nullopt, false);
        ASSERT_TRUE(f);
        // Both seams are replaced before start(), so no connection can be judged by the real
        // signature lookup. The lambdas hold copies of the row's values.
        f->server->ownTeamId = [t = c.ownTeam] { return t; };
        f->server->resolveCode = [code = c.code](int, std::optional<pid_t>) { return code; };
        f->server->start();
        RawTestClient* client = f->client();
        ConnectTestsA::sendQuietly(client, Fixture::hello(c.clientId));
        QStringList answers;
        // Reads exactly as many answers as the row expects; "none" fills the place of a missing
        // one, so a failure shows where the sequence stopped.
        for (int i = 0; i < c.answers.size(); ++i) answers << answerType(client).value_or("none");
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(f->ui->requests.size(), c.prompts);
        f->tearDown();
    }
}

TEST_F(ConnectServerTest, PreapprovalAdmitsOneMatchingHelloWithinItsLife) {
    const auto& rows = ConnectCatalogEntry::all();
    const auto obsidian = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == "obsidian"; });
    const auto leafglass = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == "leafglass"; });
    ASSERT_NE(obsidian, rows.end());
    auto f = Fixture::make(std::nullopt, false);
    ASSERT_TRUE(f);
    // The lambda below holds this by reference, so assigning to `code` changes the identity that
    // later peers are seen to have, without restarting the server.
    std::optional<ConnectCodeInfo> code = ConnectCodeInfo(QStringLiteral("6JSW4SJWN9"), QStringLiteral("md.obsidian"));
    f->server->resolveCode = [&code](int, std::optional<pid_t>) { return code; };
    // The server's clock stands still unless the test moves it, so expiry does not depend on how
    // fast the test runs.
    QDateTime clock = QDateTime::currentDateTimeUtc();
    f->server->now = [&clock] { return clock; };
    f->server->start();
    // Each call opens a new connection with the same client id. After a pending answer it waits
    // half a second for a second one: "none" there means that the prompt is still open. The
    // welcome after a grant is not read.
    auto hello = [&] {
        RawTestClient* c = f->client();
        ConnectTestsA::sendQuietly(c, Fixture::hello("md.obsidian.plugin.quorline"));
        QStringList answers{answerType(c).value_or("none")};
        if (answers[0] == "consentPending") answers << answerType(c, 0.5).value_or("none");
        return answers;
    };

    f->server->preapprove(*leafglass);  // no signer team: nothing recorded
    EXPECT_FALSE(f->server->preapproval);

    f->server->preapprove(*obsidian);
    code = ConnectCodeInfo(std::nullopt, QStringLiteral("md.obsidian"));  // unsigned: prompted, kept
    EXPECT_EQ(hello(), (QStringList{"consentPending", "none"}));
    EXPECT_TRUE(f->server->preapproval);
    // The team matches, and the helper's longer bundle id is accepted for the app's entry, so an
    // exact bundle id is not required.
    code = ConnectCodeInfo(QStringLiteral("6JSW4SJWN9"), QStringLiteral("md.obsidian.helper"));
    EXPECT_EQ(hello(), (QStringList{"consentPending", "consentGranted"}));
    EXPECT_FALSE(f->server->preapproval);  // one hello only
    // The one prompt is the unsigned peer's; the preapproved hello added none.
    EXPECT_EQ(f->ui->requests.size(), 1u);

    // Lives 5 seconds while the clock jumps 6. The peer still has the identity that was admitted
    // above, so age alone makes the difference.
    f->server->preapprove(*obsidian, 5);
    clock = clock.addSecs(6);
    EXPECT_EQ(hello(), (QStringList{"consentPending", "none"}));
    EXPECT_EQ(f->ui->requests.size(), 2u);
    f->tearDown();
}

TEST_F(ConnectServerTest, AutograntFromTheEnvironmentInTheDevelopmentVariant) {
    if (kIsReleaseVariant()) GTEST_SKIP() << "the switch has no effect in release";
    // Set before the server is started, and removed at the end because the environment belongs to
    // the whole process and later tests would see it.
    qputenv("QUORLINE_CONNECT_AUTOGRANT", "1");
    auto f = Fixture::make(std::nullopt, false);
    ASSERT_TRUE(f);
    // An override would win over the environment, so it has to be emptied. With the consent
    // interface gone as well, the grant cannot have come from a prompt.
    f->server->autograntOverride.reset();
    f->server->consentUI.reset();
    f->server->start();
    EXPECT_TRUE(logged(" autogrant"));
    RawTestClient* c = f->client();
    ConnectTestsA::sendQuietly(c, Fixture::hello("t.auto"));
    EXPECT_EQ(answerType(c), QStringLiteral("consentPending"));
    EXPECT_EQ(answerType(c), QStringLiteral("consentGranted"));
    EXPECT_EQ(answerType(c), QStringLiteral("welcome"));
    qunsetenv("QUORLINE_CONNECT_AUTOGRANT");
    f->tearDown();
}

TEST_F(ConnectServerTest, WithoutAConsentInterfaceTheServerDeadlineDenies) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    // The server is already running here, so both changes have to take effect for the next hello.
    // A limit of 0 seconds makes the deadline due at once.
    f->server->consentUI.reset();
    f->server->consentTimeoutSeconds = 0;
    RawTestClient* c = f->client();
    ConnectTestsA::sendQuietly(c, Fixture::hello("t.nobody"));
    const auto got = c->readUntilClosed(4);
    // The pending notice comes first and the denial second, and then the server closes the
    // connection.
    ASSERT_EQ(got.messages.size(), 2u);
    EXPECT_EQ(got.messages[1].string("reason"), QStringLiteral("timeout"));
    EXPECT_TRUE(got.closed);
    f->tearDown();
}

TEST_F(ConnectServerTest, HelloFieldsAreCheckedAndTheNameCut) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    struct Case {
        const char* what;
        // Replaces the whole client object of a valid hello, leaving one thing wrong in it, so the
        // reported field can be traced to that one fault.
        std::function<void(ConnectMessage&)> edit;
        QString field;
    };
    const std::vector<Case> refused{
        {"empty id", [](ConnectMessage& m) { m["client"] = JSONObject{{"id", ""}, {"name", "A"}, {"version", "1"}}; }, "client.id"},
        {"129 bytes", [](ConnectMessage& m) { m["client"] = JSONObject{{"id", QString(129, 'a')}, {"name", "A"}, {"version", "1"}}; }, "client.id"},
        {"slash", [](ConnectMessage& m) { m["client"] = JSONObject{{"id", "a/b"}, {"name", "A"}, {"version", "1"}}; }, "client.id"},
        {"non-ASCII letter", [](ConnectMessage& m) { m["client"] = JSONObject{{"id", "é"}, {"name", "A"}, {"version", "1"}}; }, "client.id"},
        {"empty name", [](ConnectMessage& m) { m["client"] = JSONObject{{"id", "t.a"}, {"name", ""}, {"version", "1"}}; }, "client.name"},
        {"no version", [](ConnectMessage& m) { m["client"] = JSONObject{{"id", "t.a"}, {"name", "A"}}; }, "client.version"},
    };
    // All rows share one fixture. A refused hello must not reach the consent interface, which is
    // why exactly one prompt is expected after the loop.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        ConnectMessage hello = Fixture::hello("t.a");
        c.edit(hello);
        RawTestClient* client = f->client();
        ConnectTestsA::sendQuietly(client, hello);
        const auto got = client->readUntilClosed(3);
        ASSERT_EQ(got.messages.size(), 1u);
        EXPECT_EQ(got.messages[0].string("field"), c.field);
        EXPECT_EQ(got.messages[0].boolean("fatal"), true);
        EXPECT_TRUE(got.closed);
    }
    RawTestClient* longName = f->client();
    // The longest id allowed: 128 bytes pass here, where 129 were refused above. A long name is no
    // error; its 100 characters are cut to 64 for the prompt.
    ConnectMessage hello = Fixture::hello(QString(128, 'a'), QString(100, 'n'));
    // Trimming leaves "vault", hence len5: the log gets the length of the instance name and not
    // its text.
    hello["instance"] = "  vault\n";
    ConnectTestsA::sendQuietly(longName, hello);
    EXPECT_EQ(answerType(longName), QStringLiteral("consentPending"));
    ASSERT_EQ(f->ui->requests.size(), 1u);
    EXPECT_EQ(f->ui->requests[0].appName, QString(64, 'n'));
    EXPECT_TRUE(logged(" instance=len5"));
    f->tearDown();
}

TEST_F(ConnectServerTest, ListVoicesNamesEachUsableCatalogueVoiceOnceUnderItsFirstLanguage) {
    auto f = Fixture::make();
    ASSERT_TRUE(f);
    auto voice = [](const char* id, const char* name, Provider provider) {
        VoiceOption v;
        v.id = id;
        v.name = name;
        v.provider = provider;
        return v;
    };
    LanguageCapability us;
    us.code = "en-US";
    // "v.b" is in both languages on purpose; it must be listed once, under en-US, which comes
    // first.
    us.voices = {voice("v.a", "Alpha", Provider::apple), voice("v.b", "Beta", Provider::apple)};
    LanguageCapability gb;
    gb.code = "en-GB";
    gb.needsExtra = QStringLiteral("pack");  // its neural voice is not usable yet
    gb.voices = {voice("v.b", "Beta", Provider::apple), voice("v.k", "Kappa", Provider::kokoro),
                 voice("v.c", "Gamma", Provider::apple)};
    // The catalogue is shared by the whole process. It is emptied again as soon as the reply is
    // in, before the checks, so a failing check does not leave these voices to other tests.
    VoiceCatalog::shared().adopt({us, gb}, false);
    f->server->defaultVoiceId = [] { return std::optional<QString>("v.c"); };
    RawTestClient* c = f->readyClient("t.voices");
    ASSERT_TRUE(c);
    c->send({{"type", "listVoices"}});
    const auto reply = c->next(3);
    VoiceCatalog::shared().adopt({}, false);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->string("default"), QStringLiteral("v.c"));
    // The request carried no id, so the reply must not invent one.
    EXPECT_FALSE(reply->member("id"));
    // From en-GB, "v.b" is dropped as already listed and "v.k" because its pack is missing, which
    // leaves "v.c".
    const JSONArray expected{JSONObject{{"id", "v.a"}, {"name", "Alpha"}, {"lang", "en-US"}},
                             JSONObject{{"id", "v.b"}, {"name", "Beta"}, {"lang", "en-US"}},
                             JSONObject{{"id", "v.c"}, {"name", "Gamma"}, {"lang", "en-GB"}}};
    EXPECT_EQ(reply->array("voices"), expected);
    f->tearDown();
}
