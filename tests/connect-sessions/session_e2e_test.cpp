// Connect reading sessions end to end: an outside client program over the
// server's real Unix socket, a router with real Readers, the real speech
// engine in a private test home and playback through SDL's disk driver.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-sessions/ConnectPillModel.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectReadingHost.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectWire.h"
#include "core/Constants.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/SentencePieces.h"
#include "reading/SpeechPlayer.h"
#include "support/LongSentence.h"
#include "support/ReadingEngineHome.h"
#include "support/TextRangePrinting.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

using ConnectTestsA::FakeConsentUI;
using ConnectTestsA::Fixture;

namespace {

// The sentences cover 0 to 20 and 22 to 47; the two line breaks between them belong to neither,
// which the expected ranges in the first test rely on.
const QString kFixture = QStringLiteral("Revenue reached $5B.\n\nNext year looks brighter.");

const QString& homeRoot() { return readingtest::homeRoot(QStringLiteral("ql-sessions-")); }
// Set before the first test, so every test of this program, run alone or
// together, sees the home; listing the tests makes none.
class SessionHome : public ::testing::Environment {
public:
    void SetUp() override { homeRoot(); }
    void TearDown() override { QDir(homeRoot()).removeRecursively(); }
};
// Registered while the program's globals are set up, ahead of the first test. GoogleTest takes
// ownership of the object, so nothing here deletes it, and the pointer is there just to make the
// registration run.
[[maybe_unused]] const ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new SessionHome);

