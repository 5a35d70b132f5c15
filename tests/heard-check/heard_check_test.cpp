/*
 * Checks the comparison of a said text with what was heard, first through whole verdicts and then
 * through the helpers that prepare and match the texts. compare() returns nothing when the hearing
 * is accepted and a reason otherwise, so an empty last column in the verdict table means a match.
 * Digits become words, Hangul syllables become their single letters, and Latin text loses case,
 * accented letters and apostrophes. The offsets of tokens() index the letters of stream(), and
 * romanised() takes those tokens with a cursor into the same stream. The reason texts are compared
 * exactly, so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include "recognition/HeardCheck.h"

using HeardCheck::compare;

// Readable failures for texts.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
using Language = std::optional<QString>;

namespace {
// Holds 19 Latin and 15 Hangul letters, the latter counted after taking syllables apart. These are
// the 34 said letters in the verdict on the threefold repetition, where 3 x 34 = 102 were heard.
const QString kSaidA = "The meeting is at three, 회의는 세 시예요.";

// Turns a list of letters into one string, so that expectations can be written as plain text.
QString joined(const HeardCheck::Letters& letters) {
    QString s;
    for (const auto& c : letters) s += c;
    return s;
}
}  // namespace

// The verdicts and exact reasons of the comparison, including the cases whose
// wording other tools and people read.
TEST(HeardCheckCompare, GivesTheDocumentedVerdicts) {
    struct Case {
        QString said, heard;
        Language language;
        std::optional<QString> reason;
    };
    const QString fr = "La bibliothèque ouvre à neuf heures du matin.";
    const QString es = "La biblioteca abre a las nueve de la mañana.";
    // Some rows mark a limit. One missing word of nine ("June") passes, while three of nine ("a",
    // "mat", "by") exceed a quarter. "Thursday" and "Tuesday" share six of eight letters, which is
    // within the two misses allowedMisses() grants, and yet the word is reported: spelling
    // tolerance does not cover it. Without a language "9" becomes "nine", so it matches "nueve"
    // only when "es" is passed.
    const Case cases[] = {
        {"The meeting is at 3.", "The meeting is at three.", {}, {}},
        {"The meeting is at 13.", "The meeting is at 80.", {}, "heard the number \"digitseightzero\", which was not said"},
        {kSaidA, kSaidA + " " + kSaidA + " " + kSaidA + " ", {}, "102 letters heard for 34 said (repeated or extra speech)"},
        {kSaidA, "The meeting is at three, 회의는 시예요.", {}, "missing [\"세\"]"},
        {"我觉得我们需要换一个供应商。", "我觉得我们需要换十个供应商。", {}, "heard the number \"十\", which was not said"},
        {"我觉得我们需要换一个供应商。", "我觉得我们不需要换一个供应商。", {}, "heard \"不\", which was not said"},
        {"발표 준비는 거의 다 끝났는데,", "발표 준비는 거의 다 안끝났는데,", {}, "heard \"안\", which was not said"},
        {"안녕하세요, 반갑습니다.", "안녕하세요. 반갑습니다.", {}, {}},
        {es, "La biblioteca abre a las 9 de la mañana.", "es", {}},
        {es, "La biblioteca abre a las 9 de la mañana.", {}, "heard the number \"nine\", which was not said"},
        {"ouvre à neuf heures", "ouvre à 8h", "fr", "heard the number \"huit\", which was not said"},
        {fr, "La bibliothèque ouvre à 9h du matin.", "fr", {}},
        {fr, "La bibliothèque ouvre à 9 heures du matin.", "fr-FR", {}},
        {"図書館は朝九時に開きます。", "図書館は朝8時に開きます。", "ja", "heard the number \"八\", which was not said"},
        {"図書館は朝九時に開きます。", "図書館は朝9時に開きます。", "ja", {}},
        {"The deadline moved to next Thursday,", "The deadline moved to next Tuesday,", {}, "missing [\"Thursday\"]"},
        {kSaidA, "The meeting is at three", {}, "missing [\"회의는\", \"세\", \"시예요\"]"},
        // A short word, a short date word included, is tolerated alone...
        {"The launch is in June for all of us", "The launch is in for all of us", {}, {}},
        // ...until more than a quarter of the script's words are missing.
        {"The cat sat on a mat by the door", "The cat sat on the door", {}, "missing [\"a\", \"mat\", \"by\"] (3 of 9 latin words)"},
        {"I don't know", "I do know", {}, "the negation \"don't\" was said but not heard"},
        // Reasons escape quotes, apostrophes and backslashes inside words.
        {"We won't go", "We go", {}, "the negation \"won't\" was said but not heard"},
        {"Voici l'homme", "Voici", {}, "missing [\"l\\'homme\"]"},
        // Nothing to check: no letters, or only an alphabet the check does not read.
        {"...", "anything at all", {}, {}},
        {"!!", "", {}, {}},
        {"", "", {}, {}},
        {"Привет, как дела?", "hello there", {}, {}},
        {"Hello there", "", {}, "missing [\"Hello\", \"there\"]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare(c.said, c.heard, c.language), c.reason)
            << c.said.toStdString() << " / " << c.heard.toStdString();
    }
}

TEST(HeardCheckCompare, FindsKoreanNamesHeardRomanised) {
    const QString tail = " said the screens need another pass.";
    const QString said = "김지수" + tail;
    // The romanised name may be split by spaces or a hyphen, start with K or G, and write its
    // vowels differently.
    for (const QString& heard : {"Kim Ji-soo," + tail, "Kim Ji Su," + tail, "Gim Jisu" + tail, "김 지수," + tail})
        EXPECT_EQ(compare(said, heard), std::nullopt) << heard.toStdString();
    // The family name alone does not count as the name, nor does another name of the same shape.
    EXPECT_EQ(compare(said, "Kim" + tail), "missing [\"김지수\"]");
    EXPECT_EQ(compare(said, "Park Ji-hoon" + tail), "missing [\"김지수\"]");
    // Found at the end, the name leaves nothing after it for the rest.
    EXPECT_EQ(compare(said, "said the screens need another pass, Kim Ji-soo."), "missing [\"screens\", \"another\"]");
    EXPECT_EQ(compare("박민준 joined the call.", "Park Min-joon joined the call."), std::nullopt);
}

TEST(HeardCheckCompare, SurvivesHostileInput) {
    // Thirty digits do not fit a 64-bit integer, so such a run has to be handled without
    // converting it to a number.
    const QString longDigits = "123456789012345678901234567890";
    EXPECT_EQ(compare("Call " + longDigits, "Call " + longDigits), std::nullopt);
    // The emoji lie outside the 16-bit range and take two QChars each. They are not letters, so
    // their number and place make no difference.
    EXPECT_EQ(compare("🙂🙂 ok", "ok 🙂"), std::nullopt);
    EXPECT_EQ(compare("e\u0301e\u0301 cafe\u0301", "café"), std::nullopt);  // combining marks
    const QString sentence = "The quick brown fox jumps over the lazy dog again and again. ";
    // About 12,000 characters on each side. Saying the sentence 200 times is not extra speech when
    // it was also written 200 times.
    EXPECT_TRUE(compare(sentence.repeated(200), sentence.repeated(200).toUpper()) == std::nullopt);
}

TEST(HeardCheckDigits, NormalisesRunsOfDigitsByLanguage) {
    struct Case {
        QString text;
        Language language;
        QString expected;
    };
    // The inserted word brings its own spaces, hence the double ones. 12 has a word but 13 and 25
    // do not, so those are spelled digit by digit behind "digits". In French "9h" becomes "neuf
    // heures" only if no letter follows, as "9hx" shows. A 3 before 시 takes the Korean counting
    // word, while a lone 9 stays English even for "ko". Japanese years become numerals without
    // spaces, but 12345 is beyond what kanji() writes and falls back to digits.
    const Case cases[] = {
        {"3시", {}, " 세 시"},
        {"at 12.", {}, "at  twelve ."},
        {"at 13", {}, "at  digitsonethree "},
        {"25", {}, " digitstwofive "},
        {"05시", {}, " digitszerofive 시"},  // a leading zero is no counting word
        {"à 9h du matin", "fr", "à  neuf heures  du matin"},
        {"9h", "fr", " neuf heures "},
        {"9hx", "fr", " neuf hx"},
        {"9h", "es", " nueve h"},
        {"las 1 y 13", "es", "las  uno  y  digitsonethree "},
        {"2026年", "ja", "二千二十六年"},
        {"12345", "zh", " digitsonetwothreefourfive "},
        {"9", "ko", " nine "},
        {"99999999999999999999", "de", " digitsninenineninenineninenineninenineninenineninenineninenineninenineninenineninenine "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeardCheck::normaliseDigits(c.text, c.language), c.expected) << c.text.toStdString();
}

TEST(HeardCheckNumbers, WritesJapaneseNumeralsAndCountsNumbers) {
    EXPECT_EQ(HeardCheck::kanji(0), "〇");
    // Built place by place: 2 thousands give 二千, the empty hundreds are skipped, 2 tens give 二十,
    // then 六.
    EXPECT_EQ(HeardCheck::kanji(2026), "二千二十六");
    EXPECT_EQ(HeardCheck::kanji(10), "十");
    EXPECT_EQ(HeardCheck::kanji(105), "百五");
    // A one before thousand, hundred or ten is not written. Only the final unit keeps its 一.
    EXPECT_EQ(HeardCheck::kanji(1111), "千百十一");
    EXPECT_EQ(HeardCheck::kanji(9999), "九千九百九十九");
    // 9999 is the largest number it writes. Above that the result is empty, and the caller needs
    // another form.
    EXPECT_EQ(HeardCheck::kanji(10000), std::nullopt);

    using Counts = std::map<QString, int>;
    // Case is folded before counting, and a whole "digits..." word is one number, however many
    // digits it spells.
    EXPECT_EQ(HeardCheck::numbers("Three or THREE, thirty and digitsonetwo", {}),
              (Counts{{"three", 2}, {"thirty", 1}, {"digitsonetwo", 1}}));
    // With a word list of its own, a language does not count English number words.
    EXPECT_EQ(HeardCheck::numbers("tres three uno dos", "es"), (Counts{{"tres", 1}, {"dos", 1}}));
    // 两 is counted as 二, so either way of writing two matches the other. Chinese numerals are
    // counted character by character, which makes 一百 two entries.
    EXPECT_EQ(HeardCheck::numbers("两个一百", {}), (Counts{{"二", 1}, {"一", 1}, {"百", 1}}));

    // "uno" is not in the Spanish list, so it is neither counted as a number nor matched exactly.
    // German does list "eins".
    EXPECT_EQ(HeardCheck::localNumbers("es").size(), 12);
    EXPECT_FALSE(HeardCheck::localNumbers("es").contains("uno"));
    EXPECT_EQ(HeardCheck::localNumbers("de").size(), 13);
    EXPECT_TRUE(HeardCheck::localNumbers("de").contains("eins"));
    EXPECT_TRUE(HeardCheck::localNumbers("ja").isEmpty());
    EXPECT_TRUE(HeardCheck::localNumbers({}).isEmpty());
    EXPECT_TRUE(HeardCheck::localNumbers("ES").isEmpty());  // codes compare case-sensitively
}

TEST(HeardCheckNegations, CountsNegationsOfEveryLanguage) {
    using Counts = std::map<QString, int>;
    struct Case {
        QString text;
        Counts expected;
    };
    // Different spellings share one key: "n'" counts as "ne", every form of "kein" as "kein", and
    // a curly apostrophe as a straight one. 안 counts alone or joined to a verb, as in 안끝났어요, but
    // not as the start of 안전 or 안에. Repetitions add up, so ないない is two.
    const Case cases[] = {
        {"안녕하세요", {}},
        {"못 했어요", {{"못", 1}}},
        {"안 끝났어요 안끝났어요", {{"안", 2}}},
        {"안전 안에 못생겼다", {}},
        {"시간이 없어요", {{"없", 1}}},
        {"on n'a pas", {{"ne", 1}, {"pas", 1}}},
        {"I don\u2019t know, I DON'T, cannot, not", {{"don't", 2}, {"cannot", 1}, {"not", 1}}},
        {"keinen Keine kein", {{"kein", 3}}},
        {"我不去，他没来", {{"不", 1}, {"没", 1}}},
        {"来ていませんでした、ないない", {{"ません", 1}, {"ない", 2}}},
        {"nothing2not", {{"nothing", 1}, {"not", 1}}},  // digits separate words
    };
    for (const Case& c : cases) EXPECT_EQ(HeardCheck::negations(c.text), c.expected) << c.text.toStdString();
}

TEST(HeardCheckUnits, SaysWhetherATextHasAnythingToCheck) {
    // compare() accepts any hearing of a text it cannot check; callers ask first.
    const struct {
        const char* said;
        const char* language;
        bool checkable;
    } cases[] = {
        {"Rent is due on Friday.", "en", true},
        {"임대료는 금요일까지", "ko", true},
        {"東京都へようこそ", "ja", true},
        {"42", "en", true},  // digits become number words
        {"Καλημέρα σας.", "el", false},
        {"Доброе утро.", "ru", false},
        {"— … !?", "en", false},
        {"", "en", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeardCheck::canCheck(QString::fromUtf8(c.said), QString::fromLatin1(c.language)), c.checkable)
            << c.said;
        if (!c.checkable) {
            // Even an empty hearing gives no reason for such a text, so the result of compare()
            // alone does not tell a match from a text it could not check.
            EXPECT_FALSE(HeardCheck::compare(QString::fromUtf8(c.said), "", QString::fromLatin1(c.language)));
        }
    }
}

TEST(HeardCheckUnits, CutsTheSaidTextIntoUnitsByScript) {
    const auto units = HeardCheck::units(kSaidA, {});
    std::map<HeardCheck::Script, int> letters;
    for (const auto& u : units) letters[u.script] += static_cast<int>(u.letters.size());
    EXPECT_EQ(letters[HeardCheck::Script::latin], 19);
    EXPECT_EQ(letters[HeardCheck::Script::hangul], 15);

    // `word` keeps the spelling used in reasons, `letters` is what gets matched. A critical unit
    // is reported even when it alone is missing. An exact one gets no spelling tolerance. "June"
    // is exact but not critical, which is why the verdict table lets it go missing.
    struct Expected {
        QString word;
        QString letters;
        bool critical, exact;
    };
    auto check = [](const QString& text, const Language& language, const std::vector<Expected>& expected) {
        const auto got = HeardCheck::units(text, language);
        // Leaves only this lambda, so later checks still run, and keeps the loop below from
        // indexing past either list.
        ASSERT_EQ(got.size(), expected.size()) << text.toStdString();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].word, expected[i].word) << text.toStdString();
            EXPECT_EQ(joined(got[i].letters), expected[i].letters) << got[i].word.toStdString();
            EXPECT_EQ(got[i].critical, expected[i].critical) << got[i].word.toStdString();
            EXPECT_EQ(got[i].exact, expected[i].exact) << got[i].word.toStdString();
        }
    };
    // "won't" keeps its apostrophe in the word but not in the letters. Number words, negations and
    // date words are exact; "meeting" may differ by a few letters.
    check("Two won't today; meeting", {},
          {{"Two", "two", true, true}, {"won't", "wont", true, true}, {"today", "today", true, true},
           {"meeting", "meeting", true, false}});
    check("June mañana digitsone", {},
          {{"June", "june", false, true}, {"mañana", "maana", true, false}, {"digitsone", "digitsone", true, true}});
    // With "es" the Spanish number word becomes critical and exact, whereas "uno" is treated as an
    // ordinary short word.
    check("tres uno", "es", {{"tres", "tres", true, true}, {"uno", "uno", false, false}});
    // A Latin word with a Hangul ending gives two units.
    check("API를 안 봤다 없다 모니터링", {},
          {{"API", "api", false, false}, {"를", "ㄹㅡㄹ", true, false}, {"안", "ㅇㅏㄴ", true, false},
           {"봤다", "ㅂㅘㅆㄷㅏ", false, false}, {"없다", "ㅇㅓㅄㄷㅏ", true, false}, {"모니터링", "ㅁㅗㄴㅣㅌㅓㄹㅣㅇ", true, false}});
    // Text without spaces is cut every four characters, whatever the word boundaries, and the rest
    // forms a shorter last unit: 13 characters give 4 + 4 + 4 + 1.
    check("でもまだ返事が来ていません", {},
          {{"でもまだ", "でもまだ", true, false}, {"返事が来", "返事が来", true, false},
           {"ていませ", "ていませ", true, false}, {"ん", "ん", true, false}});
}

TEST(HeardCheckStream, GivesLettersAndTokenOffsetsOfOneStream) {
    EXPECT_EQ(joined(HeardCheck::stream("Hé, 세 시! 東京 ok'd 3")), "hㅅㅔㅅㅣ東京okd");
    const auto tokens = HeardCheck::tokens("Hi, 세 — don't 東京");
    ASSERT_EQ(tokens.size(), 4u);
    // An offset is the number of letters before the token: "hi" takes 2, the two letters of 세
    // bring it to 4, and "dont" to 8. Spaces and punctuation do not count.
    const std::pair<QString, int> expected[] = {{"hi", 0}, {"ㅅㅔ", 2}, {"dont", 4}, {"東京", 8}};
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].word, expected[i].first);
        EXPECT_EQ(tokens[i].offset, expected[i].second);
    }
    // A kana mark that separates words still takes its place in the stream.
    const QString text = "カタ・カナ";
    const auto marked = HeardCheck::tokens(text);
    ASSERT_EQ(marked.size(), 2u);
    // If only one of the two functions counted the mark, this offset would point at a neighbour of
    // カ.
    EXPECT_EQ(HeardCheck::stream(text)[marked[1].offset], "カ");
}

TEST(HeardCheckHangul, DecomposesAndRomanisesSyllables) {
    EXPECT_EQ(HeardCheck::jamo("한국 ok"), "ㅎㅏㄴㄱㅜㄱ");
    EXPECT_EQ(HeardCheck::romanise("서울"), "seoul");
    EXPECT_EQ(HeardCheck::romanise("한국, ok"), "hanguk");
    EXPECT_EQ(HeardCheck::soundSkeleton(HeardCheck::romanise("서울")), "soul");
    // The skeleton folds spellings that sound alike: r becomes l, g becomes k, "sh" becomes s,
    // "oo" becomes u and "ee" becomes i. Case and punctuation are dropped.
    EXPECT_EQ(HeardCheck::soundSkeleton("Park-Shoo, GEE"), "palksuki");
    // Every complex final becomes one letter; ㅅ ㅆ ㅈ ㅊ ㅌ ㅎ become t.
    const QString finals = "ㄳㄺㄻㄿㅄㄵㄶㄼㄽㄾㅀㅅㅆㅈㅊㅌㅎ";
    // Pairs with `finals` position by position: ㄺ, the second, is written k, and ㄻ, the third, m.
    const QString letters = "kkmppnnllllttttttt";
    ASSERT_EQ(HeardCheck::finals().size(), 28);
    for (int i = 0; i < finals.size(); ++i) {
        const int index = static_cast<int>(HeardCheck::finals().indexOf(QString(finals[i])));
        // Index 0 stands for a syllable without a final and -1 for a letter not found, so both are
        // ruled out before the lookup.
        ASSERT_GT(index, 0);
        EXPECT_EQ(HeardCheck::romanFinals()[index], QString(letters[i])) << QString(finals[i]).toStdString();
    }
    EXPECT_TRUE(HeardCheck::isHangul("한"));
    EXPECT_FALSE(HeardCheck::isHangul("ㅎ"));
    // A single Hangul letter is no syllable and falls to the Latin script, so isHangul() has to be
    // asked of whole syllables.
    EXPECT_EQ(HeardCheck::script("ㅎ"), HeardCheck::Script::latin);
    EXPECT_EQ(HeardCheck::script("ー"), HeardCheck::Script::cjk);
}

TEST(HeardCheckRomanised, MatchesJoinedTokensFromTheCursor) {
    const auto tokens = HeardCheck::tokens("hello Seo-ool there");
    // The result is the stream position after the match: "hello" is 5 letters, "seo" and "ool" 3
    // each, which gives 11.
    EXPECT_EQ(HeardCheck::romanised("서울", tokens, 0), 11);
    EXPECT_EQ(HeardCheck::romanised("서울", tokens, 5), 11);
    // A match must start at a token at or after the cursor. "seo" starts at 5, so from 6 only
    // "ool" is left, which is not enough.
    EXPECT_EQ(HeardCheck::romanised("서울", tokens, 6), std::nullopt);
    EXPECT_EQ(HeardCheck::romanised("이", tokens, 0), std::nullopt);  // a skeleton of one letter
}

TEST(HeardCheckMatching, CountsAllowedMissesAndCommonLetters) {
    // The allowance steps up at 4 and at 7 letters and then stays at 2, however long the word.
    const std::pair<int, int> misses[] = {{0, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2}, {40, 2}};
    for (auto [n, m] : misses) EXPECT_EQ(HeardCheck::allowedMisses(n), m) << n;
    auto letters = [](const QString& s) { return HeardCheck::characters(s); };
    // The common letters need not be adjacent but must keep their order: m, e, t, i, n, g are six.
    // In "ab" and "ba" only one letter can be matched.
    EXPECT_EQ(HeardCheck::lcs(letters("meeting"), letters("meating")), 6);
    EXPECT_EQ(HeardCheck::lcs(letters(""), letters("abc")), 0);
    EXPECT_EQ(HeardCheck::lcs(letters("ab"), letters("ba")), 1);
    EXPECT_EQ(HeardCheck::lcs(letters("か\u3099が"), letters("が")), 1);  // whole characters only
}
