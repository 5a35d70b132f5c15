// The socket client against small fake engines bound at the test home's
// socket: the request it writes, how it joins and judges replies, its
// retries, and whom it trusts.
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

#include "EngineTestSupport.h"
#include "core/Constants.h"
#include "platform/files/AtomicFile.h"
#include "support/TempDir.h"
#include "synthesis/TTSClient.h"

using namespace enginetest;
using nlohmann::json;

namespace {

// Binds without listening, a state in which a connection attempt is refused. An old socket file is
// removed first, because bind() fails on a path that exists. The caller closes the descriptor and
// removes the file.
int boundSocket(const QString& path) {
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = path.toUtf8();
    // The address was zeroed above, so the copied path is followed by its terminator. The path has
    // to be shorter than sun_path.
    std::memcpy(a.sun_path, p.constData(), static_cast<size_t>(p.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Serves one connection: reads the request line, then sends the pieces with
// short pauses and closes. Bound at once; listening at once or when told.
class FakeEngine {
public:
    explicit FakeEngine(std::vector<std::string> pieces, bool listening = true) : pieces_(std::move(pieces)) {
        fd_ = boundSocket(kSocketPath());
        if (listening) listen();
    }
    void listen() {
        // A started thread means the engine is already listening, so a repeated call does nothing.
        // The retry test relies on this, since its hook may call listen() at any pause.
        if (thread_.joinable()) return;
        ::listen(fd_, 4);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[65536];
            // A stream socket may deliver the request in several parts, so reading goes on until
            // the line feed. It also ends when the client closes or the read fails.
            while (request.find('\n') == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            // MSG_NOSIGNAL turns a send to a client that has already closed into an error return;
            // without it, SIGPIPE would end the whole test process.
            for (const std::string& p : pieces_) {
                ::send(c, p.data(), p.size(), MSG_NOSIGNAL);
                // The pause lets the client read one piece before the next is sent, so that it
                // really has to join them.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            ::close(c);
        });
    }
    // The order matters. Shutting the socket down wakes a thread still blocked in accept(), so
    // that join() can return, and the descriptor is closed only once the thread no longer uses it.
    ~FakeEngine() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
        QFile::remove(kSocketPath());
    }
    // Parsing runs with exceptions off, so a malformed request gives a discarded value that fails
    // the comparison instead of throwing.
    json sent() const { return json::parse(request.substr(0, request.find('\n')), nullptr, false); }
    // Filled by the engine's thread without a lock. Read it only after synthesize() has returned
    // with a reply, because the reply is sent after the last append.
    std::string request;

private:
    std::vector<std::string> pieces_;
    int fd_;
    std::thread thread_;
};

// Each call writes the same path, so a later call replaces the words of an earlier one.
QString wordsFile(const QByteArray& contents) {
    const QString path = home().support + "/words.json";
    AtomicFile::write(path, contents);
    return path;
}

// The reply comes without its line feed, so that a case can add it, leave it out or cut the text.
// The audio path need not exist.
std::string okReply(const QString& words) {
    return json{{"status", "ok"}, {"audio_file", "/x/a.wav"}, {"words_file", words.toStdString()}}.dump();
}

}  // namespace

TEST(TTSClientSocket, WritesOneRequestLineAndReadsTheWords) {
    home();
    // The second entry has an empty text and no end time, yet it is expected in the result.
    const QString words = wordsFile(R"([{"t":"Hi","s":0,"e":0.2},{"t":"","s":1}])");
    {
        // The block ends this engine, and with it the socket file, before the next one binds the
        // same path.
        FakeEngine fake({okReply(words) + "\n"});
        const auto r = TTSClient::synthesize(QString::fromUtf8("Hi — ünïcode"), "bf_emma");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->audioFile, "/x/a.wav");
        ASSERT_EQ(r->words.size(), 2u);  // handed over unchecked
        EXPECT_EQ(r->words[0]["t"], "Hi");
        // The last byte is a line feed and there is no other, so the request is exactly one line.
        EXPECT_EQ(fake.request.back(), '\n');
        EXPECT_EQ(std::count(fake.request.begin(), fake.request.end(), '\n'), 1);
        // The whole object is compared, so an extra key such as "romanize" would fail here. The
        // speed travels as a string with two decimals, and "b" is the first letter of the voice
        // name.
        EXPECT_EQ(fake.sent(),
                  (json{{"text", "Hi — ünïcode"}, {"voice", "bf_emma"}, {"speed", "1.00"}, {"lang_code", "b"}}));
    }
    {
        FakeEngine fake({okReply(words) + "\n"});
        // The language code still follows the voice name, giving "s". The language passed as third
        // argument travels separately as "romanize".
        ASSERT_TRUE(TTSClient::synthesize("x", "st_ko_F1", QString("ja")));
        EXPECT_EQ(fake.sent()["lang_code"], "s");
        EXPECT_EQ(fake.sent()["romanize"], "ja");
    }
    {
        FakeEngine fake({okReply(words) + "\n"});
        ASSERT_TRUE(TTSClient::synthesize("x", ""));
        EXPECT_EQ(fake.sent()["lang_code"], "");
    }
}

// A reading stopped while the engine makes what it asked for gives the
// request up: the connection closes, which the engine takes as the end of
// its work on it, and nothing is returned. Who read, as the engine names
// them, comes back with the audio.
TEST(TTSClientSocket, AStoppedReadingGivesItsRequestUpAndAReplySaysWhoRead) {
    home();
    // FakeEngine closes the connection once it has sent its pieces. This test needs an engine that
    // takes the request and then stays silent with the connection open.
    const int listening = boundSocket(kSocketPath());
    ::listen(listening, 4);
    std::atomic<bool> asked{false}, ended{false};
    std::thread engine([&] {
        const int c = ::accept(listening, nullptr, nullptr);
        char buf[4096];
        while (::recv(c, buf, sizeof buf, 0) > 0) asked = true;  // never answers; 0 once the client closes
        ended = true;
        ::close(c);
    });
    std::atomic<bool> stopped{false};
    std::optional<std::chrono::steady_clock::time_point> returned;
    std::thread reading([&] {
        TTSClient::Request readAhead;
        readAhead.text = "A long piece of read-ahead.";
        readAhead.voice = "af_heart";
        // The client has to ask this again while it waits for the reply, since the answer changes
        // only after the request was sent.
        readAhead.givenUp = [&] { return stopped.load(); };
        EXPECT_FALSE(TTSClient::synthesize(readAhead));
        returned = std::chrono::steady_clock::now();
    });
    // The engine must have received something before the stop, otherwise the test would not reach
    // the wait for a reply.
    ASSERT_TRUE(RunningEngine::waitUntil([&] { return asked.load(); }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned.has_value()) << "it waits for the reply while the reading wants it";
    const auto stop = std::chrono::steady_clock::now();
    stopped = true;
    // The reading thread is joined first: its closed connection is what ends the engine's receive
    // loop, and without that the second join would not return.
    reading.join();
    engine.join();
    ::close(listening);
    QFile::remove(kSocketPath());
    ASSERT_TRUE(returned.has_value());
    EXPECT_LT(std::chrono::duration<double>(*returned - stop).count(), 1.0);
    EXPECT_TRUE(ended.load());

    const QString words = wordsFile(R"([{"t":"Hi","s":0,"e":0.2}])");
    json said = json::parse(okReply(words));
    said["spoken_by"] = "festival slt (the Kokoro voices are not installed)";
    FakeEngine fake({said.dump() + "\n"});
    const auto r = TTSClient::synthesize("Hi", "af_heart");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->spokenBy.toStdString(), "festival slt (the Kokoro voices are not installed)");
}

TEST(TTSClientSocket, JudgesReplies) {
    home();
    const QString good = wordsFile(R"([{"t":"a","s":0,"e":1}])");
    const QString object = home().support + "/object.json";
    AtomicFile::write(object, R"({"t":"a"})");
    const std::string reply = okReply(good);
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool ok;
        size_t words;
    };
    // A reply counts when its status is the string "ok" and it names an audio file. The words are
    // optional on top of that: an empty path, a missing file or a file without an array leaves the
    // reply good with no words. The line feed may be absent if the engine closes after complete
    // JSON, but a reply cut after 20 bytes is rejected.
    const std::vector<Case> cases = {
        {"pieces joined, line feed last",
         {reply.substr(0, 10), reply.substr(10, 20), reply.substr(30) + "\n"},
         true,
         1},
        {"no final line feed, then closed", {reply}, true, 1},
        {"status error with a file",
         {R"({"status":"error","audio_file":"/x/a.wav"})"
          "\n"},
         false,
         0},
        {"status not a string",
         {R"({"status":true,"audio_file":"/x/a.wav"})"
          "\n"},
         false,
         0},
        {"ok without audio_file",
         {R"({"status":"ok"})"
          "\n"},
         false,
         0},
        {"not an object", {"[\"ok\"]\n"}, false, 0},
        {"cut short", {reply.substr(0, 20)}, false, 0},
        {"nothing at all", {}, false, 0},
        {"empty words_file",
         {R"({"status":"ok","audio_file":"/x/a.wav","words_file":""})"
          "\n"},
         true,
         0},
        {"missing words file", {okReply("/nowhere/w.json") + "\n"}, true, 0},
        {"words file holds an object", {okReply(object) + "\n"}, true, 0},
    };
    for (const Case& c : cases) {
        FakeEngine fake(c.pieces);
        const auto r = TTSClient::synthesize("x", "af_heart");
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        if (r) {
            EXPECT_EQ(r->words.size(), c.words) << c.name;
        }
    }
}