// The client program beside this file.
QString relayScript() { return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/relay_client.py"; }

// Stands in for the application around the router. It reports itself as launched with an idle
// panel, so no other reading competes with the client's, and it records the speaking flag and
// ignores the rest.
class TestHost final : public ConnectReadingHost {
public:
    bool isLaunched() const override { return true; }
    bool panelIsReading() const override { return false; }
    void stopPanelReading() override {}
    void connectSpeaking(bool flag) override { speaking.push_back(flag); }
    // One English voice at normal speed, which is what a read uses when it names neither.
    ReaderPrefs readerPrefs() const override {
        return {
            QStringLiteral("af_heart"), 1.0, {{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_heart")}}};
    }
    void fallbackRead() override {}
    void saveVoice(const QString&) override {}
    void saveSpeed(double) override {}
    // Every change the router reported, in order: one complete reading gives true, then false.
    std::vector<bool> speaking;
};

// The outside client: a program of its own that relays frames between its
// standard streams and the socket. Every message it prints is kept with the
// moment it arrived.
class Client {
public:
    // A decoded message with the time it was read from the child's output. That time includes any
    // delay in this process's loop, so it is not the moment the server sent it.
    struct Received {
        ConnectMessage message;
        double at;  // seconds since the client started
    };

    explicit Client(const QString& socketPath) {
        process_.start(QStringLiteral("python3"), {relayScript(), socketPath});
        started_ = process_.waitForStarted(5000);
        clock_.start();
    }
    // Closing the child's input asks it to leave. It is killed if it has not done so within 3
    // seconds, and the second wait collects it, so the QProcess is not destroyed with its child
    // still running.
    ~Client() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(2000);
    }
    bool started() const { return started_; }
    // Writes the same framing the server speaks, so the child can pass the bytes on unchanged.
    void send(const ConnectMessage& message) { process_.write(ConnectWire::frame(message)); }
    // A bare line and not a framed message: it is an order to the child to drop the socket, which
    // the server sees as a client that vanished without saying stop.
    void disconnect() { process_.write("CLOSE\n"); }

    // The next message within the timeout, spinning the main loop meanwhile.
    std::optional<Received> next(double timeout = 30) {
        // poll() is true as soon as the inbox holds something, so a message that is already queued
        // is returned without using up the timeout.
        if (!RunLoop::spinUntil([&] { return poll(); }, timeout, 0.005)) return std::nullopt;
        Received r = inbox_.front();
        inbox_.erase(inbox_.begin());
        return r;
    }
    // Messages until one satisfies `last` (included), or the timeout.
    std::vector<Received> until(const std::function<bool(const ConnectMessage&)>& last, double timeout) {
        std::vector<Received> out;
        QElapsedTimer t;
        t.start();
        // The timeout covers the whole wait and not each message: with 120 seconds given and 50
        // gone, the next call may take 70. When time runs out the messages so far are still
        // returned, so callers must check that the last one is the one they wanted.
        while (t.elapsed() < timeout * 1000) {
            const auto r = next(timeout - t.elapsed() / 1000.0);
            if (!r) break;
            out.push_back(*r);
            if (last(r->message)) break;
        }
        return out;
    }
    // Takes the full time when nothing comes. If a message does arrive it is consumed, so later
    // reads will not see it.
    bool quietFor(double seconds) { return !next(seconds); }
    bool streamEnded() const { return eof_; }

    // hello with the three event capabilities, consent allowed, welcome.
    bool handshake(const QString& clientId) {
        ConnectMessage hello = Fixture::hello(clientId);
        hello[QStringLiteral("capabilities")] = JSONArray{"word-events", "sentence-events", "progress"};
        send(hello);
        // A loaded machine may take long to start the client program.
        const auto pending = next(90), granted = next(), welcome = next();
        return pending && pending->message.messageType() == QStringLiteral("consentPending") && granted &&
               granted->message.messageType() == QStringLiteral("consentGranted") && welcome &&
               welcome->message.messageType() == QStringLiteral("welcome");
    }

private:
    // Moves every complete line from the child into the inbox and tells whether anything is
    // waiting there, including messages left from earlier polls. A line that does not decode is
    // passed over, so it shows in a test as a message that never came.
    bool poll() {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            // The child prints this marker in place of a message when the stream has ended, so it
            // must be caught before decoding.
            if (line == "EOF") {
                eof_ = true;
                continue;
            }
            try {
                inbox_.push_back({ConnectWire::decode(line), clock_.elapsed() / 1000.0});
            } catch (...) {
            }
        }
        return !inbox_.empty();
    }

    QProcess process_;
    bool started_ = false;
    bool eof_ = false;
    QElapsedTimer clock_;
    std::vector<Received> inbox_;
};

// Joins a state message with its value, as in "state:playing", so an ordered list of types also
// shows the states passed through.
QString typeOf(const ConnectMessage& m) {
    const QString type = m.messageType().value_or(QStringLiteral("?"));
    return type == QLatin1String("state") ? "state:" + m.string(QStringLiteral("state")).value_or(QString()) : type;
}

bool isEnded(const ConnectMessage& m) { return m.messageType() == QStringLiteral("ended"); }

// A missing field gives -1, which no real offset equals, so it fails a comparison instead of
// passing as position 0.
int integer(const ConnectMessage& m, const char* key) {
    return static_cast<int>(m.integer(QString::fromLatin1(key)).value_or(-1));
}

// Sentences whose audio has not been made yet are left out, so the result depends on when it is
// taken. The folders are read from the sentences while the session object still exists.
std::vector<QString> audioFolders(const std::shared_ptr<ConnectSessionController>& session) {
    std::vector<QString> out;
    for (const SentencePtr& s : session->playback().sentences())
        if (s->audioPath) out.push_back(QFileInfo(*s->audioPath).absolutePath());
    return out;
}

// The ranges of the `sentence` events among the messages, in order.
std::vector<TextRange> sentenceEvents(const std::vector<Client::Received>& got) {
    // The wire carries start and end, while TextRange holds a location and a length: 22 to 47
    // becomes {22, 25}.
    std::vector<TextRange> out;
    for (const auto& r : got)
        if (r.message.messageType() == QStringLiteral("sentence"))
            out.push_back({integer(r.message, "start"), integer(r.message, "end") - integer(r.message, "start")});
    return out;
}

bool isWordFrom(const ConnectMessage& m, int from) {
    return m.messageType() == QStringLiteral("word") && integer(m, "start") >= from;
}

// Also true for an empty list, so callers check separately that there were folders to lose.
bool allGone(const std::vector<QString>& folders) {
    return std::none_of(folders.begin(), folders.end(), [](const QString& f) { return QFileInfo::exists(f); });
}

// Joins the real parts: the client program talks to the fixture's server, whose sink is the
// router, and the router makes sessions that read with the real engine. SetUp builds that chain
// before any client connects, and the tests follow it from both ends, through the client's
// messages and the session's Reader.
class SessionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        homeRoot();
        // Stops the test before the engine starts if the support folder is not inside the private
        // home, so that nothing is written to the user's real one.
        ASSERT_EQ(kSupportDir(), homeRoot() + "/support");
        ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";

        fixture = Fixture::make(std::nullopt, true, false);
        ASSERT_TRUE(fixture);
        fixture->ui->mode = FakeConsentUI::Mode::allow;
        router = std::make_shared<ConnectRouter>();
        router->host = host;
        // Holding the sessions here keeps them alive after the router has let go of them, so a
        // test can still look at an ended session, its sentences and its Reader.
        router->onSessionStart = [this](const std::shared_ptr<ConnectSessionController>& s) { sessions.push_back(s); };
        fixture->server->sink = router;
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp stopped early, so the fixture may be null. The
        // order matters: the server closes first, the loop then runs work already queued, the
        // engine stops, and the home goes last, because the others use files in it.
        if (fixture) fixture->tearDown();
        RunLoop::spin(0.1);
        readingtest::stopEngine();
        QDir(homeRoot()).removeRecursively();
    }

    std::unique_ptr<Client> readyClient(const QString& clientId) {
        auto c = std::make_unique<Client>(fixture->server->socketPath());
        if (!c->started() || !c->handshake(clientId)) return nullptr;
        return c;
    }
    // The pointer belongs to the session and stays valid while `sessions` holds it. It is null
    // when there is no such session or its playback is not a Reader.
    Reader* reader(size_t index = 0) {
        return index < sessions.size() ? dynamic_cast<Reader*>(&sessions[index]->playback()) : nullptr;
    }

    std::unique_ptr<Fixture> fixture;
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::shared_ptr<ConnectRouter> router;
    std::vector<std::shared_ptr<ConnectSessionController>> sessions;
};

}  // namespace

