/*
 * Runs the system voice and the language identifier for real and checks what they report.
 * Rendering delivers its results through callbacks in the order they happen, so the test notes how
 * many frames had arrived when a word was announced and uses that as the word's time. Text
 * positions are UTF-16 units, as QString counts them, though the conversion starts from 1-based
 * code points. The language checks pick among given candidates, where no answer is a valid result.
 */
#include <gtest/gtest.h>

#include "platform/audio/SystemSynthesizer.h"
#include "platform/text/LanguageIdentifier.h"

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(SystemSynthesizer, CodePointRangesInUtf16) {
    const QString text = u("a 👍 b😀c");
    // 1-based code points → UTF-16: the emoji take two units each.
    EXPECT_EQ(SystemSynthesizer::utf16Range(text, 1, 1), std::make_pair(0, 1));
    EXPECT_EQ(SystemSynthesizer::utf16Range(text, 3, 1), std::make_pair(2, 2));
    // Code point 5 is "b", at unit 5 because the thumb before it took units 2 and 3. Three code
    // points from there, "b😀c", span 1 + 2 + 1 = 4 units.
    EXPECT_EQ(SystemSynthesizer::utf16Range(text, 5, 3), std::make_pair(5, 4));
    // Positions past the end, and 0, which lies before the first code point, give an empty range.
    // Just the length is checked, as the location then means nothing.
    EXPECT_EQ(SystemSynthesizer::utf16Range(text, 40, 1).second, 0);
    EXPECT_EQ(SystemSynthesizer::utf16Range(text, 0, 1).second, 0);
}

TEST(SystemSynthesizer, RendersAudioWithWordMarksInUtf16) {
    struct Case {
        QString voice, text;
        QStringList words;
    };
    const Case cases[] = {
        {"gmw/en-US", u("Read 👍 this aloud now."), {"Read", "this", "aloud", "now"}},
        {"ko", u("안녕하세요 여러분 반갑습니다"), {u("안녕하세요"), u("여러분"), u("반갑습니다")}},
        // The library passes over "내야" without an event; it is still announced, in place.
        {"ko", u("임대료는 금요일까지 내야 합니다."), {u("임대료는"), u("금요일까지"), u("내야"), u("합니다")}},
    };
    for (const Case& c : cases) {
        long long frames = 0;
        int rate = 0, endSignals = 0, finishes = 0;
        std::vector<std::pair<QString, long long>> marks;
        SystemSynthesizer::Callbacks cb;
        cb.onAudio = [&](const int16_t* samples, int n, int r) {
            rate = r;
            // A call with no samples marks the end. It must come once, and the check below fails
            // if samples follow it.
            if (n == 0) ++endSignals;
            EXPECT_EQ(endSignals == 0 || n == 0, true);
            EXPECT_TRUE(n == 0 || samples);
            frames += n;
        };
        // The mark's time is the number of frames delivered before it, so this works only if audio
        // and word callbacks arrive interleaved in playing order.
        cb.onWord = [&](int loc, int len) { marks.emplace_back(c.text.mid(loc, len), frames); };
        cb.onFinish = [&] { ++finishes; };
        ASSERT_TRUE(SystemSynthesizer::render(c.text, c.voice, SystemSynthesizer::kDefaultRate, cb));
        EXPECT_EQ(rate, 22050);
        EXPECT_GT(frames, 22050 / 2);
        EXPECT_EQ(endSignals, 1);
        EXPECT_EQ(finishes, 1);
        QStringList heard;
        long long last = -1;
        for (const auto& [word, at] : marks) {
            EXPECT_FALSE(word.trimmed().isEmpty());
            EXPECT_GE(at, last);
            last = at;
            // Other marks, such as the emoji's, are left out here so that the order of the listed
            // words can be compared exactly. The match is on the whole string, so a mark that took
            // in the final "." of "합니다." would be missing from the list.
            if (c.words.contains(word)) heard << word;
        }
        EXPECT_EQ(heard, c.words);
        // The emoji is announced as well: the first text gives four words and one emoji, five
        // marks.
        EXPECT_EQ(marks.size(), static_cast<size_t>(c.words.size()) + (c.text.contains(u("👍")) ? 1 : 0));
        EXPECT_EQ(marks.front().second, 0);
    }
    SystemSynthesizer::Callbacks none;
    // An unknown voice and an empty name are both reported by the return value.
    EXPECT_FALSE(SystemSynthesizer::render("x", "no-such-voice", 0.5f, none));
    EXPECT_FALSE(SystemSynthesizer::render("x", "", 0.5f, none));
}

TEST(SystemSynthesizer, RateScale) {
    EXPECT_EQ(SystemSynthesizer::wordsPerMinute(SystemSynthesizer::kDefaultRate), 175);
    EXPECT_EQ(SystemSynthesizer::wordsPerMinute(SystemSynthesizer::kMinimumRate), 80);
    EXPECT_EQ(SystemSynthesizer::wordsPerMinute(SystemSynthesizer::kMaximumRate), 450);
    // A rate above the maximum is clamped to it, not extrapolated.
    EXPECT_EQ(SystemSynthesizer::wordsPerMinute(7.0f), 450);
}

TEST(LanguageIdentifier, ChoosesAmongCandidates) {
    struct Case {
        QString text;
        QStringList candidates;
        std::optional<QString> expected;
    };
    // The answer is spelled as the candidate was, so Chinese comes back as "zh-Hans" and not as a
    // bare "zh". The same sentence scripts decide between Japanese and Chinese: kana rules out the
    // latter. An empty candidate list can have no answer.
    const Case cases[] = {
        {"The library opens at nine in the morning every day.", {"en", "es"}, QString("en")},
        {u("La biblioteca abre a las nueve de la mañana todos los días."), {"en", "es"}, QString("es")},
        // Too short for CLD2's own verdict, yet plainly one of the two.
        {"Hoy hace muy buen tiempo en Madrid.", {"en", "es"}, QString("es")},
        {"Come in.", {"en", "es"}, QString("en")},
        // A guess CLD2 itself does not stand by is no answer.
        {"OK.", {"en", "es"}, std::nullopt},
        {u("明天的会议上我们会讨论这个问题。"), {"ja", "zh-Hans", "zh-Hant"}, QString("zh-Hans")},
        {u("東京へようこそ、ゆっくりしてください。"), {"ja", "zh-Hans", "zh-Hant"}, QString("ja")},
        // The script check: Hangul cannot be any of these candidates.
        {u("안녕하세요 여러분"), {"en", "es"}, std::nullopt},
        {"anything", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIdentifier::dominantLanguage(c.text, c.candidates), c.expected) << c.text.toStdString();
    // The script and region are filled in where the tag leaves them out: "zh-TW" names no script
    // yet gives "Hant", and "ja" names no region yet gives "JP".
    EXPECT_EQ(LanguageIdentifier::likelyScript("ko-KR"), "Kore");
    EXPECT_EQ(LanguageIdentifier::likelyScript("zh-TW"), "Hant");
    EXPECT_EQ(LanguageIdentifier::likelyRegion("ja"), "JP");
}
