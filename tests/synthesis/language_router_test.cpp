/*
 * Checks how a text is cut into runs by language, and how those runs are later merged for fewer
 * voices. Most cases start from route(), which takes the text and the declared languages in order;
 * its runs then go to oneVoice() or fold(), which join neighbours or change their codes. Ranges
 * are positions in the QString, so each run list makes sense only beside the text it was made
 * from. Weights, names and breaks are also tested alone, because the merging cases turn on them.
 */
#include <gtest/gtest.h>

#include "synthesis/LanguageRouter.h"

// GoogleTest finds this by argument-dependent lookup, so it stays outside the unnamed namespace
// below, where that lookup would miss it. A run without a code prints as "-".
void PrintTo(const LanguageRun& r, std::ostream* os) {
    *os << "{" << r.range.location << ", " << r.range.length << ", " << r.code.value_or("-").toStdString() << "}";
}

namespace {

using Piece = std::pair<const char*, const char*>;  // run text, code ("" for none)

// Shows the words of each run beside its code, because bare positions in a mixed-script text are
// hard to check by eye.
QString describe(const std::vector<LanguageRun>& runs, const QString& text) {
    QStringList parts;
    for (const LanguageRun& r : runs)
        parts << "[" + text.mid(r.range.location, r.range.length) + "|" + r.code.value_or("-") + "]";
    return parts.join(' ');
}

// Lays the pieces end to end, so the expected runs cover the text without gaps or overlaps: "Say "
// and "민수 " become {0, 4} and {4, 3}.
std::vector<LanguageRun> expected(const std::vector<Piece>& pieces) {
    std::vector<LanguageRun> out;
    int at = 0;
    for (auto [piece, code] : pieces) {
        // Counted after conversion, since ranges are in QString units and not UTF-8 bytes: "임대료 "
        // is 4 units but 10 bytes.
        const int n = static_cast<int>(QString::fromUtf8(piece).size());
        out.push_back({{at, n}, *code ? std::optional<QString>(code) : std::nullopt});
        at += n;
    }
    return out;
}

// Every language gets the same provider and voice, so only the codes and their order differ
// between cases.
std::vector<LanguagePref> prefs(const QStringList& codes) {
    std::vector<LanguagePref> out;
    for (const QString& c : codes) out.push_back({c, Provider::kokoro, "voice"});
    return out;
}

std::vector<LanguageRun> route(const QString& text, const QStringList& declared,
                               const std::optional<QString>& neutral = std::nullopt) {
    return LanguageRouter::route(text, prefs(declared), neutral);
}

}  // namespace