TEST_F(SessionEndToEnd, AReadIsSpokenWithItsEventsInOrderAndFinishes) {
    // The session's progress clock, as each word read it.
    std::vector<quint64> clockReads;
    // Wraps the session's clock so that every reading of it is recorded. The old clock is captured
    // before `now` is replaced, so the wrapper calls that one and not itself.
    router->configureSession = [&clockReads](const std::shared_ptr<ConnectSessionController>& s) {
        s->now = [clock = s->now, &clockReads] { return clockReads.emplace_back(clock()); };
    };
    auto client = readyClient("org.example.reader");
    ASSERT_TRUE(client);
    client->send({{"type", "read"}, {"id", 1}, {"sessionId", "s1"}, {"text", kFixture}, {"rate", 1.0}});
    const auto got = client->until(isEnded, 120);
    ASSERT_FALSE(got.empty());
    ASSERT_TRUE(isEnded(got.back().message)) << "the reading never ended";

    // Everything but words and progress, in order.
    QStringList outline;
    // The number of words and progress reports varies with timing, so they are left out here and
    // checked by their own rules further down.
    for (const auto& r : got) {
        const QString t = typeOf(r.message);
        if (t != QLatin1String("word") && t != QLatin1String("progress")) outline << t;
    }
    EXPECT_EQ(outline, (QStringList{"ok", "state:loading", "rate", "sentence", "state:playing", "sentence", "ended"}));
    EXPECT_EQ(got.back().message.string(QStringLiteral("reason")), QStringLiteral("finished"));
    // The first answer must carry the id of the request it belongs to.
    EXPECT_EQ(got.front().message.member(QStringLiteral("id")) ? *got.front().message.member(QStringLiteral("id"))
                                                               : JSONValue(),
              JSONValue(1));

    // Sentences at their trimmed whole-text ranges; every word inside the
    // sentence playing, and the words reaching from its start to its end.
    std::vector<TextRange> sentenceRanges;
    std::vector<std::vector<TextRange>> words;
    std::vector<Client::Received> progress;
    for (const auto& r : got) {
        const QString t = typeOf(r.message);
        if (t == QLatin1String("sentence")) {
            // A new word list is opened with each sentence, so `words[i]` always holds the words
            // heard during `sentenceRanges[i]`.
            sentenceRanges.push_back(
                {integer(r.message, "start"), integer(r.message, "end") - integer(r.message, "start")});
            words.emplace_back();
        } else if (t == QLatin1String("word")) {
            ASSERT_FALSE(words.empty()) << "a word before any sentence";
            words.back().push_back(
                {integer(r.message, "start"), integer(r.message, "end") - integer(r.message, "start")});
        } else if (t == QLatin1String("progress")) {
            progress.push_back(r);
        }
    }
    ASSERT_EQ(sentenceRanges, (std::vector<TextRange>{{0, 20}, {22, 25}}));
    for (size_t i = 0; i < sentenceRanges.size(); ++i) {
        const TextRange s = sentenceRanges[i];
        ASSERT_FALSE(words[i].empty()) << "sentence " << i << " had no word";
        for (const TextRange& w : words[i]) {
            EXPECT_GE(w.location, s.location);
            EXPECT_LE(w.end(), s.end());
            EXPECT_FALSE(kFixture.mid(w.location, w.length).trimmed().isEmpty());
        }
        EXPECT_EQ(words[i].front().location, s.location);
        // The last word may stop short of the closing punctuation by one unit: the second sentence
        // ends at 47, and a last word ending at 46 is enough.
        EXPECT_GE(words[i].back().end(), s.end() - 1) << kFixture.mid(s.location, s.length).toStdString();
    }

    // Progress rides on words (each one right after the word whose end it
    // names) and comes at most once a second of the session's clock: over the
    // span the words read it there is no room for more, however late the
    // client hears them.
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < got.size(); ++i)
        if (typeOf(got[i].message) == QLatin1String("progress")) {
            EXPECT_EQ(typeOf(got[i - 1].message), QStringLiteral("word"));
            EXPECT_EQ(integer(got[i].message, "offset"), integer(got[i - 1].message, "end"));
        }
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(integer(progress[i].message, "offset"), integer(progress[i - 1].message, "offset"));
    ASSERT_FALSE(clockReads.empty());
    // The clock counts nanoseconds. A span of 3.7 seconds allows at most 1 + 3 = 4 reports: one at
    // the start and one for each full second after it.
    const double span = static_cast<double>(clockReads.back() - clockReads.front()) / 1e9;
    EXPECT_LE(progress.size(), 1 + static_cast<size_t>(span)) << "over " << span << " s";
    // A single report would meet the limit above without testing the spacing at all.
    EXPECT_GE(progress.size(), 2u);

    // Nothing after the end; the host heard the speaking start and stop; the
    // reading's audio is gone.
    EXPECT_TRUE(client->quietFor(0.5));
    EXPECT_EQ(host->speaking, (std::vector<bool>{true, false}));
    EXPECT_FALSE(router->activeSession);
    ASSERT_EQ(sessions.size(), 1u);
    const auto folders = audioFolders(sessions[0]);
    // Each of the two sentences has audio, so there are two paths to follow.
    EXPECT_EQ(folders.size(), 2u);
    // The files may go a little after the "ended" message, so their removal is waited for.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return allGone(folders); }, 30));
}

