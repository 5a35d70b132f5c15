// The whisper recogniser process gone wrong: replies with counts or times
// out of range, a process that stops reading (SIGSTOP) and one that reads
// but never answers. Each fails its one request; none crashes, hangs the
// take or holds up the quit. A small recogniser of our own (a Python
// script speaking the same framing) plays the process.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "RecognitionFixtures.h"
#include "recognition/WhisperProcessBackend.h"
#include "recognition/WhisperReplies.h"
#include "support/TempDir.h"

using namespace recognitiontest;
using Clock = std::chrono::steady_clock;

namespace {

// Text that does not parse gives an empty object, so a typo in a case below would act like a reply
// with its fields missing.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// A model folder the backend takes for installed and a recogniser that
// answers each operation with its reply in `replies` (JSON text keyed by op;
// one with "delay" answers that many seconds late), and never answers the
// others. Every request's op is written to ops.txt.
struct FakeRecogniser {
    // Holds the model folder, the script, its replies and ops.txt. The tests declare the fake
    // before the backend or engine, so the folder outlives the process that uses it.
    TempDir dir;

    explicit FakeRecogniser(const QByteArray& replies) {
        // Empty, because the script never opens it; only the file's presence counts.
        write("model/model.bin", "");
        write("model/config.json", R"({"lang_ids": [1]})");
        // The id 1 joins the two files: config.json lists it as a language and tokenizer.json
        // gives it the content <|en|>, the language english() asks for.
        write("model/tokenizer.json", R"({"added_tokens": [{"id": 1, "content": "<|en|>"}]})");
        // A message is a four-byte big-endian length and that many bytes of JSON. A request's
        // audio follows its JSON at four bytes a sample, so one second is 64000 bytes, which must
        // be read off or the next length would be taken from the middle of the audio. The ready
        // message goes out before any request. An op is noted in ops.txt before it is answered, so
        // a test can see that a request has arrived while its reply is outstanding. For an op
        // without a reply the script goes on emptying its input, so the writer never blocks, and
        // exits when the input closes.
        QByteArray script = R"(#!/usr/bin/python3
import json, struct, sys, time
REPLIES = json.load(open(%REPLIES%))
inp, out = sys.stdin.buffer, sys.stdout.buffer
def read(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data
def send(obj):
    body = json.dumps(obj).encode()
    out.write(struct.pack(">I", len(body)) + body)
    out.flush()
send({"ok": True, "ready": True})
while True:
    (size,) = struct.unpack(">I", read(4))
    header = json.loads(read(size))
    read(4 * header.get("samples", 0))
    with open(%OPS%, "a") as ops:
        ops.write(header["op"] + "\n")
    if header["op"] not in REPLIES:
        while inp.read(65536):
            pass
        sys.exit(0)
    reply = dict(REPLIES[header["op"]], ok=True)
    time.sleep(reply.pop("delay", 0))
    send(reply)
)";
        write("replies.json", replies);
        // The paths become quoted Python strings. Each process started from this script reads the
        // same replies file, so a replacement answers as the first one did.
        script.replace("%REPLIES%", "'" + dir.file("replies.json").toUtf8() + "'");
        script.replace("%OPS%", "'" + dir.file("ops.txt").toUtf8() + "'");
        write("recogniser", script);
        // The script is started as a program through its #! line, which needs the execute bit.
        QFile::setPermissions(dir.file("recogniser"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Makes the parent folder first, since "model/" does not exist at the first write. A failed
    // ASSERT leaves only this function: the constructor goes on, and the test is marked as failed.
    void write(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(dir.file(name)).path());
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The script stands where the real backend has its Python interpreter.
    std::unique_ptr<WhisperProcessBackend> backend() const {
        return std::make_unique<WhisperProcessBackend>(dir.file("model"), 1, dir.file("recogniser"));
    }
    // Empty until the first request has created the file, so it can be polled from the start.
    QString ops() const {
        QFile f(dir.file("ops.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Runs `work` on a thread of its own; false when it is still running after
// `limit` (`unstick` then frees it, so the test ends either way).
bool finishesWithin(std::chrono::seconds limit, const std::function<void()>& work,
                    const std::function<void()>& unstick) {
    // An exception thrown by `work` is kept in the future, which is only waited on and never read,
    // so work that throws counts as finished.
    std::packaged_task<void()> task(work);
    auto done = task.get_future();
    std::thread runner(std::move(task));
    const bool finished = done.wait_for(limit) == std::future_status::ready;
    // `unstick` must make `work` return, because the join below has no limit. The result stays
    // false even when the work then ends.
    if (!finished) unstick();
    runner.join();
    return finished;
}

SpeechModelBackend::Params english() {
    SpeechModelBackend::Params p;
    p.language = "en";
    return p;
}

}  // namespace

TEST(WhisperReplies, CountsAndTimesOutOfRangeAreRefusedWithTheirReason) {
    // Ten seconds, 160000 samples: the bound for both segment times and headSamples.
    const qint64 fed = 16000 * 10;
    struct Case {
        const char* reply;
        const char* why;  // empty: accepted
    };
    // Each refused reply spoils one field, so the reason can be pinned to it. `committed` counts
    // segments of the same reply: with one segment, 1 is accepted and 2 is not. Numbers are not
    // converted, so 0.5 and the string "0" are refused too. A missing headSamples is refused with
    // the same reason as one that is too large, and 160001 is a single sample over. A draft's
    // segments pass the same time check as the others.
    const Case cases[] = {
        {R"({"segments": [{"text": " Hi.", "start": 0, "end": 1, "tokens": 3}], "committed": 1,
             "headSamples": 16000})",
         ""},
        {R"({"segments": [], "committed": 0, "headSamples": 0})", ""},
        {R"({"segments": [{"text": "a", "start": 0, "end": 1}], "committed": -1, "headSamples": 0})",
         "its committed count is out of range"},
        {R"({"segments": [{"text": "a", "start": 0, "end": 1}], "committed": 2, "headSamples": 0})",
         "its committed count is out of range"},
        {R"({"segments": [], "committed": 0.5, "headSamples": 0})", "its committed count is out of range"},
        {R"({"segments": [], "committed": "0", "headSamples": 0})", "its committed count is out of range"},
        {R"({"segments": [], "committed": 0})", "its head covers more samples than the stream had"},
        {R"({"segments": [], "committed": 0, "headSamples": -16000})",
         "its head covers more samples than the stream had"},
        {R"({"segments": [], "committed": 0, "headSamples": 160001})",
         "its head covers more samples than the stream had"},
        {R"({"segments": [{"text": "a", "start": 0, "end": 1, "tokens": -5}], "committed": 0, "headSamples": 0})",
         "a segment's token count is out of range"},
        {R"({"segments": [{"text": "a", "start": 0, "end": 1, "tokens": 2147483647}], "committed": 0,
             "headSamples": 0})",
         "a segment's token count is out of range"},
        {R"({"segments": [{"text": "a", "start": -3, "end": 1}], "committed": 0, "headSamples": 0})",
         "a segment's time lies outside the audio"},
        {R"({"segments": [{"text": "a", "start": 0, "end": 1e300}], "committed": 0, "headSamples": 0})",
         "a segment's time lies outside the audio"},
        {R"({"segments": [{"text": "a", "start": "0", "end": 1}], "committed": 0, "headSamples": 0})",
         "a segment's time lies outside the audio"},
        {R"({"segments": {"text": "a"}, "committed": 0, "headSamples": 0})", "its segments are not a list"},
        {R"({"segments": [7], "committed": 0, "headSamples": 0})", "a segment is not an object"},
        {R"({"segments": [], "committed": 0, "headSamples": 0,
             "draft": {"segments": [{"text": " Hi.", "start": 0, "end": 1}], "prompt": ""}})",
         ""},
        {R"({"segments": [], "committed": 0, "headSamples": 0, "draft": [1]})",
         "its draft is not a prompt with segments"},
        {R"({"segments": [], "committed": 0, "headSamples": 0, "draft": {"segments": []}})",
         "its draft is not a prompt with segments"},
        {R"({"segments": [], "committed": 0, "headSamples": 0,
             "draft": {"segments": [{"text": "a", "start": 0, "end": 1e9}], "prompt": ""}})",
         "a segment's time lies outside the audio"},
    };
    for (const Case& c : cases) {
        QString why;
        const QJsonObject reply = object(c.reply);
        // The flag chooses what is read: false takes the segments themselves, as here, and true
        // takes the words inside them, as further down.
        auto segments = WhisperReplies::segments(reply, false, fed, why);
        std::optional<SpeechModelBackend::StreamHead> head;
        // The head is read only from accepted segments, since its committed count is checked
        // against them. This also keeps `why` at the first refusal.
        if (segments) head = WhisperReplies::head(reply, *segments, fed, why);
        EXPECT_EQ(head.has_value(), *c.why == 0) << c.reply;
        // An accepted reply must leave `why` empty, not only return a value.
        EXPECT_EQ(why, QString::fromUtf8(c.why)) << c.reply;
    }
    QString why;
    // Small faults in a word are mended, not refused: the end 0.25 is raised to the start 0.5, and
    // p = 7 is cut to 1, whose logarithm is 0.
    const auto words = WhisperReplies::segments(
        object(R"({"segments": [{"words": [{"text": " so", "start": 0.5, "end": 0.25, "p": 7}]}]})"), true, fed, why);
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 1u);
    EXPECT_EQ(words->front().end, 0.5) << "a word never ends before it starts";
    EXPECT_EQ(words->front().tokenLogprobs, std::vector<float>{0.f}) << "a probability above 1 counts as 1";
    // Times are mended only against each other: with 16000 samples, one second, an end at 99 s is
    // still refused.
    EXPECT_FALSE(
        WhisperReplies::segments(object(R"({"segments": [{"words": [{"start": 0, "end": 99}]}]})"), true, 16000, why));
    EXPECT_EQ(why, "a word's time lies outside the audio");
}