TEST(LanguageRouter, RoutesEveryExample) {
    struct Case {
        QStringList declared;
        std::vector<Piece> runs;
    };
    const QStringList enKo{"en-US", "ko-KR"};
    // Spaces between runs belong to the run before them. A number goes with the word it is
    // attached to: "1,550,000원이에요." is Korean after an English start, while "1,200 dollars" stays
    // English. Latin letters joined to Korean ("Chrome이랑") stay in the Korean run, yet "MacBook
    // Pro " standing free becomes its own. An opening quote stays with the words that introduce
    // it. Korean text with only English declared keeps its own run, without a code.
    const Case cases[] = {
        {{"en-US"}, {{"Rent is due on Friday.", "en-US"}}},
        {enKo, {{"Rent is due, ", "en-US"}, {"임대료는 금요일까지 내야 합니다.", "ko-KR"}}},
        {enKo, {{"임대료는 금요일까지 내야 합니다. ", "ko-KR"}, {"Rent is due Friday.", "en-US"}}},
        {enKo, {{"The Korean word for rent is ", "en-US"}, {"임대료 ", "ko-KR"}, {"and I keep forgetting it.", "en-US"}}},
        {enKo, {{"Say ", "en-US"}, {"민수 ", "ko-KR"}, {"and ", "en-US"}, {"지현 ", "ko-KR"}, {"to them.", "en-US"}}},
        {enKo, {{"어제 ", "ko-KR"}, {"MacBook Pro ", "en-US"}, {"업데이트하고 나서 Chrome이랑 Notion이 계속 튕겨요.", "ko-KR"}}},
        {{"en-US"}, {{"Rent is due, ", "en-US"}, {"임대료는 금요일까지 내야 합니다.", ""}}},
        {enKo, {{"You owe 1,200 dollars by ", "en-US"}, {"금요일 오후 5시까지 입니다.", "ko-KR"}}},
        {enKo, {{"The rent is due on Friday, ", "en-US"}, {"3시까지 내야 합니다.", "ko-KR"}}},
        {enKo, {{"The total is ", "en-US"}, {"1,550,000원이에요.", "ko-KR"}}},
        {enKo, {{"I bought ", "en-US"}, {"3개 ", "ko-KR"}, {"of them at the market yesterday.", "en-US"}}},
        {enKo, {{"2번째 줄을 보세요.", "ko-KR"}}},
        {enKo, {{"Please call me tonight at ", "en-US"}, {"010-1234-5678로 연락 주세요.", "ko-KR"}}},
        {enKo, {{"Due by the end, ", "en-US"}, {"2026-10-16까지 보내 주세요.", "ko-KR"}}},
        {enKo, {{"Read the pages ", "en-US"}, {"3~5쪽을 읽어 오세요.", "ko-KR"}}},
        {enKo, {{"The code is 12 34 56 today.", "en-US"}}},
        {{"en-US", "ja-JP"}, {{"The sign said ", "en-US"}, {"東京都へようこそ ", "ja-JP"}, {"and I could not read it.", "en-US"}}},
        {{"ja-JP", "zh-CN"}, {{"東京都へようこそ。", "ja-JP"}}},
        // Kana-less Han the identifier cannot place is Chinese when simplified Chinese writes it;
        // Japanese forms (渋, 東) stay Japanese.
        {{"en-US", "ja-JP", "zh-CN"},
         {{"From ", "en-US"}, {"渋谷 ", "ja-JP"}, {"we flew to ", "en-US"}, {"北京.", "zh-CN"}}},
        {{"en-US", "ja-JP", "zh-CN"},
         {{"We flew from ", "en-US"}, {"東京 ", "ja-JP"}, {"to ", "en-US"}, {"北京 ", "zh-CN"}, {"today.", "en-US"}}},
        {enKo,
         {{"He wrote \"", "en-US"}, {"오늘 회의 OK 내일 봐요\" ", "ko-KR"}, {"into \"", "en-US"}, {"다음 주에 만나요\".", "ko-KR"}}},
        {enKo, {{"GitHub에 PR 올려놨어", "ko-KR"}}},
        {enKo, {{"PR 올려놨으니 확인 부탁드립니다.", "ko-KR"}}},
        {{"en-US", "ja-JP"}, {{"長い文章を読むときは、Facebookに読み上げてもらうと目が疲れません。", "ja-JP"}}},
        {{"en-US", "zh-CN"}, {{"明天的会议上我们会讨论Wi-Fi。", "zh-CN"}}},
        {{"en-US", "ko-KR", "zh-CN"},
         {{"Meeting notes: ", "en-US"}, {"회의록을 작성했습니다. ", "ko-KR"}, {"会议记录已经完成了。", "zh-CN"}}},
        {{"en-US", "es-ES"}, {{"The library opens at nine in the morning every day.", "en-US"}}},
        {{"es-ES", "en-US"}, {{"La biblioteca abre a las nueve de la mañana todos los días.", "es-ES"}}},
    };
    for (const Case& c : cases) {
        QString text;
        // The input is built from the expected pieces themselves, so the text and the expected
        // ranges cannot drift apart when a case is edited.
        for (auto [piece, code] : c.runs) text += QString::fromUtf8(piece);
        const auto got = route(text, c.declared);
        EXPECT_EQ(got, expected(c.runs)) << describe(got, text).toStdString();
    }
}

