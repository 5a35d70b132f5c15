// Dictation of what a user writes when writing something real, through the
// real key into mousepad: a long take of different sentences, a sentence
// said twice, and noise before speech with several languages declared.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <iostream>
#include <random>

#include "core/L10n.h"
#include "desktop-whisper/WhisperBench.h"

using namespace whisper_desktop;

namespace {

// Sentences that share no words but the smallest ones, so that none can be
// taken for another.
const QStringList kSentences{
    "The baker opened his shop before sunrise every single morning.",
    "Our neighbour painted her fence bright yellow last summer.",
    "Please remember to water the tomatoes while I am away.",
    "A small boat drifted slowly toward the rocky island.",
    "The children built a snowman with a carrot for a nose.",
    "My brother forgot his umbrella on the crowded train.",
    "We watched the fireworks from the roof of the hotel.",
    "The library will close early because of the holiday.",
    "She wrote a long letter to her grandmother in Canada.",
    "Thunder rolled across the valley as the storm approached.",
    "The mechanic replaced both tyres on the old truck.",
    "Fresh bread tastes wonderful with butter and honey.",
    "The museum displays paintings from the seventeenth century.",
    "Our train was delayed by almost forty minutes today.",
    "He practised the violin for three hours after dinner.",
    "The river flooded the fields near the village in April.",
    "I bought a new pair of running shoes yesterday.",
    "The teacher asked everyone to read the second chapter.",
    "A gentle breeze carried the smell of roses through the window.",
    "The pilot announced that we would land in twenty minutes.",
    "They planted an apple tree in the middle of the garden.",
    "The soup needs a little more salt and some pepper.",
    "Most of the guests arrived after the concert had started.",
    "The doctor told him to rest his knee for a week.",
    "Wild horses galloped along the beach at dawn.",
    "Our office is moving to a larger building next month.",
    "The cat slept on the warm windowsill all afternoon.",
    "Can you send me the report before the meeting on Friday.",
    "The farmer sold his potatoes at the market in town.",
    "A lighthouse stands on the cliff above the harbour.",
    "The students cheered when the football team scored a goal.",
    "My phone battery died halfway through the call.",
    "The recipe calls for two eggs and a cup of flour.",
    "Snow covered the mountains for most of the winter.",
    "She found an old photograph hidden inside a book.",
    "The bridge was closed for repairs during the weekend.",
    "He carefully wrapped the present in shiny blue paper.",
    "The orchestra played a beautiful piece by Mozart.",
    "Our dog barks loudly whenever the postman comes.",
    "The coffee machine in the kitchen is broken again.",
    "A family of ducks crossed the road in front of us.",
    "The printer ran out of ink just before the deadline.",
    "They spent the evening playing cards by the fire.",
    "The price of petrol went up again this week.",
    "We hiked to the top of the hill to see the sunset.",
    "The bakery on the corner sells delicious chocolate cake.",
    "A strong wind knocked over the chairs on the terrace.",
    "The detective found a muddy footprint near the door.",
    "My sister is learning to speak Japanese at night school.",
    "The old clock in the hall stopped at midnight.",
    "The airport was crowded with families going on holiday.",
    "He spilled orange juice all over his new shirt.",
    "The garden is full of butterflies in the summer.",
    "Our teacher showed us how to measure the height of a tree.",
    "The ship sailed out of the harbour at noon.",
    "She keeps her keys in a little wooden box.",
    "The restaurant was so busy that we waited an hour.",
    "A bright rainbow appeared after the afternoon rain.",
    "The astronauts returned safely from the space station.",
    "Please turn off the lights when you leave the room.",
    "The village holds a music festival every August.",
    "He repaired the broken chair with glue and a few nails.",
    "The forest was quiet except for the sound of birds.",
    "Our car would not start on the coldest morning of the year.",
    "The artist sketched the cathedral from across the square.",
    "A parcel arrived for you while you were at work.",
    "The band practised in the garage every Saturday.",
    "The volcano has not erupted for over a hundred years.",
};

// The sentences spoken one after another by espeak-ng's English voice.
std::vector<float> spokenOneByOne(const QStringList& sentences, const QString& folder) {
    std::vector<float> all;
    for (const QString& s : sentences) {
        const auto one = spoken("en", s, folder);
        if (!one) return {};
        all.insert(all.end(), one->begin(), one->end());
    }
    return all;
}

qsizetype wordEdits(const QStringList& a, const QStringList& b) {
    std::vector<qsizetype> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) row[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype up = row[size_t(j)];
            row[size_t(j)] = std::min({up + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row.back();
}

// Where the sentence lands in the landed words: each place where a run of
// about its length reads as it with at most three words in five wrong (the
// model's to hear; no other sentence comes that close).
std::vector<qsizetype> placesOf(const QString& sentence, const QStringList& landed) {
    const QStringList said = wordsOf(sentence);
    std::vector<qsizetype> places;
    for (qsizetype i = 0; i < landed.size();) {
        qsizetype best = said.size() + 1, length = 0;
        for (qsizetype n = std::max<qsizetype>(1, said.size() - 1); n <= said.size() + 1 && i + n <= landed.size(); ++n)
            if (const qsizetype e = wordEdits(landed.mid(i, n), said); e < best) best = e, length = n;
        if (5 * best <= 3 * said.size()) {
            places.push_back(i);
            i += length;
        } else {
            ++i;
        }
    }
    return places;
}

// How far the take's windows had got when the key went up, and how long
// the text took after it (the machine's figures, not asserted).
void printHeldDecode(const QString& log) {
    const QString held = log.left(log.indexOf(QStringLiteral("dictation: take released")));
    const QRegularExpression window(QStringLiteral("held windows decoded ([0-9.]+)s of the ([0-9.]+)s recorded"));
    QString atRelease = QStringLiteral("0 s of 0 s");
    for (auto it = window.globalMatch(held); it.hasNext();) {
        const auto m = it.next();
        atRelease = m.captured(1) + " s of " + m.captured(2) + " s";
    }
    const auto settled = QRegularExpression(QStringLiteral("dictation: settled ([0-9.]+)s after release")).match(log);
    const auto covered =
        QRegularExpression(QStringLiteral("([0-9.]+)s of the take were decoded while it was recorded")).match(log);
    std::cout << "decoded while held (at the release): " << atRelease.toStdString()
              << "; decoded by the stream in all: " << covered.captured(1).toStdString()
              << " s; release -> text: " << settled.captured(1).toStdString() << " s\n";
}

}  // namespace

// Four minutes and more of different sentences, one take: the take is
// decoded in windows while held, and every sentence lands once, in order,
// but for the few the model hears as other words.
// Once, the held decode stopped 45 s in and the rest, decoded at the
// release in one pass, came back with runs of sentences written two to four
// times and its end lost.
TEST(WhisperLongTake, FourMinutesOfDifferentSentencesLandEachOnceInOrder) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    const std::vector<float> speech = spokenOneByOne(kSentences, dir.path());
    ASSERT_GE(speech.size(), size_t(240 * 16000)) << "espeak-ng is missing: run scripts/setup";
    ASSERT_TRUE(playIn(speech, dir));
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-GB"});
    const qint64 logFrom = bench.dictate(600);
    // As long as the recogniser may take: its wait for the take's stream,
    // still decoding on a busy machine, then a decode of what it left.
    const auto streamWait = WhisperEngine::longestStreamWait(speech.size() + 16000 * 2);
    ASSERT_TRUE(
        desktop::waitUntil([&] { return !bench.history.items().empty(); }, double(streamWait.count()) + kDecodeWait))
        << logSince(logFrom).toStdString();
    printHeldDecode(logSince(logFrom));
    const QString heard = bench.history.items().front().text;
    const QStringList landed = wordsOf(heard);
    qsizetype previous = -1, said = 0;
    QStringList misheard;
    for (const QString& sentence : kSentences) {
        said += wordsOf(sentence).size();
        const auto places = placesOf(sentence, landed);
        // No sentence twice; one the model hears as other words (on one
        // maker's processors, "He still don't know what to do" for "He
        // spilled orange juice all over his new shirt") is its hearing, not
        // a passage lost, and is counted below.
        EXPECT_LE(places.size(), 1u) << "\"" << sentence.toStdString() << "\" landed " << places.size()
                                     << " times in: " << heard.toStdString();
        if (places.empty()) misheard << sentence;
        if (places.size() != 1) continue;
        EXPECT_GT(places.front(), previous) << "\"" << sentence.toStdString() << "\" out of order";
        previous = places.front();
    }
    // A passage lost or cut off is many sentences, and many words.
    EXPECT_LE(misheard.size(), kSentences.size() / 20)
        << "not found: " << misheard.join(QStringLiteral(" | ")).toStdString() << "\nin: " << heard.toStdString();
    EXPECT_GE(landed.size() * 20, said * 19) << landed.size() << " words landed of " << said << " said";
    EXPECT_TRUE(bench.errors.empty()) << bench.errors.front().toStdString();
    EXPECT_EQ(pad.saved(), heard);
}

// A sentence the speaker says again later lands again, and so does what
// follows it: a repeat is cut only where the model wrote it back to back
// over audio that does not hold it.
TEST(WhisperLongTake, ASentenceSaidTwiceLandsTwiceWithWhatFollowsIt) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    const std::vector<float> speech =
        spokenOneByOne({"Thank you for the report.", "I will read it tonight and send my notes tomorrow.",
                        "Thank you for the report.", "Best wishes from the whole team."},
                       dir.path());
    ASSERT_FALSE(speech.empty()) << "espeak-ng is missing: run scripts/setup";
    ASSERT_TRUE(playIn(speech, dir));
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-GB"});
    const qint64 logFrom = bench.dictate();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait))
        << logSince(logFrom).toStdString();
    const QString heard = bench.history.items().front().text;
    const QStringList words = wordsOf(heard);
    EXPECT_EQ(words.count(QStringLiteral("report")), 2) << heard.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("tonight"))) << heard.toStdString();
    EXPECT_TRUE(words.mid(words.indexOf(QStringLiteral("report"), words.indexOf(QStringLiteral("tonight"))))
                    .contains(QStringLiteral("team")))
        << "what followed the second saying was lost: " << heard.toStdString();
    EXPECT_TRUE(bench.errors.empty()) << bench.errors.front().toStdString();
    EXPECT_EQ(pad.saved(), heard);
}

