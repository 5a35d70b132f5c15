// The clean-up of recognised text to its exact output: Korean dates and
// times in digits, canonical names, fillers, annotations, the user's pairs
// and the user's own spellings.
#include "core/Prefs.h"
#include "recognition/KnownTerms.h"
#include "recognition/KoreanNumbers.h"
#include "recognition/SpeechText.h"
#include "selfcheck/UnitTests.h"

QL_CHECK_GROUP(speechText) {
    using UnitTests::check;
    // A nullptr on the right means the text must come back unchanged. The valid rows turn on where
    // a number ends: 십일일 is 11일, but 십일에 is 10일에, as its 일 is the day unit. The unchanged rows
    // hold values out of range, such as month 13 or minute 60, and everyday words that merely
    // contain a number or unit syllable, such as 월요일 or 이분.
    const std::vector<std::pair<const char*, const char*>> korean = {
        {"시 월이랑 십일월", "10월이랑 11월"},
        {"십월 십일일이랑 십일월 십일에 회의가 있어", "10월 11일이랑 11월 10일에 회의가 있어"},
        {"이천이십육 년 유월 삼십일", "2026년 6월 30일"},
        {"일월부터 십이월까지", "1월부터 12월까지"},
        {"한 시 삼십 분 오 초", "1시 30분 5초"},
        {"스물한 시 영 분", "21시 0분"},
        {"열세 시 오십구 분", "13시 59분"},
        {"10 월 11 일이랑 11 월 10 일", "10월 11일이랑 11월 10일"},
        {"십삼월 삼십이일 육십분", nullptr},
        {"십삼월 삼십일", nullptr},
        {"월요일 일요일 삼일절 시월드 일상 일이 바빠 이 시는 좋아", nullptr},
        {"십일은 십보다 커. 일일 업무. 삼분의 이.", nullptr},
        {"한시를 읽고 이 시는 좋아", nullptr},
        {"구분을 잘해. 이분은 누구야. 이 분은 누구야.", nullptr},
        {"두 시 구 분 오 초", "2시 9분 5초"},
    };
    for (const auto& [in, out] : korean) {
        const QString input = QString::fromUtf8(in);
        // For a nullptr row the input is its own expected result.
        const QString expected = out ? QString::fromUtf8(out) : input;
        check("Korean numeric date/time: " + input, KoreanNumbers::apply(input) == expected,
              [&] { return KoreanNumbers::apply(input); });
        // Feeds the finished text through again: digits already written, such as 10월, must not be
        // changed a second time.
        check("Korean date/time formatting is idempotent: " + input, KoreanNumbers::apply(expected) == expected);
    }

    Prefs base;
    base.removeFillers = true;
    // A copy of base, so the replacement pair is the only difference between the two.
    Prefs koreanReplacement = base;
    // The left side is the formatted form, so this pair can only match 시월 once the number step has
    // made it 10월.
    koreanReplacement.replacements = QStringLiteral("10월 -> 시월");
    Prefs readmeReplacement;
    readmeReplacement.replacements = QStringLiteral("README -> Readme");
    Prefs ownSpelling;
    // Only the first field is filled: the user's spelling, which differs from the built-in GitHub
    // by its small h.
    ownSpelling.vocabularyEntries.push_back(VocabEntry{QStringLiteral("Github"), QString(), QString()});
    // Runs the whole clean-up, so these cases also cover how the steps act on each other's
    // results.
    const auto clean = [](const char* text, const Prefs& prefs, const char* language) {
        return SpeechText::clean(QString::fromUtf8(text), prefs, QString::fromLatin1(language), true);
    };
    // Runs the known-terms step alone, with an empty last argument, so capitals at the start of a
    // sentence and fillers play no part.
    const auto known = [](const char* text, const char* language) {
        return KnownTerms::apply(QString::fromUtf8(text), QString::fromLatin1(language), {});
    };

    check("Korean normalization also applies to provisional text",
          clean("시 월이랑 십일 월", base, "ko") == QStringLiteral("10월이랑 11월"));
    // Same word, but with Japanese as the language: number formatting depends on the language
    // passed in, not on the script of the text.
    check("other language cleanup does not rewrite Korean number words", clean("시월", base, "ja") == QStringLiteral("시월"));
    // 시월 becomes 10월 and the pair turns it back into 시월, so replacements have to run after number
    // formatting. The other way round, 10월 would remain.
    check("personal replacements override Korean number formatting",
          clean("시월", koreanReplacement, "ko") == QStringLiteral("시월"));

    // The text is made by a function, so each case can pick its own helper, settings and language
    // and still share one loop.
    struct Case {
        const char* name;
        std::function<QString()> run;
        const char* expected;
    };
    // The lambdas refer to the helpers and settings above by reference, so those must outlive the
    // loop. In the first case the comma goes with the filler, and "so" gets the capital.
    const std::vector<Case> cases = {
        {"English fillers removed", [&] { return clean("um, so the API is slow", base, "en"); }, "So the API is slow"},
        {"a sound annotation alone pastes nothing", [&] { return clean("*sad music*", base, "en"); }, ""},
        {"Korean 음 removed, 그 kept", [&] { return clean("음 그 API 응답이 느려요", base, "ko"); }, "그 API 응답이 느려요"},
    };
    for (const Case& c : cases) {
        const QString got = c.run();
        check(QString::fromUtf8(c.name), got == QString::fromUtf8(c.expected), [&] { return got; });
    }
    // um is a filler only in the English list. The result is lowercased before the search, so a
    // capitalised "Um" at the start still counts as kept.
    check("English list not applied to Korean", clean("um 안녕하세요", base, "ko").toLower().contains(QStringLiteral("um")));

    // Names that are also ordinary words depend on the language: slack stays in English but
    // becomes Slack in German. Matching takes whole words, and an attached Hangul particle counts
    // as part of the word, so github이 is left alone. The last three cases use the full clean-up to
    // set the user's own choices against the built-in names.
    const std::vector<Case> terms = {
        {"known terms: README and VS Code", [&] { return known("readme in vs code", "en"); }, "README in VS Code"},
        {"known terms: English slack stays a word", [&] { return known("cut me some slack", "en"); }, "cut me some slack"},
        {"known terms: Slack in a German take", [&] { return known("über slack", "de"); }, "über Slack"},
        {"known terms: French zoom and notion stay words", [&] { return known("un zoom sur la notion de temps", "fr"); },
         "un zoom sur la notion de temps"},
        {"known terms: whole words only", [&] { return known("readmeflag", "en"); }, "readmeflag"},
        {"known terms: Hangul is part of the word", [&] { return known("github이 느려요", "ko"); }, "github이 느려요"},
        {"known terms: the user's replacement wins", [&] { return clean("open the readme", readmeReplacement, "en"); },
         "Open the Readme"},
        {"known terms: the user's own spelling wins", [&] { return clean("Push it to github", ownSpelling, "en"); },
         "Push it to github"},
        {"known terms: applied in clean", [&] { return clean("Push it to github", Prefs(), "en"); }, "Push it to GitHub"},
    };
    for (const Case& c : terms) {
        // Run once and kept, so the failure message shows the very text that was compared.
        const QString got = c.run();
        check(QString::fromUtf8(c.name), got == QString::fromUtf8(c.expected), [&] { return got; });
    }
}
