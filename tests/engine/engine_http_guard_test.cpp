// The engine's loopback HTTP port serves only this user's application: a
// request must prove the secret and name the port's own loopback Host, the
// application trusts only replies that prove the secret back (a squatter on
// the port is never taken for the engine), slow clients are cut, deep JSON
// gets an error, and both listeners queue the system's usual 128.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "EngineTestSupport.h"
#include "support/LoopbackServer.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/EngineTexts.h"
#include "synthesis/Supervisor.h"

using namespace enginetest;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// An empty host gives no header line at all, which is how the "no Host" row below sends a request
// without one.
std::string hostLine(const std::string& host) { return host.empty() ? std::string() : "Host: " + host + "\r\n"; }

// The last "\r\n" is the blank line that ends the head, so proofHeaders must be empty or made of
// whole lines that each end in "\r\n". An unfinished line there would swallow the end of the
// request.
std::string getSettings(const std::string& host, const std::string& proofHeaders) {
    return "GET /settings HTTP/1.0\r\n" + hostLine(host) + proofHeaders + "\r\n";
}

// The engine's proof header in a reply head, or "".
std::string proofIn(const std::string& head) {
    // The name is matched with exact case at its first place in the head, and the value runs from
    // there to the end of that line.
    const std::string name = "X-Quorline-Proof: ";
    const size_t at = head.find(name);
    if (at == std::string::npos) return {};
    return head.substr(at + name.size(), head.find("\r\n", at) - at - name.size());
}

// The file is read anew on each call, so a secret replaced in the middle of a test is seen by the
// next call. A file that can't be opened gives an empty string.
std::string secretText() {
    QFile f(EngineSecret::path());
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString() : std::string();
}

}  // namespace

