// The Reader as a Connect playback, on readers whose sentences are failed or
// carry a ready silent file; and the removal of a session's audio folders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <memory>

#include "connect-selfcheck/ConnectTestsBRig.h"
#include "platform/files/Folders.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/VoicePlanning.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace ConnectTestsB {

namespace {

const LanguagePref kEnglish{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_heart")};
const LanguagePref kKorean{QStringLiteral("ko-KR"), Provider::supertonic, QStringLiteral("st_ko_F3")};

// The reader gets its sentences ready-made, so a test decides through their failed flag or audio
// path what playback will do. English alone is the default language list; a test of voice choice
// passes its own.
std::shared_ptr<Reader> testReader(std::vector<SentencePtr> sentences,
                                   const std::vector<LanguagePref>& languages = {kEnglish}) {
    return Reader::make(std::move(sentences), QStringLiteral("af_heart"), 1.0, languages, std::nullopt, std::nullopt);
}

// The first sentence has a short audio file; the second has none and is not marked failed. The
// reader therefore moves to the second and waits there, and a resume at that point must not claim
// to be playing.
void pausedBetweenSentences() {
    if (!UnitTests::audioOutputRuns()) {
        UnitTests::note(QStringLiteral(
            "reader: paused between sentences skipped, the audio output does no IO here (lid closed?)"));
        return;
    }
    // 0.05 seconds is long enough to play and end well within the 3 seconds allowed below. A
    // failure here returns before the mute setting is touched, so there is nothing to restore.
    const auto wav = silentWAV(0.05);
    if (!wav) {
        check(QStringLiteral("connect: reader: silent wav fixture"), false);
        return;
    }
    // "One. " is 5 units with its space, which gives the second sentence its offset of 5.
    auto one = std::make_shared<Sentence>(QStringLiteral("One. "), 0);
    one->audioPath = *wav;
    auto two = std::make_shared<Sentence>(QStringLiteral("Two."), 5);
    const bool savedMute = Reader::testMute();
    Reader::setTestMute(true);
    auto reader = testReader({one, two});
    bool started = false;
    // Latches: once playback has been reported, a later report of false can't clear it. The lambda
    // refers to a local variable, so the reader is stopped before this function returns.
    reader->onState = [&started](bool playing) { started = started || playing; };
    reader->resume();
    // Playback moves on through the run loop, so the test has to keep it turning. The index is
    // read again afterwards because the wait can also end by timeout.
    RunLoop::spinUntil([&] { return reader->currentSentenceIndex() == 1; }, 3, 0.01);
    const bool between = reader->currentSentenceIndex() == 1;
    reader->pause();
    const bool pausedQuiet = !reader->isPlaying();
    reader->resume();
    const bool resumedPlaying = reader->isPlaying();
    check(QStringLiteral("connect: reader: paused between sentences is not playing, nor after a resume still waiting"),
          started && between && pausedQuiet && !resumedPlaying, [&] {
              return "started=" + Describe::boolean(started) + " between=" + Describe::boolean(between) +
                     " paused=" + Describe::boolean(pausedQuiet) + " resumed=" + Describe::boolean(resumedPlaying);
          });
    // Stop comes first, so that nothing is still playing when the old mute setting returns or when
    // the file is removed.
    reader->stop();
    Reader::setTestMute(savedMute);
    QFile::remove(*wav);
}

// The reader starts with no text, so there is nothing to choose a voice by and sharedVoice must be
// empty. The Korean sentence then picks the Korean voice, although English comes first in the
// list.
void chunkedSharedVoice() {
    // Both settings are shared by all readers. They are saved here and put back at the end, after
    // the reader has stopped, so that later tests see the old values.
    const auto savedOverride = Reader::builtInVoiceOverride;
    const bool savedHold = Reader::testHoldGeneration;
    Reader::builtInVoiceOverride = false;
    // The voice is decided before any synthesis would start; none is needed here.
    Reader::testHoldGeneration = true;
    auto reader = testReader({}, {kEnglish, kKorean});
    reader->expectsMore = true;
    reader->pause();
    const bool noneBefore = !reader->sharedVoice();
    reader->extend({std::make_shared<Sentence>(QString::fromUtf8("안녕하세요. "), 0)});
    const auto after = reader->sharedVoice();
    check(QStringLiteral("connect: reader: a chunked read's held voice is decided once text arrives"),
          noneBefore && after && after->voice == QLatin1String("st_ko_F3"),
          [&] { return Describe::optionalText(after ? std::optional(after->voice) : std::nullopt); });
    reader->stop();
    Reader::testHoldGeneration = savedHold;
    Reader::builtInVoiceOverride = savedOverride;
}

// "4635 373." has no letters to show its language. With the Korean sentence as its neighbour, it
// must give a single run in ko-KR, not the first language in the list.
void snapshotRuns() {
    const auto korean = std::make_shared<Sentence>(QString::fromUtf8("안녕하세요. "), 0);
    const auto digits = std::make_shared<Sentence>(QStringLiteral("4635 373."), 7);
    const auto runs = VoicePlanning::runs(digits, {korean, digits}, {kEnglish, kKorean}, std::nullopt, std::nullopt);
    QStringList codes;
    for (const LanguageRun& r : runs) codes << r.code.value_or(QStringLiteral("nil"));
    check(QStringLiteral("connect: reader: a sentence without letters is routed by its neighbour in the snapshot"),
          codes == QStringList{"ko-KR"}, [&] { return Describe::textList(codes); });
}

// Each state is read straight after the call that should cause it, with no run loop in between.
// The second reader's sentences are marked failed, so resume passes over both and has finished by
// the time it returns.
void liveness() {
    auto paused = testReader(timedSentences(QStringLiteral("One two. Three four.")));
    paused->pause();
    const bool p = paused->isLive();
    paused->stop();
    const bool s = paused->isLive();
    auto finished = testReader(timedSentences(QStringLiteral("A. B.")));
    finished->resume();
    const bool f = finished->isLive();
    check(QStringLiteral("connect: reader: paused counts as live; stopped and finished do not"), p && !s && !f, [&] {
        return "paused=" + Describe::boolean(p) + " stopped=" + Describe::boolean(s) + " finished=" + Describe::boolean(f);
    });
}

}  // namespace

void reader() {
    {
        // In this text "two" covers 4 to 7, positions 8 and 9 are spaces, "Three" starts at 10 and
        // the text ends at 21. That places 5 in a word, 9 in the gap, 12 in the second sentence
        // and 21 just past the end.
        auto r = testReader(timedSentences(QStringLiteral("One two.  Three four.")));
        // The pause is needed: these sentences are marked failed, and a seek while playing would
        // run past them to the end, as a later block shows.
        r->pause();
        const bool inWord = r->seek(5) && r->currentSentenceIndex() == 0;
        check(QStringLiteral("connect: reader: seek inside a word"), inWord);
        const bool gap = r->seek(9);
        const int gapIndex = r->currentSentenceIndex();
        check(QStringLiteral("connect: reader: seek into inter-sentence whitespace moves to the next sentence"),
              gap && gapIndex == 1, [&] { return QString::number(gapIndex); });
        check(QStringLiteral("connect: reader: seek into the next sentence"), r->seek(12) && r->currentSentenceIndex() == 1);
        const bool atEnd = !r->seek(21) && !r->seek(99);
        check(QStringLiteral("connect: reader: seek past the last word reports false"), atEnd);
        r->stop();
    }
    {
        auto r = testReader({});
        // This flag alone separates waiting from finishing. With the same empty reader and no
        // flag, the next block expects start to finish at once.
        r->expectsMore = true;
        // The counters are shared pointers copied into the callbacks, so they live as long as the
        // reader may call them. Counting, rather than setting a flag, also catches a callback that
        // fires twice.
        auto waits = std::make_shared<int>(0), finishes = std::make_shared<int>(0);
        r->onWaitingForText = [waits] { ++*waits; };
        r->onFinish = [finishes] { ++*finishes; };
        r->start(0);
        check(QStringLiteral("connect: reader: no text yet and more expected → waiting, not finished"),
              *waits == 1 && *finishes == 0);
        r->finishAppending();
        check(QStringLiteral("connect: reader: the last chunk with nothing left → finished"), *finishes == 1);
    }
    {
        auto r = testReader({});
        auto finishes = std::make_shared<int>(0);
        r->onFinish = [finishes] { ++*finishes; };
        r->start(0);
        check(QStringLiteral("connect: reader: start(at:) with nothing to read finishes at once"), *finishes == 1);
    }
    {
        auto r = testReader(timedSentences(QStringLiteral("A. B.")));
        auto finishes = std::make_shared<int>(0);
        r->onFinish = [finishes] { ++*finishes; };
        r->resume();
        check(QStringLiteral("connect: reader: running off the end over failed sentences finishes"), *finishes == 1);
    }
    {
        auto r = testReader(timedSentences(QStringLiteral("One two. Three four.")));
        auto finishes = std::make_shared<int>(0);
        r->onFinish = [finishes] { ++*finishes; };
        // No pause comes before this seek, so the reader passes over both failed sentences. It
        // stops at index 2, one past the last sentence, and reports the finish once.
        r->seek(0);
        check(QStringLiteral("connect: reader: a seek onto a failed sentence while playing moves on (here: to the end)"),
              *finishes == 1 && r->currentSentenceIndex() == 2, [&] {
                  return "finish=" + QString::number(*finishes) + " at=" + QString::number(r->currentSentenceIndex());
              });
    }
    pausedBetweenSentences();
    chunkedSharedVoice();
    snapshotRuns();
    liveness();
}

// Each sentence knows just the path of its file, yet the check is on the folder that holds it:
// deleteAudio has to remove the directory too. The files hold three bytes, which is enough because
// nothing here plays them.
void audio() {
    QStringList folders;
    std::vector<SentencePtr> sentences;
    for (int n = 0; n < 2; ++n) {
        const QString folder =
            Folders::temporary() + "/quorline-stitch-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(folder);
        QFile file(folder + "/run.wav");
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray("\x01\x02\x03", 3));
        file.close();
        folders << folder;
        // "S0. " is 4 units long, so multiplying by 4 puts the second sentence directly after the
        // first.
        auto s = std::make_shared<Sentence>("S" + QString::number(n) + ". ", 4 * n);
        s->audioPath = folder + "/run.wav";
        sentences.push_back(s);
    }
    auto r = testReader(sentences);
    const bool exist = std::all_of(folders.begin(), folders.end(), [](const QString& f) { return QFileInfo(f).isDir(); });
    check(QStringLiteral("connect: audio: fixture files exist"), exist);
    r->deleteAudio();
    const bool gone = std::none_of(folders.begin(), folders.end(), [](const QString& f) { return QFileInfo::exists(f); });
    check(QStringLiteral("connect: audio: deleteAudio removes the stitch directories"), gone);
}

}  // namespace ConnectTestsB
