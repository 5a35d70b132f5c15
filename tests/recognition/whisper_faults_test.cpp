// The whisper recogniser process when it fails a take: stopped while the
// take is fed (a recogniser that does no work, as one hung at a feed), or
// killed right after the release. The take is decoded all the same, by a
// fresh recogniser. Each test has its own engine on the application's
// layout: streams and decodes on one process.
#include <QThread>
#include <csignal>
#include <future>
#include <gtest/gtest.h>

#include "RecognitionFixtures.h"
#include "recognition/WhisperProcessBackend.h"

using namespace recognitiontest;

namespace {

bool installed() {
    return WhisperProcessBackend::installedAt(WhisperProcessBackend::defaultModelFolder(),
                                              WhisperProcessBackend::defaultPython());
}

#define REQUIRE_WHISPER() \
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup"

struct Recogniser {
    WhisperProcessBackend* model = nullptr;
    std::unique_ptr<WhisperEngine> engine;
    Recogniser() {
        auto backend = std::make_unique<WhisperProcessBackend>();
        model = backend.get();
        engine = std::make_unique<WhisperEngine>(NotificationCenter::shared(), std::move(backend));
    }
};

// Two read-book sentences, 10 s.
std::vector<float> take() {
    std::vector<float> out;
    for (const char* id : {"0870", "0880"}) {
        const auto s = WhisperEngine::pcm16k(librivox(id));
        EXPECT_TRUE(s) << "pocketsphinx-testdata is missing: run scripts/setup";
        if (s) out.insert(out.end(), s->begin(), s->end());
    }
    out.resize(out.size() + 9600, 0.0f);
    return out;
}

// Fed as the recorder hands it over, in chunks of 2048 frames at 48 kHz.
void feed(WhisperEngine& engine, const std::vector<float>& samples, size_t from, size_t to) {
    for (size_t at = from; at < to; at += 683)
        engine.feedStream(
            std::vector<float>(samples.begin() + long(at), samples.begin() + long(std::min(to, at + 683))));
}

void expectTheTakesWords(const QString& text) {
    for (const char* word : {"Dashwood", "leisure", "young man"})
        EXPECT_TRUE(text.contains(word)) << word << " in: " << text.toStdString();
}

bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Streams the take, its recogniser stopped once `at` samples are fed; the
// stopped one's id.
int stoppedAt(Recogniser& r, const std::vector<float>& samples, size_t at, LogWatch& log) {
    r.engine->beginStream("en");
    feed(*r.engine, samples, 0, at);
    const int stopped = r.model->processId();
    EXPECT_GT(stopped, 0);
    if (stopped > 0) ::kill(stopped, SIGSTOP);
    log = LogWatch();
    feed(*r.engine, samples, at, samples.size());
    return stopped;
}

}  // namespace

TEST(WhisperFaults, ARecogniserStoppedMidTakeIsEndedForDoingNoWorkAndAFreshOneDecodesTheTake) {
    REQUIRE_WHISPER();
    Recogniser r;
    ASSERT_FALSE(r.engine->warm());
    const auto samples = take();
    LogWatch log;
    const int stopped = stoppedAt(r, samples, samples.size() / 2, log);
    ASSERT_GT(stopped, 0);
    // Its replacement is up before the key goes up, and decodes the take.
    const int fresh = r.model->processId();
    EXPECT_GT(fresh, 0) << "no recogniser runs at the release";
    EXPECT_NE(fresh, stopped);
    r.engine->closeStream();
    const QString text = r.engine->transcribe(samples, "en");
    expectTheTakesWords(text);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("pid %1 did no work for").arg(stopped)))
        << log.lines().toStdString();
    EXPECT_FALSE(log.lines().contains("were decoded while it was recorded")) << "it had decoded no window yet";
    EXPECT_EQ(r.model->processId(), fresh) << "the take was decoded by the recogniser started in its place";
    EXPECT_TRUE(gone(stopped)) << "the stopped recogniser was ended";
}

TEST(WhisperFaults, ARecogniserStoppedAfterItsFirstWindowIsReplacedAndTheTakeGoesOnAfterWhatTheWindowCommitted) {
    REQUIRE_WHISPER();
    Recogniser r;
    ASSERT_FALSE(r.engine->warm());
    const auto samples = take();
    // Stopped 8 s in, its first window decoded, as one hung at the draft:
    // a fresh one decodes only what came after that window, as the stream's
    // end would have.
    LogWatch log;
    const int stopped = stoppedAt(r, samples, 8 * 16000, log);
    ASSERT_GT(stopped, 0);
    EXPECT_NE(r.model->processId(), stopped);
    expectTheTakesWords(r.engine->transcribe(samples, "en"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("pid %1 did no work for").arg(stopped)))
        << log.lines().toStdString();
    EXPECT_TRUE(log.lines().contains("s of the take were decoded while it was recorded"))
        << "the stopped one's window was decoded again: " << log.lines().toStdString();
    EXPECT_TRUE(gone(stopped));
}

TEST(WhisperFaults, ARecogniserKilledAfterTheReleaseIsStartedAgainAndTheTakeDecoded) {
    REQUIRE_WHISPER();
    Recogniser r;
    ASSERT_FALSE(r.engine->warm());
    const auto samples = take();
    // Killed as the key goes up, before its stream closes: the take's decode
    // starts a fresh one, which goes on after what the windows committed.
    r.engine->beginStream("en");
    feed(*r.engine, samples, 0, samples.size());
    const int first = r.model->processId();
    ::kill(first, SIGKILL);
    r.engine->closeStream();
    expectTheTakesWords(r.engine->transcribe(samples, "en"));
    EXPECT_NE(r.model->processId(), first);

    // Killed while it decodes the take (or just before): decoded again in a fresh one.
    const int second = r.model->processId();
    ASSERT_GT(second, 0);
    auto decoded = std::async(std::launch::async, [&] { return r.engine->transcribe(samples, "en"); });
    QThread::msleep(200);
    ::kill(second, SIGKILL);
    expectTheTakesWords(decoded.get());
    EXPECT_NE(r.model->processId(), second);
}