// Each refused row differs from a served one in its proof or in its Host, so a 403 can be traced
// to that one difference. The later steps use the same running engine: first the reply's own
// proof, then a PUT, then a change of the secret file, which goes last because it ends the old
// secret.
TEST(EngineHttpGuard, OnlyARequestProvingTheSecretForThisPortsOwnHostIsServed) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    const int port = home().port;
    const std::string own = "127.0.0.1:" + std::to_string(port);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(EngineSecret::path()).constData(), &st), 0);
    // The mask keeps the permission bits only and drops the file type that st_mode also holds.
    // 0600 lets the owner read and write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Only the nonce is taken from this signature, for the hand-built proofs below; its own
    // headers are never sent.
    const Signature good = signature();
    const std::string stamp = std::to_string(::time(nullptr));
    // Method, path, time and nonce are all those of the request that will be sent; only the key
    // differs, 64 letters "a" in place of the file's content. The refusal therefore comes from the
    // key and not from a malformed or late header.
    const std::string wrongSecret =
        "X-Quorline-Nonce: " + good.nonce + "\r\nX-Quorline-Time: " + stamp + "\r\nX-Quorline-Auth: " +
        EngineSecret::requestProof(QByteArray(64, 'a'), "GET", "/settings", {}, stamp.c_str(), good.nonce.c_str())
            .toStdString() +
        "\r\n";
    const Signature other = signature();
    // The good nonce is joined to everything from the time header on in the other signature. This
    // needs the nonce header to stand before X-Quorline-Time in Signature::headers, or two nonces
    // would be sent.
    const std::string otherNonce =
        "X-Quorline-Nonce: " + good.nonce + "\r\n" + other.headers.substr(other.headers.find("X-Quorline-Time"));
    const std::string secretInClear = "X-Quorline-Nonce: " + good.nonce + "\r\nX-Quorline-Time: " + stamp +
                                      "\r\nX-Quorline-Auth: " + secretText() + "\r\n";
    // An empty host means no Host line and an empty proof means no proof headers; otherwise proof
    // holds whole header lines.
    struct Case {
        const char* name;
        std::string host;
        std::string proof;
        int status;
    };
    // Every row that needs a sound proof calls signature() for itself, because a proof is served
    // only once. All of them are made before the first request goes out, so the loop has to reach
    // the last row while its proof is still less than a minute old.
    const Case cases[] = {
        {"no proof", own, "", 403},
        {"proof under another secret", own, wrongSecret, 403},
        {"proof for another nonce", own, otherNonce, 403},
        {"the secret itself", own, secretInClear, 403},
        {"a name rebound to 127.0.0.1", "attacker.example:" + std::to_string(port), signature().headers, 403},
        {"Host without the port", "127.0.0.1", signature().headers, 403},
        {"Host of another port", "127.0.0.1:" + std::to_string(port + 1), signature().headers, 403},
        {"no Host", "", signature().headers, 403},
        {"127.0.0.1 with the port", own, signature().headers, 200},
        {"localhost with the port", "localhost:" + std::to_string(port), signature().headers, 200},
    };
    for (const Case& c : cases) {
        const EngineReply r = rawHttp(port, getSettings(c.host, c.proof));
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.head;
        if (c.status == 403) {
            // A refusal must carry neither the settings, recognised by one of their keys, nor a
            // reply proof that the client could use to pass for the engine.
            EXPECT_EQ(r.body.find("pronunciations"), std::string::npos) << c.name;
            EXPECT_EQ(proofIn(r.head), "") << c.name;
        }
    }
    // The reply proves the secret for the request's own nonce.
    const Signature s = signature();
    const EngineReply served = rawHttp(port, getSettings(own, s.headers));
    ASSERT_EQ(served.status, 200);
    // The expected proof is worked out here from the secret, the nonce that was sent and the body
    // that came back. A proof made for another nonce, or a body changed on the way, would not
    // match.
    EXPECT_EQ(proofIn(served.head),
              EngineSecret::replyProof(secretText().c_str(), s.nonce.c_str(), served.body.c_str()).toStdString());
    // A PUT without the proof changes nothing.
    const std::string put = R"({"voice":"bm_george"})";
    // The body is whole and its length is right, so the missing proof is the only ground for the
    // 403.
    EXPECT_EQ(rawHttp(port, "PUT /settings HTTP/1.0\r\nHost: " + own +
                                "\r\nContent-Length: " + std::to_string(put.size()) + "\r\n\r\n" + put)
                  .status,
              403);
    // With exceptions turned off, a body that is not JSON parses to a discarded value. Indexing
    // that value still throws, so a broken reply fails the test instead of passing as "not
    // bm_george".
    EXPECT_NE(json::parse(http(port, "GET", "/settings").body, nullptr, false)["settings"]["voice"], "bm_george");

    // A secret file others may read counts as none; the application writes a
    // new one, which the running engine takes up at once.
    const Signature signedBefore = signature();
    ::chmod(QFile::encodeName(EngineSecret::path()).constData(), 0644);
    // This proof was made while the secret still counted, so the refusal is due to the file's mode
    // and not to a bad signature.
    EXPECT_EQ(rawHttp(port, getSettings(own, signedBefore.headers)).status, 403);
    // The old text is kept to show that ensure() wrote a different secret and did not just put the
    // mode right on the one others could have read.
    const std::string before = secretText();
    ASSERT_TRUE(EngineSecret::ensure());
    EXPECT_NE(secretText(), before);
    EXPECT_EQ(http(port, "GET", "/settings").status, 200);
    EXPECT_TRUE(EngineHttp::answers());
    EXPECT_TRUE(TTSClient::isUp());
}