TEST(LanguageRouter, TextWithoutLettersGoesToTheNeutralOrFirstLanguage) {
    const QString text = QString::fromUtf8("42 — 3.14 (99%)");
    const int n = static_cast<int>(text.size());
    EXPECT_EQ(route(text, {"en-US", "ko-KR"}), (std::vector<LanguageRun>{{{0, n}, "en-US"}}));
    // A neutral language, when given, wins over the first declared one.
    EXPECT_EQ(route(text, {"en-US", "ko-KR"}, QString("ko-KR")), (std::vector<LanguageRun>{{{0, n}, "ko-KR"}}));
    // No text, or no declared language, gives no runs at all, not one run without a code.
    EXPECT_TRUE(route("", {"en-US"}).empty());
    EXPECT_TRUE(route("Hello", {}).empty());
}

TEST(LanguageRouter, ScriptsWeightsAndReading) {
    using LanguageRouter::CharScript;
    EXPECT_EQ(LanguageRouter::scripts("en-US"), std::set<CharScript>{CharScript::latin});
    EXPECT_EQ(LanguageRouter::scripts("es-ES"), std::set<CharScript>{CharScript::latin});
    EXPECT_EQ(LanguageRouter::scripts("ko-KR"), std::set<CharScript>{CharScript::hangul});
    // Japanese shares Han with Chinese, so Han characters alone do not tell the two apart; kana
    // does.
    EXPECT_EQ(LanguageRouter::scripts("ja-JP"), (std::set<CharScript>{CharScript::kana, CharScript::han}));
    EXPECT_EQ(LanguageRouter::scripts("zh-CN"), std::set<CharScript>{CharScript::han});
    EXPECT_EQ(LanguageRouter::scripts("zh-Hant-TW"), std::set<CharScript>{CharScript::han});
    EXPECT_EQ(LanguageRouter::scripts("ru-RU"), std::set<CharScript>{CharScript::cyrillic});
    EXPECT_EQ(LanguageRouter::scripts("hi-IN"), std::set<CharScript>{CharScript::devanagari});
    EXPECT_EQ(LanguageRouter::scripts("th-TH"), std::set<CharScript>{CharScript::thai});

    EXPECT_EQ(LanguageRouter::charScript(0x3001), CharScript::neutral);  // ideographic comma
    // This code point lies above 0xFFFF and takes two QString units, so the function has to be
    // given whole code points, not single units.
    EXPECT_EQ(LanguageRouter::charScript(0x20000), CharScript::han);
    EXPECT_EQ(LanguageRouter::charScript(0x1F44D), CharScript::neutral);
    // Han weighs 2.5 a character, Latin letters and the space 1 each: 2 × 2.5 + 3 = 8.
    EXPECT_DOUBLE_EQ(LanguageRouter::weightedLength(QString::fromUtf8("東京 ab")), 8.0);
    // An emoji with a skin tone is one character of weight 1.
    EXPECT_DOUBLE_EQ(LanguageRouter::weightedLength(QString::fromUtf8("👍🏽")), 1.0);

    EXPECT_FALSE(LanguageRouter::canRead(std::nullopt, "abc"));
    // Reading is one-sided: a Korean voice can take Latin text, but an English one cannot take
    // Hangul. The fold cases further down show the same rule.
    EXPECT_TRUE(LanguageRouter::canRead(QString("ko-KR"), "abc def"));
    EXPECT_FALSE(LanguageRouter::canRead(QString("en-US"), QString::fromUtf8("임대료")));
    EXPECT_FALSE(LanguageRouter::hasLetters(QString::fromUtf8("42 — (99%)")));
    // One letter among digits is enough.
    EXPECT_TRUE(LanguageRouter::hasLetters(QString::fromUtf8("42개")));

    // Capitalised words make a name, and a hyphen does not spoil it; lower-case words do not, nor
    // does text without letters.
    EXPECT_TRUE(LanguageRouter::isName("Visual Studio Code"));
    EXPECT_TRUE(LanguageRouter::isName("Wi-Fi"));
    EXPECT_FALSE(LanguageRouter::isName("machine learning"));
    EXPECT_FALSE(LanguageRouter::isName(" . "));
    // A quote or bracket counts as a break even with a space or full stop after it; a plain word
    // with a full stop does not.
    EXPECT_TRUE(LanguageRouter::endsAtBreak(QString::fromUtf8("She said \u201C ")));
    EXPECT_TRUE(LanguageRouter::endsAtBreak("(see this)."));
    EXPECT_FALSE(LanguageRouter::endsAtBreak("word. "));
    EXPECT_FALSE(LanguageRouter::endsAtBreak(""));
}