// With three languages declared, a take of noise lands nothing, and its work
// is over before the take after it is let go: that take's wait holds none
// of it, and the noise take's notice does not come during it. The noise is
// never given to the recogniser, whose windows of it once held the next
// take back by up to half a minute. How soon the speech take lands is the
// machine's to say: it is printed.
TEST(WhisperLongTake, WithThreeLanguagesASpeechTakeAfterANoiseTakeWaitsForNoneOfIt) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    std::mt19937 random(99);
    std::normal_distribution<float> hiss(0.0f, 0.2f);
    std::vector<float> noise(16000 * 10);
    for (float& v : noise) v = std::clamp(hiss(random), -1.0f, 1.0f);
    const auto english = librivox("0880");
    ASSERT_TRUE(english) << "pocketsphinx-testdata is missing: run scripts/setup";
    ASSERT_TRUE(writeMicrophone(noise, dir.path() + "/noise.raw"));
    ASSERT_TRUE(writeMicrophone(*english, dir.path() + "/en.raw"));
    useWhisperAtThePaceOfSpeech(dir.path() + "/noise.raw");
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-US", "ko-KR", "de-DE"});
    const qint64 logFrom = bench.dictate();
    qputenv("SDL_DISKAUDIOFILEIN", QFile::encodeName(dir.path() + "/en.raw"));
    // The next take right after the first, as a user tries again at once.
    bench.holdThroughTheMicrophone();
    const qint64 secondReleased = QFile(Log::url()).size();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait))
        << logSince(logFrom).toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 30));
    const QString log = logSince(logFrom), after = logSince(secondReleased);
    EXPECT_TRUE(log.contains(QStringLiteral("as noise does")) || log.contains(QStringLiteral("no speech heard")))
        << log.toStdString();
    // The recogniser heard none of the noise, at the noise take's hold or after it.
    EXPECT_TRUE(log.contains(QStringLiteral("live: the take is steady noise so far"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("of steady noise — the recogniser is given it"))) << log.toStdString();
    // The noise take's outcome came before the speech take was let go, and
    // no take's working state was cleared while its work went on.
    EXPECT_FALSE(after.contains(QStringLiteral("nothing recognised"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("working state cleared"))) << log.toStdString();
    const QString notice = L(QStringLiteral("No speech was heard in that take."));
    EXPECT_LE(std::count(bench.errors.begin(), bench.errors.end(), notice), 1);
    const QString heard = bench.history.items().front().text;
    EXPECT_TRUE(heard.startsWith(QStringLiteral("He was not"))) << heard.toStdString();
    const auto settled = QRegularExpression(QStringLiteral("dictation: settled ([0-9.]+)s after release")).match(after);
    ASSERT_TRUE(settled.hasMatch()) << after.toStdString();
    std::cout << "the speech take landed " << settled.captured(1).toStdString() << " s after its release\n";
}