TEST(EngineHttpGuard, AnotherUserCanNeitherReadTheSecretNorUseThePort) {
    // Only root can change to another user id, so the check comes before an engine is started for
    // nothing.
    if (::geteuid() != 0 || !QFileInfo::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "NOTICE: the second-user part needs root and setpriv; it was not run";
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    // The folders above the secret may be searched by others, as a home folder often is.
    for (QString dir = RunningEngine::dir(); dir != QDir::tempPath(); dir = QFileInfo(dir).path())
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    // Each step prints one short line, which the test compares as a whole. The empty ProxyHandler
    // keeps proxy settings in the environment from diverting the loopback requests. urllib raises
    // HTTPError for a 403, so a refusal prints its code alone, while a served request would print
    // the body too and break the comparison.
    const char* script = R"(
import sys, urllib.request, urllib.error
port, secret = sys.argv[1], sys.argv[2]
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
try:
    open(secret).read()
    print("secret:read")
except OSError:
    print("secret:unreadable")
for method, body in (("GET", None), ("PUT", b'{"voice":"bm_george"}')):
    req = urllib.request.Request("http://127.0.0.1:%s/settings" % port, data=body, method=method)
    try:
        with opener.open(req, timeout=30) as r:
            print(method, r.status, r.read().decode())
    except urllib.error.HTTPError as e:
        print(method, e.code)
)";
    QProcess other;
    // Clearing the groups matters: a changed user id alone would keep root's supplementary groups.
    // With -c, Python's argv[0] is "-c", so the port and the path arrive as argv[1] and argv[2].
    other.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/python3", "-c",
                                     script, QString::number(home().port), EngineSecret::path()});
    ASSERT_TRUE(other.waitForFinished(60000));
    const QString out = QString::fromUtf8(other.readAllStandardOutput());
    // "secret:unreadable" speaks for the file's own mode, because the folders above it were opened
    // to others first.
    EXPECT_EQ(out.split('\n', Qt::SkipEmptyParts), QStringList({"secret:unreadable", "GET 403", "PUT 403"}))
        << out.toStdString() << other.readAllStandardError().toStdString();
    EXPECT_NE(json::parse(http(home().port, "GET", "/settings").body, nullptr, false)["settings"]["voice"],
              "bm_george");
}

// Two proofs are first used up by requests that succeed, then every row sends a proof that doesn't
// fit its request, its time or its first use. The settings read afterwards show that none of the
// refused changes took effect.
TEST(EngineHttpGuard, AProofServesItsOwnRequestOnceAndOnlyWithinAMinute) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    const int port = home().port;
    const std::string put = R"({"voice":"bm_george","speed":4.0})";
    // The signature is passed apart from the request and is not checked against it, so a row can
    // sign one request and send another.
    auto send = [&](const std::string& method, const std::string& path, const std::string& body, const Signature& s) {
        std::string req = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                          s.headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return rawHttp(port, req).status;
    };
    // A proof another user kept from a GET of the settings, or from an
    // earlier change, serves for nothing else.
    const Signature kept = signature("GET", "/settings");
    // This first use must succeed; only then does the same proof in the table below count as a
    // replay.
    EXPECT_EQ(send("GET", "/settings", "", kept), 200);
    const Signature keptPut = signature("PUT", "/settings", R"({"speed":1.0})");
    EXPECT_EQ(send("PUT", "/settings", R"({"speed":1.0})", keptPut), 200);
    struct Case {
        const char* name;
        std::string method, path, body;
        Signature proof;
    };
    // The last argument of signature() is the age of the proof in seconds: 75 is past the minute,
    // -75 lies as far in the future, and the 30 used at the end of the test is still in time.
    const std::vector<Case> cases = {
        {"a replayed proof", "GET", "/settings", "", kept},
        {"a replayed change", "PUT", "/settings", R"({"speed":1.0})", keptPut},
        {"another body", "PUT", "/settings", put, signature("PUT", "/settings", R"({"speed":1.0})")},
        {"another path", "PUT", "/settings", put, signature("PUT", "/languages/de-DE/install", put)},
        {"another method", "PUT", "/settings", put, signature("POST", "/settings", put)},
        {"a proof a minute and more old", "PUT", "/settings", put, signature("PUT", "/settings", put, 75)},
        {"a proof from the future", "PUT", "/settings", put, signature("PUT", "/settings", put, -75)},
    };
    for (const Case& c : cases) EXPECT_EQ(send(c.method, c.path, c.body, c.proof), 403) << c.name;
    const json settings = json::parse(http(port, "GET", "/settings").body, nullptr, false)["settings"];
    EXPECT_NE(settings["voice"], "bm_george");
    // The speed is the 1.0 set by keptPut. Had one of the refused bodies been applied, it would be
    // 4.0.
    EXPECT_EQ(settings["speed"], 1.0);
    // A proof within the minute is served.
    EXPECT_EQ(send("PUT", "/settings", put, signature("PUT", "/settings", put, 30)), 200);
}