TEST_F(SessionEndToEnd, StreamedChunksAndControlsActOnThePlayingAudio) {
    auto client = readyClient("org.example.streamer");
    ASSERT_TRUE(client);
    // No text yet, but `more` promises some, so the session opens and waits instead of finishing
    // at once.
    client->send({{"type", "read"}, {"id", 1}, {"sessionId", "st"}, {"text", ""}, {"more", true}});
    auto opening =
        client->until([](const ConnectMessage& m) { return m.string(QStringLiteral("detail")).has_value(); }, 30);
    ASSERT_FALSE(opening.empty());
    EXPECT_EQ(opening.back().message.string(QStringLiteral("detail")), QString::fromUtf8("Waiting for text…"));

    // The cuts fall inside words ("sta|rts", "sen|tence"), so a sentence can be right only if the
    // pieces are joined before it is split off. The last chunk alone is sent with `more` false,
    // which closes the text.
    const QStringList chunks = {"First chunk sentence. Second chunk sta",
                                "rts here, and it goes on a little. Third sen", "tence ends it. Final words."};
    for (int i = 0; i < chunks.size(); ++i)
        client->send({{"type", "append"},
                      {"id", 10 + i},
                      {"sessionId", "st"},
                      {"text", chunks[i]},
                      {"more", i + 1 < chunks.size()}});
    const QString whole = chunks.join(QString());

    // The second sentence is playing: pause, and the audio holds still.
    auto toSecond = client->until(
        [](const ConnectMessage& m) { return m.messageType() == QStringLiteral("word") && integer(m, "start") >= 22; },
        90);
    ASSERT_FALSE(toSecond.empty());
    ASSERT_EQ(toSecond.back().message.messageType(), QStringLiteral("word"));
    Reader* r = reader();
    ASSERT_TRUE(r);
    // The assembled sentences are whole, at offsets into the whole text.
    std::vector<int> offsets;
    QStringList texts;
    for (const SentencePtr& s : r->sentences()) {
        offsets.push_back(s->offset);
        texts << s->text.trimmed();
    }
    // "First chunk sentence." is 21 units and a space, so the second sentence starts at 22; its 50
    // units and a space lead to 73, and 23 more and a space to 97.
    EXPECT_EQ(offsets, (std::vector<int>{0, 22, 73, 97}));
    EXPECT_EQ(texts, (QStringList{"First chunk sentence.", "Second chunk starts here, and it goes on a little.",
                                  "Third sentence ends it.", "Final words."}));
    // A sentence's own text keeps its surrounding spaces, unlike the trimmed copies compared
    // above, and must match the joined text exactly at its offset. Word positions sent to the
    // client depend on that.
    for (const SentencePtr& s : r->sentences()) EXPECT_EQ(whole.mid(s->offset, s->text.size()), s->text);

    client->send({{"type", "pause"}, {"id", 20}, {"sessionId", "st"}});
    auto paused = client->until([](const ConnectMessage& m) { return typeOf(m) == QLatin1String("state:paused"); }, 15);
    ASSERT_FALSE(paused.empty());
    ASSERT_EQ(typeOf(paused.back().message), QStringLiteral("state:paused"));
    ASSERT_TRUE(r->player());
    EXPECT_FALSE(r->isPlaying());
    // The player's own clock is compared across 0.6 seconds of waiting. A pause that changed only
    // the reported state would let it run on well past the 0.02 allowed.
    const double heldAt = r->player()->currentTime();
    RunLoop::spin(0.6);
    EXPECT_NEAR(r->player()->currentTime(), heldAt, 0.02);
    EXPECT_TRUE(client->quietFor(0.1)) << "events while paused";

    client->send({{"type", "resume"}, {"id", 21}, {"sessionId", "st"}});
    auto resumed =
        client->until([](const ConnectMessage& m) { return typeOf(m) == QLatin1String("state:playing"); }, 15);
    ASSERT_FALSE(resumed.empty());
    ASSERT_EQ(typeOf(resumed.back().message), QStringLiteral("state:playing"));
    EXPECT_TRUE(r->isPlaying());
    // Passing the held position by more than 0.2 seconds shows that the audio itself moves again,
    // beyond the reported state.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return r->player() && r->player()->currentTime() > heldAt + 0.2; }, 5));

    client->send({{"type", "setRate"}, {"id", 22}, {"sessionId", "st"}, {"rate", 1.5}});
    auto rated = client->until([](const ConnectMessage& m) { return m.messageType() == QStringLiteral("rate"); }, 15);
    ASSERT_FALSE(rated.empty());
    EXPECT_EQ(rated.back().message.number(QStringLiteral("rate")), 1.5);
    EXPECT_FLOAT_EQ(r->player()->rate(), 1.5f);

    // A seek to the last sentence plays it from there.
    client->send({{"type", "seek"}, {"id", 23}, {"sessionId", "st"}, {"offset", 97}});
    // Words still on their way from the old position are skipped; the first sentence event must be
    // for the new one.
    auto sought =
        client->until([](const ConnectMessage& m) { return m.messageType() == QStringLiteral("sentence"); }, 30);
    ASSERT_FALSE(sought.empty());
    EXPECT_EQ(integer(sought.back().message, "start"), 97);
    EXPECT_EQ(r->currentSentenceIndex(), 3);

    // Taken before the stop, so the list names the folders the stop is expected to remove. It is
    // checked below not to be empty, since an empty list would count as gone.
    const auto folders = audioFolders(sessions[0]);
    client->send({{"type", "stop"}, {"id", 24}, {"sessionId", "st"}});
    auto stopped = client->until(isEnded, 15);
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.back().message.string(QStringLiteral("reason")), QStringLiteral("stopped"));
    EXPECT_FALSE(r->isPlaying());
    EXPECT_FALSE(r->player());
    EXPECT_FALSE(folders.empty());
    EXPECT_TRUE(RunLoop::spinUntil([&] { return allGone(folders); }, 30));
    EXPECT_TRUE(client->quietFor(0.4));
}