TEST(WhisperReplies, TokenCountsAndLanguageProbabilitiesStayInRange) {
    QString why;
    // The text is passed along because the count is judged against it: for these 12 characters 3
    // is accepted and 21 is not.
    EXPECT_EQ(WhisperReplies::tokens(object(R"({"tokens": 3})"), "Hello there.", why), 3);
    for (const char* bad : {R"({"tokens": -1})", R"({"tokens": 21})", R"({"tokens": 1.5})", R"({})"})
        EXPECT_FALSE(WhisperReplies::tokens(object(bad), "Hello there.", why)) << bad;
    // `why` is overwritten at each refusal, so this is the reason for the last case, the reply
    // with no count at all.
    EXPECT_EQ(why, "its token count is out of range");
    // A language probability outside 0 to 1 refuses the whole reply, unlike a word's, which is cut
    // to 1.
    const auto p = WhisperReplies::probabilities(object(R"({"probabilities": {"en": 0.9, "ja": 0.1}})"), why);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->at("ja"), 0.1f);
    for (const char* bad : {R"({"probabilities": {"en": 1.5}})", R"({"probabilities": {"en": -0.1}})",
                            R"({"probabilities": {"en": "x"}})", R"({"probabilities": [0.5]})"})
        EXPECT_FALSE(WhisperReplies::probabilities(object(bad), why)) << bad;
}