// The squatter holds the home's port for the whole test. First a real engine runs beside it on
// another port, and the application is led to the squatter; then the supervisor has to start an
// engine of its own although the port is still taken.
TEST(EngineHttpGuard, ASquatterOnThePortIsNeverTakenForTheEngineAndIsSentNoProof) {
    EngineReaper reaper;
    // The squatter answers everything as an engine would, with a proof it made up.
    LoopbackServer squatter(home().port);
    ASSERT_TRUE(squatter.bound());
    squatter.setHandler([](const HttpExchange&) {
        return ::HttpReply{200,
                           R"({"settings":{"voice":"bm_george","speed":2.0},"engine":"quorline"})",
                           0,
                           false,
                           {{"X-Quorline-Proof", QByteArray(64, '0')}}};
    });
    {
        // The real engine's socket answers (its HTTP port is elsewhere): the
        // socket alone no longer makes it count as up.
        RunningEngine engine(QStringLiteral("60"), freePort());
        ASSERT_TRUE(engine.started);
        const QString record = RunningEngine::dir() + "/tts_server.port";
        // The record has to exist before it is removed. Removed too early, it could be written
        // afterwards and lead the application to the real engine, and the squatter would never be
        // asked.
        ASSERT_TRUE(RunningEngine::waitUntil([&] { return QFileInfo::exists(record); }, 60));
        QFile::remove(record);
        EXPECT_FALSE(TTSClient::isUp());
        Http::Request get;
        get.url = EngineHttp::url("/settings");
        get.timeout = 5;
        const Http::Response r = EngineHttp::perform(get);
        // The squatter sent status 200 and a body, yet the caller gets a transport failure and no
        // body, so made-up settings can't be used by mistake.
        EXPECT_TRUE(r.transportFailed);
        EXPECT_TRUE(r.body.isEmpty());
        EXPECT_TRUE(r.error.contains("not this user's engine")) << r.error.toStdString();
    }
    // The squatter was only ever challenged: it holds no proof of ours to
    // try elsewhere, and nothing of the secret.
    const std::string secret = secretText();
    // These two checks give the loop its meaning: an empty secret would be found in every header
    // value, and with no exchanges nothing would be looked at.
    ASSERT_FALSE(secret.empty());
    ASSERT_FALSE(squatter.exchanges().empty());
    for (const HttpExchange& ex : squatter.exchanges()) {
        EXPECT_EQ(ex.path, "/hello");
        EXPECT_TRUE(ex.headers.contains("x-quorline-challenge"));
        EXPECT_FALSE(ex.headers.contains("x-quorline-auth"));
        for (const QByteArray& value : ex.headers) EXPECT_EQ(value.toStdString().find(secret), std::string::npos);
    }

    // Starting the engine with the port taken puts it on a free port, which
    // it records (0600) and every request then uses.
    EngineProcess::setSetupAllowedInTestHome(true);
    auto supervisor = Supervisor::makePrivate();
    ASSERT_TRUE(inBackground([&] { return supervisor->prepareReading(); }));
    EXPECT_TRUE(supervisor->reading().isReady());
    const std::optional<int> recorded = EngineHttp::recordedPort();
    ASSERT_TRUE(recorded.has_value());
    EXPECT_NE(*recorded, home().port);
    // Once a port is recorded it takes the place of the home's port, and the requests below go
    // there without further setup.
    EXPECT_EQ(EngineHttp::port(), *recorded);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kSupportDir() + "/tts_server.port").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(TTSClient::isUp());
    Http::Request get;
    get.url = EngineHttp::url("/settings");
    get.timeout = 10;
    const Http::Response r = EngineHttp::perform(get);
    EXPECT_FALSE(r.transportFailed) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(inBackground(
        [] { return TTSClient::synthesize(QStringLiteral("Spoken all the same."), QStringLiteral("af_heart")); }));
}