TEST_F(SessionEndToEnd, ABusyReadIsRefusedAndADisconnectEndsTheSessionAndRemovesItsAudio) {
    auto owner = readyClient("org.example.owner");
    auto other = readyClient("org.example.other");
    ASSERT_TRUE(owner && other);
    owner->send({{"type", "read"},
                 {"sessionId", "long"},
                 {"text", "This reading goes on for a while. It has a second sentence. And a third one to end it."}});
    auto playing =
        owner->until([](const ConnectMessage& m) { return typeOf(m) == QLatin1String("state:playing"); }, 90);
    ASSERT_FALSE(playing.empty());
    ASSERT_EQ(typeOf(playing.back().message), QStringLiteral("state:playing"));

    // `preempt` false asks to be refused if something is being read. The running session must stay
    // exactly as it was, and the error is not fatal, so this client stays connected.
    other->send({{"type", "read"}, {"id", 5}, {"sessionId", "mine"}, {"text", "Me first."}, {"preempt", false}});
    const auto refusal = other->next();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message.messageType(), QStringLiteral("error"));
    EXPECT_EQ(refusal->message.string(QStringLiteral("code")), QStringLiteral("busy"));
    EXPECT_EQ(refusal->message.string(QStringLiteral("message")),
              QStringLiteral("Quorline is reading something else."));
    EXPECT_EQ(refusal->message.boolean(QStringLiteral("fatal")), false);
    EXPECT_EQ(router->activeSession, sessions.front());

    Reader* r = reader();
    ASSERT_TRUE(r && r->isPlaying());
    // Playing may be reported before a path shows here, so the test waits until there is at least
    // one audio folder whose removal can be checked.
    RunLoop::spinUntil([&] { return !audioFolders(sessions[0]).empty(); }, 30);
    const auto folders = audioFolders(sessions[0]);
    ASSERT_FALSE(folders.empty());
    // No stop is sent. Losing the connection has to end the session by itself, including its
    // playback and its files.
    owner->disconnect();
    EXPECT_TRUE(RunLoop::spinUntil([&] { return !router->activeSession; }, 5));
    EXPECT_EQ(sessions[0]->phase(), SessionPhase::ended);
    EXPECT_FALSE(r->isPlaying());
    EXPECT_FALSE(r->player());
    EXPECT_TRUE(RunLoop::spinUntil([&] { return allGone(folders); }, 30));
    EXPECT_EQ(host->speaking.back(), false);
    // The other client was refused and owns no session, so the end of this one is not announced to
    // it.
    EXPECT_TRUE(other->quietFor(0.3));
}

