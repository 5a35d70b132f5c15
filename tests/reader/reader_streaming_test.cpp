// Streamed readings, holds and edges of the reading's end, read with the
// built-in system voice (no engine) and played through SDL's disk driver as
// fast as it goes.
#include <QDir>
#include <gtest/gtest.h>

#include "core/Splitter.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "support/TempDir.h"

namespace {

// Both statics are initialised on the first call only, so the folder and the environment are set
// up once for the whole test process. builtIn calls this before it makes a reader, so the audio
// variables are in place before a test here starts playback.
const QString& homeRoot() {
    static const TempDir folder(QStringLiteral("ql-stream-"));
    static const QString root = [] {
        const QString r = folder.path();
        QDir().mkpath(r);
        qputenv("QUORLINE_TEST_HOME", r.toLocal8Bit());
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", (r + "/played.raw").toLocal8Bit());
        qputenv("SDL_DISKAUDIODELAY", "0");
        return r;
    }();
    return root;
}

// An engine voice: a built-in reading reads it with the best system voice.
const LanguagePref kEnglish{"en-US", Provider::kokoro, "af_heart"};

// The callbacks as short words, in order.
struct Trace {
    QStringList calls;
    void attach(Reader& r) {
        // The number is the sentence's place in the whole text, not its index: a sentence that
        // begins at character 13 is logged as "sentence 13".
        r.onSentence = [this](std::optional<TextRange> range) {
            calls << (range ? QString("sentence %1").arg(range->location) : QString("sentence none"));
        };
        r.onState = [this](bool playing) { calls << (playing ? "playing" : "not playing"); };
        // Word ranges are left out, and a run of empty ones is logged once. The exact lists the
        // tests compare therefore don't depend on how many words a voice reports or how often the
        // word is cleared.
        r.onWord = [this](std::optional<TextRange> range) {
            if (!range && (calls.isEmpty() || calls.last() != "no word")) calls << "no word";
        };
        r.onFinish = [this] { calls << "finish"; };
        r.onWaitingForText = [this] { calls << "waiting"; };
        r.onError = [this](const QString& text, PlaybackError) { calls << "error " + text; };
    }
    bool has(const QString& call) const { return calls.contains(call); }
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};

// Sentences of `text` placed at `offset` in the whole streamed text.
std::vector<SentencePtr> streamed(const QString& text, int offset) {
    // The splitter counts from the start of the text it is given, so each sentence is rebuilt with
    // its place shifted. "A second part." passed with 13 gets offset 13 instead of 0.
    std::vector<SentencePtr> out;
    for (const SentencePtr& s : Splitter::sentences(text)) out.push_back(std::make_shared<Sentence>(s->text, s->offset + offset));
    return out;
}

std::shared_ptr<Reader> builtIn(std::vector<SentencePtr> sentences) {
    homeRoot();
    return Reader::make(std::move(sentences), "af_heart", 1.0, {kEnglish}, std::nullopt, true);
}

}  // namespace

TEST(ReaderStreaming, TheEndWaitsForMoreTextAndFinishesAfterFinishAppending) {
    auto reader = builtIn({});
    Trace t;
    t.attach(*reader);
    // Must be set before start: with no sentences and no more expected, start finishes at once, as
    // EdgesOfTheReading shows.
    reader->expectsMore = true;
    reader->start(0);
    EXPECT_EQ(t.calls, QStringList({"no word", "waiting"}));

    const QString first = "Hello there. ";
    reader->extend(streamed(first, 0));
    // The trace still holds the "waiting" from start, so only a second one shows that the first
    // part was read to its end.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return t.count("waiting") == 2; }, 30)) << t.calls.join(", ").toStdString();
    EXPECT_TRUE(t.has("sentence 0"));
    EXPECT_FALSE(t.has("finish"));

    t.calls.clear();
    reader->extend(streamed("A second part.", static_cast<int>(first.size())));
    ASSERT_TRUE(RunLoop::spinUntil([&] { return t.has("waiting"); }, 30)) << t.calls.join(", ").toStdString();
    EXPECT_EQ(t.calls.first(), QString("sentence %1").arg(first.size()));

    t.calls.clear();
    // The reader is already waiting at the end, so the closing callbacks arrive within this call;
    // they are compared without running the loop.
    reader->finishAppending();
    EXPECT_EQ(t.calls, QStringList({"no word", "sentence none", "not playing", "finish"}));
}