TEST(TTSClientSocket, RetriesARefusedSocketForAboutASecond) {
    home();
    // The client's pauses between attempts, taken over and counted.
    std::vector<std::chrono::milliseconds> pauses;
    // Runs inside the client's pause, which lets a test change the engine between two attempts.
    std::function<void()> onPause;
    TTSClient::setRetryPauseForTests([&](std::chrono::milliseconds pause) {
        pauses.push_back(pause);
        if (onPause) onPause();
    });
    // The hook refers to `pauses` and `onPause`. This object is declared after both and so
    // destroyed before them, which takes the hook away while they still exist.
    struct Restore {
        ~Restore() { TTSClient::setRetryPauseForTests({}); }
    } restore;

    // No socket file: one attempt, no retry.
    QFile::remove(kSocketPath());
    EXPECT_FALSE(TTSClient::synthesize("x", "af_heart"));
    EXPECT_FALSE(TTSClient::isUp());
    EXPECT_TRUE(pauses.empty());

    // Bound but not listening yet: refused, then accepted once it listens.
    {
        FakeEngine fake({okReply("") + "\n"}, false);
        // The first attempt is refused, the pause starts the listening, and the second attempt
        // gets through. That makes one recorded pause.
        onPause = [&] { fake.listen(); };
        EXPECT_TRUE(TTSClient::synthesize("x", "af_heart"));
        EXPECT_EQ(pauses.size(), 1u) << "accepted on the attempt after the first refusal";
        // The function refers to `fake`, which ends with this block.
        onPause = nullptr;
    }
    // Never listening: given up after 20 attempts, 50 ms apart.
    pauses.clear();
    const int fd = boundSocket(kSocketPath());
    EXPECT_FALSE(TTSClient::synthesize("x", "af_heart"));
    // Twenty attempts have 19 pauses between them, 19 x 50 = 950 ms in all.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(19, std::chrono::milliseconds(50)));
    EXPECT_FALSE(TTSClient::isUp());
    ::close(fd);
    QFile::remove(kSocketPath());
}