// A sentence too long for the engine to make at once is made in pieces, but
// a client hears of it as one sentence: one `sentence` event spanning it
// whole, its words inside it, then the next sentence's event.
TEST_F(SessionEndToEnd, ALongSentenceIsOneSentenceEventSpanningItWhole) {
    // SDL's disk driver reads this when the audio device is opened, so it has to be set before the
    // reading starts. With no delay between writes a long sentence does not take its real length
    // to play.
    qputenv("SDL_DISKAUDIODELAY", "0");  // played as fast as it is made
    const QString longer = readingtest::longSentence();
    const QString text = longer + " And a short one ends it.";
    // Cuts the sentence as a check on the test's own input: if it fitted in one piece, the single
    // event expected below would prove nothing.
    const auto pieces = SentencePieces::cut({std::make_shared<Sentence>(longer, 0)});
    ASSERT_GT(pieces.size(), 3u) << "not made in pieces";
    auto client = readyClient("org.example.reader");
    ASSERT_TRUE(client);
    client->send({{"type", "read"}, {"id", 1}, {"sessionId", "long"}, {"text", text}, {"rate", 1.0}});
    const auto got = client->until(isEnded, 300);
    ASSERT_FALSE(got.empty());
    ASSERT_TRUE(isEnded(got.back().message)) << "the reading never ended";
    EXPECT_EQ(got.back().message.string(QStringLiteral("reason")), QStringLiteral("finished"));

    // One past the long sentence, for the space between the two.
    const int second = int(longer.size()) + 1;
    EXPECT_EQ(sentenceEvents(got),
              (std::vector<TextRange>{{0, int(longer.size())}, {second, int(text.size()) - second}}));
    // The long sentence's words run from its first to its last before the short one's event.
    std::vector<int> starts;
    for (const auto& r : got) {
        // Stops at the second sentence's event, so the words collected belong to the long sentence
        // alone.
        if (r.message.messageType() == QStringLiteral("sentence") && integer(r.message, "start") == second) break;
        if (r.message.messageType() == QStringLiteral("word")) starts.push_back(integer(r.message, "start"));
    }
    ASSERT_FALSE(starts.empty());
    // Played faster than real time on a busy machine, the word clock may
    // tick first past the opening word: the words begin in the first piece.
    EXPECT_LT(starts.front(), pieces.front()->offset + int(pieces.front()->text.size())) << starts.front();
    // The last space stands just before the last word, so a start at or after it means that the
    // last word was reached.
    EXPECT_GE(starts.back(), longer.lastIndexOf(' '));
    // Words of later pieces must be reported at their place in the whole text. Starts counted from
    // each piece would fall back towards 0 at every new piece and break the order.
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
}

