/*
 * Checks how spoken words get their place in the text and their time in the audio, whatever source
 * the times come from: the engine, an aligner, or marks from a system voice. Places are UTF-16
 * ranges shifted by the run's offset in the full text, and times are seconds within the run. The
 * cases follow the fallback order, from exact words through filled gaps down to one block over the
 * whole run. Respelled text has to be mapped back to what was written, and text without spaces is
 * regrouped into words. The last test covers state kept per language between calls.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text/TextBreaks.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/SpokenText.h"

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Word and
// not move into the unnamed one below. With it a failed comparison shows location, length and
// times instead of raw bytes.
void PrintTo(const Word& w, std::ostream* os) {
    *os << "(" << w.range.location << "," << w.range.length << " " << w.start << "-" << w.end << ")";
}

namespace {
using RunSynthesizer::AlignedWord;
QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(WordTimes, LocatePlacesAlignedWordsInOrder) {
    struct Case {
        const char* name;
        QString text;
        std::vector<AlignedWord> aligned;
        double duration;
        std::vector<Word> expected;
    };
    // The offset passed is 10, so "world" at index 6 is expected at 16. The search resumes after
    // the last match: once "the" is found at 4 in "The the end", the capital "The" lies behind and
    // is dropped. A dropped word does not move the search, which is why "two" is still found after
    // "three". A word timed wholly past the end keeps its place but shrinks to zero length at the
    // duration.
    const Case cases[] = {
        {"punctuation is trimmed; the offset is added", "Hello world.", {{"Hello,", 0, 0.4}, {" world.", 0.4, 0.9}}, 2,
         {{{10, 5}, 0, 0.4}, {{16, 5}, 0.4, 0.9}}},
        {"a token of punctuation only is skipped", "Hello world", {{"Hello", 0, 0.4}, {"...", 0.4, 0.5}, {"world", 0.5, 0.9}},
         2, {{{10, 5}, 0, 0.4}, {{16, 5}, 0.5, 0.9}}},
        {"a word not in the text is dropped and the next still found", "one two", {{"um", 0, 0.1}, {"one", 0.1, 0.3},
         {"three", 0.3, 0.4}, {"two", 0.4, 0.6}}, 2, {{{10, 3}, 0.1, 0.3}, {{14, 3}, 0.4, 0.6}}},
        {"times beyond the duration are clamped", "one", {{"one", 1.5, 2.5}}, 1.0, {{{10, 3}, 1.0, 1.0}}},
        {"the search is case-sensitive and moves forward", "The the end", {{"the", 0, 0.2}, {"The", 0.2, 0.4}}, 1,
         {{{14, 3}, 0, 0.2}}},
        {"no aligned words", "one", {}, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunSynthesizer::locate(c.aligned, c.text, 10, c.duration), c.expected) << c.name;
}

TEST(WordTimes, KokoroWordSources) {
    const QString t = "La biblioteca abre a las nueve.";
    int asked = 0;
    const std::vector<AlignedWord> aligned{{"La", 0.05, 0.2}, {"biblioteca", 0.2, 0.9}, {"abre", 0.9, 1.2},
                                           {"a", 1.2, 1.3},   {"las", 1.3, 1.5},         {"9.", 1.5, 2.1}};
    // Counts its calls, to show that the aligner is not asked when the engine already gave words.
    auto counting = [&] {
        ++asked;
        return aligned;
    };
    // These cover just the first two words of the sentence. They are still returned unchanged:
    // engine words are neither aligned nor filled up.
    const std::vector<Word> engine{{{40, 2}, 0, 0.2}, {{43, 10}, 0.2, 0.9}};
    auto r = RunSynthesizer::kokoroWords(engine, t, 40, 2.4, counting);
    EXPECT_EQ(r.source, RunSynthesizer::WordSource::engine);
    EXPECT_EQ(r.words, engine);
    EXPECT_EQ(asked, 0);

    r = RunSynthesizer::kokoroWords({}, t, 40, 2.4, counting);
    EXPECT_EQ(r.source, RunSynthesizer::WordSource::aligned);
    ASSERT_EQ(r.words.size(), 6u);
    // "9." does not occur in the text, so "nueve." is left uncovered after "las". The gap word
    // takes that stretch, 40 + 25 = 65 with 6 characters, and runs from the end of "las" at 1.5 to
    // the end of the audio at 2.4, not to the 2.1 of the token that failed to match.
    EXPECT_EQ(r.words[5], (Word{{65, 6}, 1.5, 2.4}));  // the spelled-out number, as a gap word

    // With neither engine nor aligned words, one word covers all of the text for the full
    // duration.
    r = RunSynthesizer::kokoroWords({}, t, 40, 2.4, [] { return std::vector<AlignedWord>{}; });
    EXPECT_EQ(r.source, RunSynthesizer::WordSource::block);
    EXPECT_EQ(r.words, (std::vector<Word>{{{40, static_cast<int>(t.size())}, 0, 2.4}}));

    // One aligned word over the whole Japanese sentence: the final "。" holds no letter.
    const QString ja = u("図書館は朝9時に開きます。");
    r = RunSynthesizer::kokoroWords({}, ja, 0, 1.8, [&] { return std::vector<AlignedWord>{{ja, 0.1, 1.8}}; });
    EXPECT_EQ(r.source, RunSynthesizer::WordSource::aligned);
    // The last character stays outside the word and gets no gap word of its own.
    EXPECT_EQ(r.words, (std::vector<Word>{{{0, static_cast<int>(ja.size()) - 1}, 0.1, 1.8}}));

    EXPECT_EQ(RunSynthesizer::wordSource("aligned"), RunSynthesizer::WordSource::aligned);
    // Names are matched exactly, with case, and an unknown one gives no value.
    EXPECT_FALSE(RunSynthesizer::wordSource("Engine"));
}

TEST(WordTimes, FillGapsLeavesHalfSurrogatesAndMarksUnlit) {
    // An emoji and punctuation between words get no gap word.
    const QString text = u("one 👍, two");
    // The gap spans units 3 to 8: a space, the two surrogates of the emoji, a comma and a space.
    // None of these is a letter or digit, so the words must come back unchanged.
    const std::vector<Word> words{{{0, 3}, 0, 0.3}, {{8, 3}, 0.5, 0.8}};
    EXPECT_EQ(RunSynthesizer::fillGaps(words, text, 0, 1.0), words);
    // Without a word to stand beside, nothing is filled; the block word for this situation is made
    // by the caller, as the test above shows.
    EXPECT_TRUE(RunSynthesizer::fillGaps({}, text, 0, 1.0).empty());
}

TEST(WordTimes, AppleWordsFromMarks) {
    const QString text = "one two three four";
    const std::vector<TextRange> ranges{{0, 3}, {4, 3}, {8, 5}, {14, 4}};
    struct Case {
        std::vector<double> starts;
        int offset;
        std::vector<std::pair<double, double>> spans;
    };
    // A word ends where the next one starts, and the last ends at the duration of 1.0. A last mark
    // at the very end would leave no time for its word, so its start is moved back to 0.85. When
    // the word before starts later than that, at 0.95, the two share what is left and meet at
    // 0.975. A last mark at 0.7 has time enough and stays.
    const Case cases[] = {
        {{0, 0.3, 0.6, 1.0}, 10, {{0, 0.3}, {0.3, 0.6}, {0.6, 0.85}, {0.85, 1.0}}},
        {{0, 0.3, 0.95, 1.0}, 0, {{0, 0.3}, {0.3, 0.95}, {0.95, 0.975}, {0.975, 1.0}}},
        {{0, 0.3, 0.6, 0.7}, 0, {{0, 0.3}, {0.3, 0.6}, {0.6, 0.7}, {0.7, 1.0}}},
    };
    for (const Case& c : cases) {
        std::vector<WordMark> marks;
        for (size_t i = 0; i < c.starts.size(); ++i) marks.push_back({ranges[i], c.starts[i]});
        const auto words = RunSynthesizer::appleWords(marks, text, c.offset, 1.0);
        ASSERT_EQ(words.size(), c.spans.size());
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].range, (TextRange{ranges[i].location + c.offset, ranges[i].length}));
            EXPECT_NEAR(words[i].start, c.spans[i].first, 1e-12) << i;
            EXPECT_NEAR(words[i].end, c.spans[i].second, 1e-12) << i;
        }
    }
    // The same 0.15 s is kept for a word that has no neighbour.
    const auto lone = RunSynthesizer::appleWords({{ranges[3], 1.0}}, text, 0, 1.0);
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_NEAR(lone[0].start, 0.85, 1e-12);
    // Marks outside the text, or not found, leave one block word.
    const auto none = RunSynthesizer::appleWords({{{kNotFound, 0}, 0.1}, {{15, 9}, 0.2}}, text, 5, 1.0);
    EXPECT_EQ(none, (std::vector<Word>{{{5, 18}, 0, 1.0}}));
}

TEST(WordTimes, WrittenMarksFollowTheSwaps) {
    const SpokenText none("one two", {});
    const std::vector<WordMark> marks{{{0, 3}, 0.0}, {{4, 3}, 0.5}};
    EXPECT_EQ(RunSynthesizer::writtenMarks(marks, none), marks);

    // "Lackawanna" is spoken as four words; they light the one written word.
    const SpokenText s("to Lackawanna now", {{"Lackawanna", "lack uh wah nuh"}});
    ASSERT_EQ(s.spoken, "to lack uh wah nuh now");
    const std::vector<WordMark> spoken{{{0, 2}, 0.0}, {{3, 4}, 0.2}, {{8, 2}, 0.4}, {{11, 3}, 0.5},
                                       {{15, 3}, 0.6}, {{19, 3}, 0.9}};
    // The four marks inside the respelling collapse into one that keeps the first time, 0.2. After
    // it positions shift back by 5, as 15 spoken characters stand for 10 written ones: "now" goes
    // from 19 to 14.
    EXPECT_EQ(RunSynthesizer::writtenMarks(spoken, s),
              (std::vector<WordMark>{{{0, 2}, 0.0}, {{3, 10}, 0.2}, {{14, 3}, 0.9}}));
}

TEST(SpokenText, TermsMatchLiterallyWhateverTheirCharacters) {
    // A term holding "\E" or other metacharacters must match as written.
    const SpokenText slash(u("Press C:\\Edit now"), {{u("C:\\Edit"), "the edit key"}});
    EXPECT_EQ(slash.spoken, "Press the edit key now");
    const SpokenText meta(u("Use (a+b)* here"), {{u("(a+b)*"), "a plus b star"}});
    EXPECT_EQ(meta.spoken, "Use a plus b star here");
    // Overlapping terms: the longer wins; the shorter's other matches still apply.
    const SpokenText overlap(u("New York and York"), {{"York", "Yawk"}, {"New York", "Noo Yawk"}});
    EXPECT_EQ(overlap.spoken, "Noo Yawk and Yawk");
    // The "York" inside "New York" must not count as a swap of its own.
    ASSERT_EQ(overlap.swaps.size(), 2u);
    EXPECT_EQ(overlap.writtenRange({13, 4}), (TextRange{13, 4}));
    // Empty terms or respellings are never used.
    EXPECT_EQ(SpokenText("abc", {{"", "x"}, {"abc", ""}}).spoken, "abc");
}

TEST(WordTimes, SplitterWordsInTextWithoutSpaces) {
    // Chinese read a character at a time: the characters of one word become that word.
    const QString zh = u("我有三个苹果。");
    std::vector<Word> chars;
    for (int i = 0; i < 6; ++i) chars.push_back({{100 + i, 1}, 0.1 * i, 0.1 * (i + 1)});
    const std::vector<Word> zhWords = RunSynthesizer::splitterWords(chars, zh, 100, "zh-CN");
    // Only 苹果 is looked up, by its place 100 + 4, so the test does not depend on how the splitter
    // divides the characters before it. The word takes the start of its first character and the
    // end of its last.
    const auto apple = std::find_if(zhWords.begin(), zhWords.end(), [](const Word& w) { return w.range.location == 104; });
    ASSERT_NE(apple, zhWords.end());
    EXPECT_EQ(apple->range.length, 2);
    EXPECT_DOUBLE_EQ(apple->start, 0.4);
    EXPECT_DOUBLE_EQ(apple->end, 0.6);

    // A Japanese clause marked as one word: its words share its time by length, in order.
    const QString ja = u("今日は良い天気ですね。");
    const std::vector<Word> jaWords = RunSynthesizer::splitterWords({{{0, 10}, 0.0, 2.0}}, ja, 0, "ja-JP");
    // The expected words come from the splitter itself, so the test holds however it divides the
    // clause, provided there are more than two words to share the time.
    const auto units = TextBreaks::words(ja, "ja-JP");
    ASSERT_GT(units.size(), 2u);
    ASSERT_EQ(jaWords.size(), units.size());
    double at = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(jaWords[i].range, (TextRange{units[i].first, units[i].second})) << i;
        EXPECT_NEAR(jaWords[i].start, at, 1e-9) << i;
        // Ten characters share 2.0 s, so a word of two characters lasts 0.4 s. The full stop is
        // outside the marked range and gets no time.
        EXPECT_NEAR(jaWords[i].end - jaWords[i].start, 2.0 * units[i].second / 10, 1e-9) << i;
        at = jaWords[i].end;
    }
    EXPECT_NEAR(at, 2.0, 1e-9);

    // Text written with spaces keeps its words as they are.
    const std::vector<Word> ko = {{{0, 5}, 0, 0.8}, {{6, 2}, 0.8, 1.1}};
    EXPECT_EQ(RunSynthesizer::splitterWords(ko, u("안녕하세요 민지"), 0, "ko-KR"), ko);
}

// One run in which the speech model finds nothing leaves alignment on for the
// language; only runs that find nothing in a row turn it off, and a run it
// aligns turns it on again.
TEST(AlignmentFailures, OnlyRunsInARowThatFindNothingTurnAlignmentOffForTheLanguage) {
    const QString language = QStringLiteral("xx");
    // Stops one short of the limit, so alignment must still be on after each pass.
    for (int k = 1; k < RunSynthesizer::alignmentFailuresToStop; ++k) {
        RunSynthesizer::noteAlignmentFailed(language);
        EXPECT_FALSE(RunSynthesizer::alignmentFailedFor(language)) << k << " empty run(s)";
    }
    RunSynthesizer::noteAlignmentWorked(language);
    // Had the success not cleared the count, this failure would be the one that reaches the limit.
    // The check needs a limit of at least 2.
    RunSynthesizer::noteAlignmentFailed(language);
    EXPECT_FALSE(RunSynthesizer::alignmentFailedFor(language)) << "the count starts again after a run it aligned";
    // Together with the failure above, these make exactly the limit.
    for (int k = 1; k < RunSynthesizer::alignmentFailuresToStop; ++k) RunSynthesizer::noteAlignmentFailed(language);
    EXPECT_TRUE(RunSynthesizer::alignmentFailedFor(language));
    EXPECT_FALSE(RunSynthesizer::alignmentFailedFor(QStringLiteral("yy"))) << "other languages keep theirs";
    // Turns alignment back on, and also leaves no failure behind in the shared state for later
    // tests in this process.
    RunSynthesizer::noteAlignmentWorked(language);
    EXPECT_FALSE(RunSynthesizer::alignmentFailedFor(language));
}