TEST(ReaderStreaming, SentencesEndingBeforeTheStartFloorAreSkipped) {
    auto reader = builtIn({});
    Trace t;
    t.attach(*reader);
    reader->expectsMore = true;
    const QString text = "Skip this one. Read this one.";
    const int floor = static_cast<int>(text.indexOf("Read"));
    // The floor is 15, where "Read" begins. No sentence exists yet, so the reader has to keep it
    // until extend brings the text, then pass over the sentence at 0 and settle on index 1.
    reader->start(floor);
    EXPECT_TRUE(t.has("waiting"));
    t.calls.clear();
    reader->extend(streamed(text, 0));
    EXPECT_EQ(reader->currentIndex(), 1);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return t.has("waiting"); }, 30)) << t.calls.join(", ").toStdString();
    EXPECT_FALSE(t.has("sentence 0"));
    EXPECT_TRUE(t.has(QString("sentence %1").arg(floor)));
    EXPECT_FALSE(reader->sentences()[0]->audioPath) << "a skipped sentence was synthesised";
    reader->deleteAudio();
}

TEST(ReaderStreaming, APauseBeforeTheFirstAudioHoldsItUntilResume) {
    auto reader = builtIn(Splitter::sentences("One short line. And another."));
    Trace t;
    t.attach(*reader);
    reader->start();
    reader->pause();
    // Synthesis goes on during the pause. Waiting for audio to exist means the missing player
    // below is due to the hold, not to having nothing to play.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return reader->sentences()[1]->audioPath.has_value(); }, 30));
    // Gives a playback queued on the run loop time to show itself before its absence is checked.
    RunLoop::spin(0.1);
    EXPECT_FALSE(reader->player());
    EXPECT_FALSE(t.has("playing"));

    reader->resume();
    EXPECT_TRUE(t.has("sentence 0"));
    ASSERT_TRUE(RunLoop::spinUntil([&] { return t.has("finish"); }, 30)) << t.calls.join(", ").toStdString();
    EXPECT_EQ(t.count("finish"), 1);
    reader->deleteAudio();
}

TEST(ReaderStreaming, EdgesOfTheReading) {
    {
        auto empty = builtIn({});
        Trace t;
        t.attach(*empty);
        empty->start();
        EXPECT_EQ(t.calls, QStringList({"finish"}));
        empty->skip(1);
        EXPECT_EQ(empty->currentIndex(), 0);
    }
    auto reader = builtIn(Splitter::sentences("First one. Second one. Third one."));
    Trace t;
    t.attach(*reader);
    // The text has 33 characters, so 1000 lies past its last sentence. Unlike the empty reading,
    // this one also clears the word and sentence and reports that it isn't playing.
    reader->start(1000);
    EXPECT_EQ(t.calls, QStringList({"no word", "sentence none", "not playing", "finish"}));
    EXPECT_FALSE(reader->isLive());

    reader->stop();
    // Skips are clamped to the list: -5 stops at index 0, and 7 from there stops at 2, the last of
    // three.
    reader->skip(-5);
    EXPECT_EQ(reader->currentIndex(), 0);
    reader->stop();
    reader->skip(7);
    EXPECT_EQ(reader->currentIndex(), 2);
    // Stopped before the trace is cleared, so a callback from stopping isn't counted against the
    // setters below.
    reader->stop();

    // The same choices again change nothing: no state callback, no new audio.
    t.calls.clear();
    reader->setLanguages({kEnglish});
    reader->setReadAs(std::nullopt);
    reader->setReadAs(QString("ko-KR"));  // not declared: stays automatic
    EXPECT_TRUE(t.calls.isEmpty()) << t.calls.join(", ").toStdString();
    EXPECT_FALSE(reader->readAs());
}

TEST(ReaderStreaming, SeekAfterTheLastWordIsRefused) {
    const QString text = "Only one sentence here.   ";
    auto reader = builtIn(Splitter::sentences(text));
    Trace t;
    t.attach(*reader);
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return t.has("finish"); }, 30)) << t.calls.join(", ").toStdString();
    const auto& words = reader->sentences()[0]->words;
    ASSERT_FALSE(words.empty());
    // One past the last word's end is still inside the 26 characters, because the text ends in
    // three blanks. The next check, at 31, is outside it altogether.
    EXPECT_FALSE(reader->seek(words.back().range.end() + 1));
    EXPECT_FALSE(reader->seek(static_cast<int>(text.size()) + 5));
    // A finished reading can still be sought into, so the refusals above come from the position
    // and not from the reading being over.
    EXPECT_TRUE(reader->seek(0));
    reader->stop();
    reader->deleteAudio();
}