TEST(EngineHttpGuard, SilentAndTricklingClientsAreCutAfterTheTimeOut) {
    RunningEngine engine(QStringLiteral("60"), 0, 2);
    ASSERT_TRUE(engine.started);
    const int port = home().port;
    // Closed by the engine: recv sees the end, not our own 60 s limit.
    auto closedByEngine = [](int fd) {
        // recv returns 0 only when the other side has closed in order. Our own time limit or an
        // error gives -1, and reply bytes give more than 0, so neither passes for a close.
        char buf[256];
        return ::recv(fd, buf, sizeof buf, 0) == 0;
    };
    const int silent = connectLoopback(port);
    const int halfway = connectLoopback(port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(halfway, 0);
    // The blank line that ends a head is left out on purpose, so the engine goes on waiting for
    // more headers.
    const std::string start = "GET /settings HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    ::send(halfway, start.data(), start.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(closedByEngine(silent));
    EXPECT_TRUE(closedByEngine(halfway));
    ::close(silent);
    ::close(halfway);

    // One header byte every 0.2 s never finishes a request: the whole
    // exchange is limited, not each read.
    const int trickle = connectLoopback(port);
    ASSERT_GE(trickle, 0);
    ::send(trickle, start.data(), start.size(), MSG_NOSIGNAL);
    bool cut = false;
    // At most 300 rounds of 0.2 s, about a minute, before the client counts as not cut.
    for (int i = 0; i < 300 && !cut; ++i) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with an error; without it SIGPIPE
        // would end the test process.
        if (::send(trickle, "X", 1, MSG_NOSIGNAL) != 1) {
            cut = true;  // the engine has closed its side
            break;
        }
        pollfd p{trickle, POLLIN, 0};
        // poll is both the 0.2 s pause between bytes and the watch for the close. recv is called
        // only when there is something to read, so it can't block here.
        cut = ::poll(&p, 1, 200) == 1 && closedByEngine(trickle);
    }
    EXPECT_TRUE(cut) << "a trickling client held its engine thread for a minute";
    ::close(trickle);
    EXPECT_EQ(http(port, "GET", "/settings").status, 200);
}

