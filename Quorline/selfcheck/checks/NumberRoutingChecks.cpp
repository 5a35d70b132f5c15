// Which reading language reads a number: glued to Hangul it is Korean, inside
// English it stays English, alone it follows the sentences around it.
#include "reading/Reader.h"
#include "selfcheck/Describe.h"
#include "selfcheck/checks/ReaderFixtures.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/LanguageRouter.h"

using ReaderFixtures::u;

namespace {

// A run without a code becomes an empty string and is not dropped, so the list keeps one entry per
// run and a missing language cannot pass for a match.
QStringList codes(const std::vector<LanguageRun>& runs) {
    QStringList out;
    for (const LanguageRun& r : runs) out << r.code.value_or(QString());
    return out;
}

QString printedCodes(const std::vector<LanguageRun>& runs) {
    QStringList printed;
    for (const LanguageRun& r : runs) printed << Describe::optionalText(r.code);
    return Describe::list(printed);
}

}  // namespace

QL_CHECK_GROUP(numberRouting) {
    using UnitTests::check;
    const LanguagePref english{"en-US", Provider::kokoro, "af_bella"};
    const LanguagePref korean{"ko-KR", Provider::supertonic, "st_ko_F3"};
    // Same language code as the Korean voice above but another provider, used to show that the
    // language is found without the Supertonic voice.
    const LanguagePref appleKorean{"ko-KR", Provider::apple, "x"};
    const std::vector<LanguagePref> both{english, korean};

    // Prints each run as its code in brackets followed by the exact text it covers. Comparing
    // these lists checks the language and the boundaries together, down to which run keeps a
    // space.
    auto runs = [&](const QString& text) {
        QStringList out;
        for (const LanguageRun& r : LanguageRouter::route(text, both, std::nullopt))
            out << "[" + r.code.value_or(u("—")) + "] " + text.mid(r.range.location, r.range.length);
        return out;
    };
    auto expectRuns = [&](const QString& name, const QString& text, const QStringList& expected) {
        const QStringList got = runs(text);
        check(name, got == expected, [got] { return Describe::textList(got); });
    };

    // The cut falls before the digit: the space after the comma stays with the English run and "3"
    // opens the Korean one.
    expectRuns(u("a number glued to Hangul goes with it (3시)"), u("The rent is due on Friday, 3시까지 내야 합니다."),
               {u("[en-US] The rent is due on Friday, "), u("[ko-KR] 3시까지 내야 합니다.")});
    expectRuns(u("a number glued to Hangul goes with it (1,550,000원)"), u("The total is 1,550,000원이에요."),
               {u("[en-US] The total is "), u("[ko-KR] 1,550,000원이에요.")});
    {
        // Only the Korean piece is asserted here, including the space after it; how the English on
        // either side is cut is left open.
        const QStringList got = runs(u("I bought 3개 of them at the market yesterday."));
        check(u("a number glued to Hangul goes with it (3개)"), got.contains(u("[ko-KR] 3개 ")),
              [got] { return Describe::textList(got); });
    }
    // Each pair holds a sentence and the piece that must survive whole. Between them they cover
    // hyphens, a colon, slashes, a tilde and full stops inside a number.
    const std::vector<std::pair<const char*, const char*>> glued = {
        {"Call 010-1234-5678로 연락 주세요.", "010-1234-5678로"},
        {"See you Friday 3:30까지 끝내 주세요.", "3:30까지"},
        {"Due 2026-10-16까지 제출하세요.", "2026-10-16까지"},
        {"It is due 10/16까지, so please hurry.", "10/16까지"},
        {"Read pages 3~5쪽 before the meeting.", "3~5쪽"},
        {"Due 2026.10.16까지 제출하세요.", "2026.10.16까지"},
        {"Due 2026/10/16까지 제출하세요.", "2026/10/16까지"},
    };
    for (const auto& [text, number] : glued) {
        const QStringList got = runs(u(text));
        // One Korean run has to contain the entire piece. If "3:" went to English and "30까지" to
        // Korean, no entry would contain "3:30까지" and the check would fail.
        const bool ok = std::any_of(got.begin(), got.end(), [&](const QString& e) {
            return e.startsWith(u("[ko-KR]")) && e.contains(u(number));
        });
        check(u("a glued number is not split inside (") + u(number) + ")", ok, [got] { return Describe::textList(got); });
    }
    expectRuns(u("a sentence opening on a number keeps it"), u("2번째 줄을 보세요."), {u("[ko-KR] 2번째 줄을 보세요.")});
    expectRuns(u("spaced digits inside English stay English"), u("Order 4635 373 456 shipped."),
               {u("[en-US] Order 4635 373 456 shipped.")});
    // Both numbers follow a space: 1,200 stays with the English before it, and the 5 in "오후 5시까지"
    // with the Korean before it.
    expectRuns(u("a number after a space stays with the run before it"),
               u("You owe 1,200 dollars by 금요일 오후 5시까지 입니다."),
               {u("[en-US] You owe 1,200 dollars by "), u("[ko-KR] 금요일 오후 5시까지 입니다.")});

    // From here on the text is a list of sentences, and the index picks the one being routed while
    // the others serve as its neighbours.
    const QStringList afterKorean{u("회의는 3시예요. "), u("4635 373 456.")};
    // Takes the held voice before the declared ones, the reverse of the order VoicePlanning::runs
    // expects.
    auto of = [&](int index, const QStringList& texts, const std::optional<LanguagePref>& held,
                  const std::vector<LanguagePref>& over) { return VoicePlanning::runs(index, texts, over, held, std::nullopt); };
    const QStringList ko{"ko-KR"}, en{"en-US"};

    const auto digitsAfterKorean = of(1, afterKorean, korean, both);
    check(u("digits alone after Korean are Korean"), codes(digitsAfterKorean) == ko,
          [&] { return printedCodes(digitsAfterKorean); });
    // Works on the runs found just above, so a wrong language there would carry over into this
    // check as well.
    const auto held = VoicePlanning::heldVoice(korean, u("4635 373 456."), digitsAfterKorean, false);
    check(u("digits alone in a held Korean read stay in st_ko"), held && held->voice == "st_ko_F3",
          [&] { return held ? held->voice : u("nil"); });
    // There is no sentence before this one, so the one after it has to decide.
    check(u("digits alone before Korean are Korean"),
          codes(of(0, {u("4635 373 456. "), u("계좌번호예요.")}, korean, both)) == ko);
    // The held voice is Korean, yet the English neighbour wins: the held voice counts only when no
    // neighbour settles the language.
    check(u("digits alone after English are English"),
          codes(of(1, {u("Please call me back. "), u("010-1234-5678.")}, korean, both)) == en);
    check(u("digits alone with no neighbours take the held voice's language"),
          codes(of(0, {u("4635 373 456.")}, korean, both)) == ko);
    // With nothing else to go by, the order of the declared voices decides, and English stands
    // first in that list.
    check(u("digits alone with no neighbours and no held voice: the first declared"),
          codes(of(0, {u("4635 373 456.")}, std::nullopt, both)) == en);
    check(u("digits alone after Korean are Korean without a held voice too"),
          codes(of(1, afterKorean, std::nullopt, {english, appleKorean})) == ko);

    // The list markers are sentences of their own, at 1 and 3. The marker at 1 has English before
    // it and Korean after it, so the result shows which side it follows.
    const QStringList shopping{u("Shopping list. "), u("1. "), u("사과 세 개\n"), u("2) "), u("배 두 개\n")};
    const auto marker = of(1, shopping, std::nullopt, both);
    check(u("a list marker takes the item after it"), codes(marker) == ko, [&] { return printedCodes(marker); });
    // This marker has Korean on both sides, so only the form "2)" is being tested.
    check(u("a list marker with a parenthesis too"), codes(of(3, shopping, std::nullopt, both)) == ko);
    // The mirror case, Korean before and English after, which rules out that markers simply lean
    // towards Korean.
    const QStringList pears{u("사과 세 개\n"), u("2. "), u("Pears, two of them.\n")};
    const auto beforeEnglish = of(1, pears, std::nullopt, both);
    check(u("a list marker after Korean before English is English"), codes(beforeEnglish) == en,
          [&] { return printedCodes(beforeEnglish); });
    // Index 0 is the Korean sentence with "3시" in it; having letters, it is routed by its own text
    // and not by its neighbours.
    check(u("a sentence with letters is routed as before"), codes(of(0, afterKorean, korean, both)) == ko);
}