// The pill counts whole sentences and its Next and Previous move by them:
// from inside a long sentence Next goes to the sentence after it, and
// Previous from there back to the long sentence's start.
TEST_F(SessionEndToEnd, ThePillCountsAndSkipsALongSentenceWhole) {
    const QString longer = readingtest::longSentence();
    const QString after = QStringLiteral("Then a short one follows it.");
    const QString text = longer + ' ' + after + QStringLiteral(" And one more ends it.");
    const int second = int(longer.size()) + 1;
    // Well past the sentence's first pieces.
    const int inside = int(longer.indexOf(QStringLiteral("small lights")));
    auto client = readyClient("org.example.reader");
    ASSERT_TRUE(client);
    client->send({{"type", "read"}, {"id", 1}, {"sessionId", "long"}, {"text", text}});
    ASSERT_TRUE(
        client->until([](const ConnectMessage& m) { return typeOf(m) == QLatin1String("state:playing"); }, 120).size());
    client->send({{"type", "seek"}, {"id", 2}, {"sessionId", "long"}, {"offset", inside}});
    // Words from before the seek may still arrive, so the test waits for one at or past the target
    // before it looks at the pill.
    auto there = client->until([&](const ConnectMessage& m) { return isWordFrom(m, inside); }, 120);
    ASSERT_FALSE(there.empty());
    ASSERT_TRUE(isWordFrom(there.back().message, inside)) << "the seek was never heard";
    ASSERT_EQ(sessions.size(), 1u);
    // The model is built from the session as it stands now, so it is made anew after each skip
    // below. The count of 3 and the index of 0 hold although playback is deep inside the first
    // sentence's pieces.
    const ConnectPillModel pill = ConnectPillModel::of(*sessions[0]);
    EXPECT_EQ(pill.sentenceCount, 3);
    EXPECT_EQ(pill.sentence, 0);
    EXPECT_TRUE(pill.canNext());

    // The pill's Next.
    router->skipActiveSentence(1);
    auto next =
        client->until([](const ConnectMessage& m) { return m.messageType() == QStringLiteral("sentence"); }, 60);
    // The wait ends at the first sentence event, so exactly one is expected, and it must start
    // after the whole long sentence and not at its next piece.
    ASSERT_EQ(sentenceEvents(next), (std::vector<TextRange>{{second, int(after.size())}}));
    auto word = client->until([](const ConnectMessage& m) { return m.messageType() == QStringLiteral("word"); }, 60);
    ASSERT_FALSE(word.empty());
    EXPECT_EQ(integer(word.back().message, "start"), second);
    EXPECT_EQ(ConnectPillModel::of(*sessions[0]).sentence, 1);

    // The pill's Previous.
    router->skipActiveSentence(-1);
    auto back =
        client->until([](const ConnectMessage& m) { return m.messageType() == QStringLiteral("sentence"); }, 60);
    // Previous must go to the start of the long sentence and announce its full range; a move by
    // pieces would land on its last piece.
    ASSERT_EQ(sentenceEvents(back), (std::vector<TextRange>{{0, int(longer.size())}}));
    word = client->until([](const ConnectMessage& m) { return m.messageType() == QStringLiteral("word"); }, 60);
    ASSERT_FALSE(word.empty());
    EXPECT_EQ(integer(word.back().message, "start"), 0);
    EXPECT_EQ(ConnectPillModel::of(*sessions[0]).sentence, 0);
    // Ends the reading by request, as its remaining length does not matter to this test.
    client->send({{"type", "stop"}, {"id", 3}, {"sessionId", "long"}});
    EXPECT_FALSE(client->until(isEnded, 15).empty());
}