TEST(LanguageRouter, MainLanguageWeightsAndReadWeights) {
    const QString text = QString::fromUtf8("ab 가나");
    const std::vector<LanguageRun> runs{{{0, 3}, "en-US"}, {{3, 2}, "ko-KR"}};
    // Weight decides, not character count: "가나" is 2 × 2.5 = 5 against 3 for "ab ", though it is
    // the shorter run.
    EXPECT_EQ(LanguageRouter::mainLanguage(runs, text), QString("ko-KR"));
    // A tie goes to the code whose first run comes first.
    EXPECT_EQ(LanguageRouter::mainLanguage({{{0, 4}, "en-US"}, {{4, 7}, "es-ES"}}, "abcdefghijk"), QString("es-ES"));
    // Here both weigh 5, so the earlier run wins; in the case before, 4 against 7, the heavier one
    // wins although it comes later.
    EXPECT_EQ(LanguageRouter::mainLanguage({{{0, 5}, "en-US"}, {{5, 5}, "es-ES"}}, "abcdefghij"), QString("en-US"));
    // Runs without a code cannot be the main language, so here there is none.
    EXPECT_FALSE(LanguageRouter::mainLanguage({{{0, 3}, std::nullopt}}, "abc"));

    const auto w = LanguageRouter::weights(runs, text);
    EXPECT_DOUBLE_EQ(w.at("en-US"), 3.0);
    EXPECT_DOUBLE_EQ(w.at("ko-KR"), 5.0);

    // Links are blanked out before weighing; letterless texts are skipped.
    const auto total = LanguageRouter::readWeights(
        {QString::fromUtf8("안녕 https://example.com/a/long/path mail@example.org"), "1234", "Hi"},
        prefs({"en-US", "ko-KR"}));
    // Exactly the two letters of "Hi". Link text counted as English would raise this, and so would
    // "1234", which routing gives to the first language.
    EXPECT_DOUBLE_EQ(total.at("en-US"), 2.0);
    // "안녕" alone weighs 5, and the spaces left around the blanked links add a little. The upper
    // bound of 10 fails if the links themselves are weighed as Korean.
    EXPECT_GT(total.at("ko-KR"), 5.0);
    EXPECT_LT(total.at("ko-KR"), 10.0);
}