TEST(TTSClientSocket, RefusesAnEngineOfAnotherUser) {
    home();
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a socket as another user";
    ::chmod(QFile::encodeName(home().support).constData(), 0777);
    QFile::remove(kSocketPath());
    // Reply and path are built before the fork, so the child has only system calls and a copy left
    // to do.
    const std::string reply = okReply("") + "\n";
    const QByteArray path = QFile::encodeName(kSocketPath());
    // The child writes one byte here once it is listening, and the parent's read waits for it.
    // Without that the client could run before the socket exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The user changes before the socket is created, so both the socket file and the listening
        // process belong to the other user. That user can bind in the support folder only because
        // of the 0777 mode set above.
        if (::setuid(65534) != 0) ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.constData(), static_cast<size_t>(path.size()));
        // _exit() ends the child without running the exit handlers and destructors it inherited
        // from the test process.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) ::_exit(1);
        ::write(ready[1], "r", 1);
        const int c = ::accept(fd, nullptr, nullptr);
        char buf[4096];
        ::recv(c, buf, sizeof buf, 0);
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::_exit(0);
    }
    char r;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    // Neither counted as up nor asked to speak.
    EXPECT_FALSE(TTSClient::isUp());
    EXPECT_FALSE(TTSClient::synthesize("x", "af_heart"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QFile::remove(kSocketPath());
}

TEST(TTSClientSocket, RemovesOnlyFilesInsideItsOwnFolders) {
    const Home& h = home();
    // Has to be created before TMPDIR is changed below, otherwise it would land inside the folder
    // the client may delete from.
    TempDir outside(QStringLiteral("ql-outside-"));
    // The temporary folder is a private one here, so `outside` lies beyond it.
    const QString tmp = h.root + "/tmp";
    QDir().mkpath(tmp);
    qputenv("TMPDIR", tmp.toLocal8Bit());
    auto touch = [](const QString& p) { return AtomicFile::write(p, "x").isEmpty(); };
    ASSERT_TRUE(touch(h.support + "/a.wav") && touch(tmp + "/b.wav") && touch(outside.file("c.wav")));
    // A link inside the support folder that leads out of it, for the case where the path looks
    // allowed but its target is not.
    ASSERT_TRUE(QFile::link(outside.path(), h.support + "/link"));

    EXPECT_TRUE(TTSClient::removeEngineFile(h.support + "/a.wav"));
    EXPECT_TRUE(TTSClient::removeEngineFile(tmp + "/b.wav"));
    EXPECT_FALSE(TTSClient::removeEngineFile(outside.file("c.wav")));
    // A path that merely starts with the support folder is not enough: neither a link nor ".."
    // steps may lead out of it. The folder itself is refused as well.
    EXPECT_FALSE(TTSClient::removeEngineFile(h.support + "/link/c.wav"));
    EXPECT_FALSE(TTSClient::removeEngineFile(h.support + "/../../" + QFileInfo(outside.path()).fileName() + "/c.wav"));
    EXPECT_FALSE(TTSClient::removeEngineFile(h.support));
    EXPECT_TRUE(QFileInfo::exists(outside.file("c.wav")));
    EXPECT_FALSE(QFileInfo::exists(h.support + "/a.wav"));
    QDir(h.root).removeRecursively();
}

TEST(TTSClientSocket, TooLongASocketPathIsNeverTried) {
    // The 110 letters make the socket path under this root too long. home() is not called here,
    // and the check below stops the test if an earlier one in the same process has already fixed
    // another root.
    const QString root = QDir::tempPath() + "/ql-" + QString(110, 'p');
    qputenv("QUORLINE_TEST_HOME", root.toLocal8Bit());
    ASSERT_GT(kSocketPath().toUtf8().size(), 103) << "another test home was set first in this process";
    EXPECT_FALSE(TTSClient::isUp());
    // No pause means the client does not treat an overlong path like a refused socket, which it
    // would try again.
    int pauses = 0;
    TTSClient::setRetryPauseForTests([&](std::chrono::milliseconds) { ++pauses; });
    EXPECT_FALSE(TTSClient::synthesize("x", "af_heart"));
    TTSClient::setRetryPauseForTests({});
    EXPECT_EQ(pauses, 0);
}