TEST(WhisperProcessFaults, AStreamEndWithANegativeCountFailsThatRequestOnly) {
    // The end reply is well formed as a message, and only its count is wrong. The framing
    // therefore stays in step, and the same process can answer the decode that follows.
    FakeRecogniser fake(R"({"begin": {}, "feed": {},
        "end": {"segments": [{"text": " One.", "start": 0, "end": 1, "tokens": 2}], "committed": -1,
                "headSamples": 8000},
        "decode": {"segments": [{"text": " Two.", "start": 0, "end": 1, "tokens": 2}]}})");
    // No engine is made in this test, so the backend's log is connected by hand; the LogWatch
    // below looks for the refusal in it.
    SpeechModelBackend::setLog(&WhisperEngine::logFilter);
    auto backend = fake.backend();
    ASSERT_TRUE(backend->load());
    const std::vector<float> second(16000, 0.f);
    ASSERT_TRUE(backend->beginStream(english()));
    ASSERT_TRUE(backend->feedStream(second.data(), int(second.size())));
    LogWatch log;
    EXPECT_FALSE(backend->endStream());
    // A refused end leaves no head behind, so a later decode can't build on counts that were
    // turned down.
    EXPECT_FALSE(backend->lastStreamHead());
    EXPECT_TRUE(log.lines().contains("refused its end reply: its committed count is out of range"))
        << log.lines().toStdString();
    // The process is still good for the next request.
    const auto next = backend->decode(second.data(), int(second.size()), english());
    ASSERT_TRUE(next);
    // The backend hands over the text with its leading space; the engine's transcribe removes it,
    // as the stream's end test below shows.
    EXPECT_EQ(next->front().text, " Two.");
}