// One byte every 0.2 s never finishes a request line on the synthesis socket
// either: a hundred such clients once held a hundred engine threads.
TEST(EngineHttpGuard, TricklingSocketClientsAreCutAfterTheTimeOutAndTheirThreadsGo) {
    RunningEngine engine(QStringLiteral("60"), 0, 2);
    ASSERT_TRUE(engine.started);
    const QString tasks = "/proc/" + QString::number(engine.proc.processId()) + "/task";
    // Linux keeps one folder per thread under /proc/<pid>/task, so counting the folders counts the
    // engine's threads.
    auto threads = [&] { return int(QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); };
    const QByteArray path = QFile::encodeName(RunningEngine::socket());
    std::vector<int> clients;
    for (int i = 0; i < 20; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::send(fd, "{\"text\": \"", 10, MSG_NOSIGNAL);
        clients.push_back(fd);
    }
    // The count must reach 20 first; otherwise "fewer than 20" further down would be true from the
    // start and would prove nothing.
    ASSERT_TRUE(RunningEngine::waitUntil([&] { return threads() >= 20; }, 60)) << "one thread per client";
    const auto started = Clock::now();
    size_t cut = 0;
    // Marks the clients already counted, so that a closed one is not counted again in the next
    // round.
    std::vector<bool> gone(clients.size(), false);
    while (cut < clients.size() && Clock::now() - started < std::chrono::seconds(60)) {
        for (size_t i = 0; i < clients.size(); ++i) {
            if (gone[i]) continue;
            char buf[256];
            // A failed send already shows the close, and recv is then skipped. MSG_DONTWAIT makes
            // recv return at once on a client that is still open, so one client can't delay the
            // bytes of the others.
            const bool ended =
                ::send(clients[i], "x", 1, MSG_NOSIGNAL) != 1 || ::recv(clients[i], buf, sizeof buf, MSG_DONTWAIT) == 0;
            if (ended) {
                gone[i] = true;
                ++cut;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(cut, clients.size()) << "trickling clients held their threads for 60 s";
    // A thread may end a moment after its socket closes, hence the wait. The test's own
    // descriptors are closed only after this, so it is the engine that let the threads go.
    EXPECT_TRUE(RunningEngine::waitUntil([&] { return threads() < 20; }, 60)) << threads() << " threads left";
    for (const int fd : clients) ::close(fd);
    // The newline ends the request, which is just what the trickling clients never sent.
    const json reply = json::parse(askSocket(RunningEngine::socket(), R"({"text": "Still here.", "voice": "af_heart"})"
                                                                      "\n"),
                                   nullptr, false);
    EXPECT_EQ(reply.value("status", ""), "ok") << reply.dump();
}

TEST(EngineHttpGuard, DeeplyNestedJsonIsAnsweredWithAnError) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    std::string deepObject;
    // Built as {"a":{"a": … 1 … }} with 100 levels, all of them closed. This body is valid JSON,
    // so its 400 is due to the depth alone, while the 200000 open brackets are also never closed.
    for (int i = 0; i < 100; ++i) deepObject += R"({"a":)";
    deepObject += "1" + std::string(100, '}');
    for (const std::string& body : {std::string(200000, '['), deepObject}) {
        const EngineReply r = http(home().port, "PUT", "/settings", body);
        EXPECT_EQ(r.status, 400) << r.head;
        EXPECT_EQ(json::parse(r.body, nullptr, false).value("message", ""), "the body is nested too deeply");
    }
    // Strings holding brackets are not nesting.
    const EngineReply fine =
        http(home().port, "PUT", "/settings", R"({"pronunciations":[{"term":"[[[[","say":"{{{{","lang":""}]})");
    EXPECT_EQ(fine.status, 200) << fine.body;
    const json reply = json::parse(askSocket(RunningEngine::socket(), std::string(300000, '[') + "\n"), nullptr, false);
    EXPECT_EQ(reply.value("message", ""), "the request is nested too deeply");
    // The same process must have outlived all the deep requests; an error reply alone would not
    // show that.
    EXPECT_EQ(engine.proc.state(), QProcess::Running);
}

// Both the HTTP port and the synthesis socket are looked up from outside with ss, so the test sees
// the backlog the kernel holds. The kernel caps it at net.core.somaxconn, so a system with a lower
// limit would show less than 128.
TEST(EngineHttpGuard, BothListenersQueueTheUsual128) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    // ss shows a listener's backlog in its Send-Q column.
    auto backlog = [](const QStringList& args) {
        QProcess ss;
        ss.start("/usr/bin/ss", args);
        ss.waitForFinished(10000);
        const QStringList fields = QString::fromUtf8(ss.readAllStandardOutput()).simplified().split(' ');
        // The state is searched for because its place differs: "LISTEN 0 128 …" for TCP has it at
        // 0, "u_str LISTEN 0 128 …" for a Unix socket at 1. Send-Q is two fields further on in
        // both, here 128. With no listener found the result is -1, which fails the comparison.
        const qsizetype at = fields.indexOf("LISTEN");
        return at >= 0 && at + 2 < fields.size() ? fields[at + 2].toInt() : -1;
    };
    if (!QFileInfo::exists("/usr/bin/ss")) GTEST_SKIP() << "NOTICE: ss (iproute2) is not installed";
    EXPECT_EQ(backlog({"-Hltn", "sport = :" + QString::number(home().port)}), 128);
    EXPECT_EQ(backlog({"-Hlx", "src", RunningEngine::socket()}), 128);
}