TEST(LanguageRouter, OneVoiceAndFold) {
    // Stands in for asking whether a voice can say a foreign piece; it looks at the code alone, so
    // the outcome does not depend on real voices.
    const auto acceptJapanese = [](const QString&, const QString& code, const QString&) { return code == "ja-JP"; };
    const auto acceptNothing = [](const QString&, const QString&, const QString&) { return false; };
    const QStringList enJa{"en-US", "ja-JP"};
    struct Case {
        QString text;
        std::optional<QString> readAs;
        bool accept;
        size_t runsAfter;
    };
    // The first two rows differ only in the callback's answer: accepted, the two restaurant and
    // place words join the English around them; refused, all five runs stay. A quoted word and a
    // whole Japanese phrase keep their own run even when the callback would accept. The last row
    // asks for Korean, which no run has, and still ends as one run.
    const Case cases[] = {
        {QString::fromUtf8("I had ramen at 一蘭 in 渋谷 yesterday."), std::nullopt, true, 1},
        {QString::fromUtf8("I had ramen at 一蘭 in 渋谷 yesterday."), std::nullopt, false, 5},
        {QString::fromUtf8("She wrote \"渋谷\" on the card."), std::nullopt, true, 3},
        {QString::fromUtf8("The sign said 東京都へようこそ and I could not read it."), std::nullopt, true, 3},
        {QString::fromUtf8("I had ramen at 一蘭 in 渋谷 yesterday."), QString("ko-KR"), true, 1},
    };
    for (const Case& c : cases) {
        const auto routed = route(c.text, enJa);
        const auto one = LanguageRouter::oneVoice(routed, c.text, c.readAs,
                                                  c.accept ? LanguageRouter::CanSay(acceptJapanese) : acceptNothing);
        EXPECT_EQ(one.size(), c.runsAfter) << describe(routed, c.text).toStdString() << " → "
                                           << describe(one, c.text).toStdString();
        // A single run must span the whole text, which shows that the neighbours were joined and
        // not dropped.
        if (c.runsAfter == 1) {
            EXPECT_EQ(one.front().range.length, c.text.size());
        }
    }
    // The title of the Japanese sentence is routed English, weighing 20, and
    // goes to Japanese because it is a name.
    const QString title = QString::fromUtf8("Mozilla Thunderbird Betaでメールを毎日読んでいます。");
    const auto routed = route(title, enJa);
    ASSERT_EQ(routed.size(), 2u);
    // The first run is "Mozilla Thunderbird ", 7 + 1 + 11 + 1 = 20. "Beta" is attached to the kana
    // after it and so already belongs to the Japanese run.
    EXPECT_DOUBLE_EQ(LanguageRouter::weightedLength(title.left(routed[0].range.length)), 20.0);
    const auto anyone = [](const QString&, const QString&, const QString&) { return true; };
    // The 24 characters of the title and the 14 after it make one run of 38.
    EXPECT_EQ(LanguageRouter::oneVoice(routed, title, std::nullopt, anyone), (std::vector<LanguageRun>{{{0, 38}, "ja-JP"}}));

    // Read as: a code some run has becomes the main language.
    const QString mixed = QString::fromUtf8("어제 MacBook Pro 업데이트했어요.");
    const auto mixedRuns = route(mixed, {"en-US", "ko-KR"});
    ASSERT_EQ(mixedRuns.size(), 3u);
    // English is asked for and the callback accepts everything, so the Korean runs on both sides
    // join the English one.
    EXPECT_EQ(LanguageRouter::oneVoice(mixedRuns, mixed, QString("en-US"), anyone).size(), 1u);
    EXPECT_EQ(LanguageRouter::oneVoice(mixedRuns, mixed, QString("en-US"), anyone).front().code, QString("en-US"));

    // Fold: Latin text goes to any language; Hangul stays Korean under English.
    auto codes = [](const std::vector<LanguageRun>& runs) {
        QStringList out;
        for (const auto& r : runs) out << r.code.value_or("-");
        return out;
    };
    EXPECT_EQ(codes(LanguageRouter::fold(mixedRuns, "en-US", mixed)), (QStringList{"ko-KR", "en-US", "ko-KR"}));
    // One code, not three: neighbours that end up with the same code are merged, not just
    // relabelled.
    EXPECT_EQ(codes(LanguageRouter::fold(mixedRuns, "ko-KR", mixed)), QStringList{"ko-KR"});
    const QString greeting = QString::fromUtf8("She said Привет to us.");
    // Neither declared language reads Cyrillic, so "Привет" has no code and folding leaves it so.
    // It also keeps the two Korean runs around it from merging.
    EXPECT_EQ(codes(LanguageRouter::fold(route(greeting, {"en-US", "ko-KR"}), "ko-KR", greeting)),
              (QStringList{"ko-KR", "-", "ko-KR"}));
    // A single run or no runs pass through unchanged.
    const std::vector<LanguageRun> single{{{0, 5}, "en-US"}};
    EXPECT_EQ(LanguageRouter::oneVoice(single, "Hello", std::nullopt, anyone), single);
    // Folding still changes a single run's code, since Korean can read "Hello"; only its range
    // stays the same.
    EXPECT_EQ(LanguageRouter::fold(single, "ko-KR", "Hello"), (std::vector<LanguageRun>{{{0, 5}, "ko-KR"}}));
    EXPECT_TRUE(LanguageRouter::fold({}, "ko-KR", "").empty());
}