TEST(WhisperProcessFaults, ARecogniserThatStopsReadingIsEndedAndTheTakeGoesToAFreshOne) {
    // A decode that succeeds gives an empty list here, which still differs from no result, the
    // sign of failure.
    FakeRecogniser fake(R"({"decode": {"segments": []}})");
    auto backend = fake.backend();
    backend->replyDeadline = std::chrono::seconds(1);
    ASSERT_TRUE(backend->load());
    const int pid = backend->processId();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGSTOP);
    // Ten seconds of audio are far more than the pipe holds.
    const std::vector<float> take(16000 * 10, 0.f);
    // Leaves the one-second replyDeadline on its own, so the wait on the stopped process ends well
    // inside the limit of twenty seconds.
    backend->replyDeadlinePerSecond = std::chrono::milliseconds(0);
    std::optional<std::vector<SpeechModelBackend::Segment>> result{std::vector<SpeechModelBackend::Segment>{}};
    // The take is 640000 bytes, while a Linux pipe holds 64 KiB by default, so the write blocks
    // once the reader is stopped. SIGKILL frees it if the deadline fails, since it ends even a
    // stopped process; a SIGTERM would stay pending until the process went on.
    EXPECT_TRUE(finishesWithin(
        std::chrono::seconds(20), [&] { result = backend->decode(take.data(), int(take.size()), english()); },
        [&] { ::kill(pid, SIGKILL); }))
        << "a write to a stopped recogniser has no deadline";
    EXPECT_TRUE(result) << "the take is decoded again in a fresh recogniser";
    EXPECT_NE(backend->processId(), pid);
    // Signal 0 only asks whether the process exists. One that has died but was not waited for
    // still exists, so this also checks that it was reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "the stopped recogniser is ended";
}

TEST(WhisperProcessFaults, TheQuitEndsARecogniserThatNeverAnswersAndTheTakeFails) {
    // With no replies the load still succeeds, because the ready message needs no request; the
    // first operation then hangs.
    FakeRecogniser fake(R"({})");
    NotificationCenter center;
    auto backend = fake.backend();
    // Taken before the move; the engine owns the backend from then on, so the pointer is good only
    // while the engine lives.
    WhisperProcessBackend* model = backend.get();
    WhisperEngine engine(center, std::move(backend));
    ASSERT_FALSE(engine.warm());
    // Written by the take's thread and read only after its join, so it needs no lock.
    std::optional<QString> failure;
    // transcribe blocks until the quit, so it needs its own thread. The failure must be caught
    // inside it, because an exception that leaves a std::thread ends the program.
    std::thread take([&] {
        try {
            engine.transcribe(std::vector<float>(16000, 0.f), "en");
        } catch (const WhisperEngine::Failure& f) {
            failure = f.errorDescription();
        }
    });
    while (!fake.ops().contains("decode")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above has seen "decode" in ops.txt, so the quit below meets a request that is under
    // way, not one still queued.
    const int pid = model->processId();
    const auto started = Clock::now();
    const bool ended = finishesWithin(
        std::chrono::seconds(15), [&] { engine.end(); }, [&] { ::kill(pid, SIGKILL); });
    // Returns once transcribe has thrown, whether end() or the SIGKILL stopped the process. The
    // checks on `failure` must come after it.
    take.join();
    EXPECT_TRUE(ended) << "the quit waited for the recogniser's own deadline";
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
    // An unset optional is unequal to any text, so this also shows that the transcribe threw.
    EXPECT_EQ(failure, QString("Transcription failed"));
    EXPECT_FALSE(engine.isWarm());
    EXPECT_TRUE(engine.warm().has_value()) << "nothing loads after the quit";
}

// A recogniser that never answers a stream's end (it hung there): the end
// gives up at its own short deadline, not the minute any request may take;
// the hung process is ended, and the take's decode runs in a fresh one, so
// its text lands.
TEST(WhisperProcessFaults, ARecogniserThatHangsAtAStreamsEndIsReplacedAndTheTakeStillLands) {
    // "end" is left out on purpose: the script notes it in ops.txt and never answers, while begin,
    // feed, text and decode work as usual.
    FakeRecogniser fake(R"({"begin": {}, "feed": {}, "text": {"text": " Landed"},
        "decode": {"segments": [{"text": " Landed here.", "start": 0, "end": 1, "tokens": 3}]}})");
    NotificationCenter center;
    auto backend = fake.backend();
    WhisperProcessBackend* model = backend.get();
    // Both deadlines are in milliseconds, hence the division by 1000. They are printed for the
    // reader; the limit the test holds is the forty seconds below.
    std::printf("[ bound    ] a stream's end waits at most %.1f s for its reply (any other request %.0f s)\n",
                double(model->endReplyDeadline.count()) / 1000.0, double(model->replyDeadline.count()) / 1000.0);
    WhisperEngine engine(center, std::move(backend));
    ASSERT_FALSE(engine.warm());
    const std::vector<float> second(16000, 0.f);
    ASSERT_NO_THROW(engine.beginStream("en", {}));
    ASSERT_TRUE(engine.feedStream(second));
    const int hung = model->processId();
    ASSERT_GT(hung, 0);
    // Starts with a value, so the later check for none passes only if endStream ran and returned
    // nothing.
    std::optional<WhisperEngine::Decode> ended{WhisperEngine::Decode{}};
    const auto started = Clock::now();
    const bool bounded = finishesWithin(
        std::chrono::seconds(40), [&] { ended = engine.endStream(); }, [&] { ::kill(hung, SIGKILL); });
    std::printf("[ measured ] the end gave up after %.1f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());
    // Shows that the hang was at the stream's end. Without it, an engine that gave up before
    // sending the request would pass the checks below.
    ASSERT_TRUE(fake.ops().contains("end"));
    EXPECT_TRUE(bounded) << "the stream's end waited out the whole request deadline";
    EXPECT_FALSE(ended);
    EXPECT_NE(::kill(hung, 0), 0) << "the hung recogniser is still there";
    // The take itself is decoded, by a recogniser started afresh.
    QString text;
    // The fresh process never saw the stream, so the decode is given the whole take again.
    EXPECT_NO_THROW(text = engine.transcribe(second, "en"));
    EXPECT_EQ(text, "Landed here.");
    EXPECT_GT(model->processId(), 0);
    EXPECT_NE(model->processId(), hung);
}

// A stream whose windows stopped early (speech in another language) leaves
// its end all of its audio to decode: the end is given time for it at the
// pace the recogniser says its decodes run, not only the short deadline
// that suits a last window.
TEST(WhisperProcessFaults, AStreamsEndIsGivenTimeForWhatItsWindowsLeftAtTheRecognisersPace) {
    // The feed reply says that nothing is decoded yet (headSamples 0) and gives a pace of 1.0. The
    // ten seconds fed below are then about ten seconds of work, ample for a reply that comes after
    // two, where the 0.2 s deadline alone would cut it off.
    FakeRecogniser fake(R"({"begin": {}, "feed": {"headSamples": 0, "pace": 1.0},
        "end": {"delay": 2, "segments": [{"text": " Landed late.", "start": 0, "end": 1, "tokens": 3}],
                "committed": 0, "headSamples": 0}})");
    auto backend = fake.backend();
    // Far below the reply's delay: only the pace can give the end its time.
    backend->endReplyDeadline = std::chrono::milliseconds(200);
    ASSERT_TRUE(backend->load());
    const int pid = backend->processId();
    const std::vector<float> take(16000 * 10, 0.f);
    ASSERT_TRUE(backend->beginStream(english()));
    ASSERT_TRUE(backend->feedStream(take.data(), int(take.size())));
    const auto ended = backend->endStream();
    ASSERT_TRUE(ended) << "the end was cut off before the recogniser could decode what its windows left";
    ASSERT_EQ(ended->size(), 1u);
    EXPECT_EQ(ended->front().text, " Landed late.");
    // Giving up on a reply ends the process, so the same id shows that no deadline ran out.
    EXPECT_EQ(backend->processId(), pid) << "a recogniser that kept its pace is not replaced";
}
