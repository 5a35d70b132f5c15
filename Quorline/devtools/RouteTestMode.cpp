// --route-test: the fixed cases that say how mixed-language text is cut into
// language runs and which voice reads each run. A failing case is a fault of
// the router or of the reader's planning, mended there, never here.
#include <QSet>

#include "devtools/ModeOutput.h"
#include "reading/VoicePlanning.h"
#include "selfcheck/Describe.h"
#include "shell/app/DevModes.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/LanguageRouter.h"

namespace {

// Both totals are kept by hand and only printed: failures are counted separately as the cases run.
// The 19 are 14 planning cases, one read-as case and 4 held-voice cases, so adding or removing a
// case means changing the number here as well.
constexpr int kTotalCases = 36;  // 17 routing cases and the 19 one-voice cases
constexpr int kOneVoiceCases = 19;

// Turns the UTF-8 literals of the tables into QString, so that expected text and found text are
// compared in the same form.
QString u(const char* text) { return QString::fromUtf8(text); }

// One expected or found run: its text, its code ("—" for none) and the
// romanisation hint of a planned run.
struct Piece {
    QString text;
    QString code;
    std::optional<QString> hint;
    // Compares text, code and hint. Two lists of pieces are therefore equal only with the same
    // number of runs, in the same order, cut at the same places, spaces included.
    bool operator==(const Piece&) const = default;
};

// Location and length count UTF-16 units of the full text, so a range must be used with the very
// string that was routed.
QString textOf(const QString& text, const TextRange& r) { return text.mid(r.location, r.length); }

Piece piece(const QString& text, const LanguageRun& run, std::optional<QString> hint = std::nullopt) {
    return {textOf(text, run.range), run.code.value_or(u("—")), std::move(hint)};
}

// Prints the case's verdict; a failure shows the expected and the found runs.
bool report(const QString& name, const std::vector<Piece>& expected, const std::vector<Piece>& got) {
    // The lists are compared whole, so one misplaced space fails the case. Both are then printed
    // in full, with the text in quotes to make such a space visible.
    if (expected == got) {
        ModeOutput::line("  ok   " + name);
        return true;
    }
    ModeOutput::line("  FAIL " + name);
    const auto show = [](const char* head, const Piece& p) {
        const QString hint = p.hint ? " romanise " + *p.hint : QString();
        ModeOutput::line(QString::fromLatin1(head) + "[" + p.code + hint + "] " + Describe::quoted(p.text));
    };
    for (const Piece& p : expected) show("       expected ", p);
    for (const Piece& p : got) show("       got      ", p);
    return false;
}

// These cases check how text is cut and which code each run gets, so every code carries the same
// dummy voice "x".
std::vector<LanguagePref> declaredCodes(const QStringList& codes) {
    std::vector<LanguagePref> out;
    for (const QString& c : codes) out.push_back({c, Provider::kokoro, u("x")});
    return out;
}

// Holds no text of its own: the input is the expected runs joined end to end. Each run must
// therefore carry its own spaces and punctuation, because whatever is missing from the runs is
// missing from the input too.
struct RouteCase {
    const char* name;
    QStringList declared;
    std::vector<std::pair<const char*, const char*>> expect;  // run text, code ("" for none)
};

// A space between two languages belongs to the run before it. In the second case "Rent is due, "
// is 13 units long, so the router has to return a first run at 0 with length 13 and start the
// Korean one at 13. An empty code expects a run that no declared language can read.
const std::vector<RouteCase>& routeCases() {
    // Copied into the static table on the first call; later calls build these two lists again and
    // leave the table as it was.
    const QStringList en{"en-US"}, enKo{"en-US", "ko-KR"};
    static const std::vector<RouteCase> cases = {
        {"English only", en, {{"Rent is due on Friday.", "en-US"}}},
        {"the reported bug — English then Korean",
         enKo,
         {{"Rent is due, ", "en-US"}, {"임대료는 금요일까지 내야 합니다.", "ko-KR"}}},
        {"Korean then English",
         enKo,
         {{"임대료는 금요일까지 내야 합니다. ", "ko-KR"}, {"Rent is due Friday.", "en-US"}}},
        {"Korean only", enKo, {{"임대료는 금요일까지 내야 합니다.", "ko-KR"}}},
        {"one Korean word inside English is still read in Korean",
         enKo,
         {{"The Korean word for rent is ", "en-US"}, {"임대료 ", "ko-KR"}, {"and I keep forgetting it.", "en-US"}}},
        {"Korean names inside English",
         enKo,
         {{"I'm meeting ", "en-US"},
          {"도하람 ", "ko-KR"},
          {"at ", "en-US"},
          {"강남역 ", "ko-KR"},
          {"exit 11 around seven.", "en-US"}}},
        {"a short Korean opener is not pulled into English",
         enKo,
         {{"어제 ", "ko-KR"},
          {"MacBook Pro ", "en-US"},
          {"업데이트하고 나서 Chrome이랑 Notion이 계속 튕겨요.", "ko-KR"}}},
        {"Korean undeclared — never read in an English voice",
         en,
         {{"Rent is due, ", "en-US"}, {"임대료는 금요일까지 내야 합니다.", ""}}},
        {"digits and punctuation only", en, {{"42 — 3.14 (99%)", "en-US"}}},
        {"numbers stay with the language around them",
         enKo,
         {{"You owe 1,200 dollars by ", "en-US"}, {"금요일 오후 5시까지 입니다.", "ko-KR"}}},
        {"Japanese and Chinese share Han — constrained recogniser decides",
         {"en-US", "ja-JP"},
         {{"The sign said ", "en-US"}, {"東京都へようこそ ", "ja-JP"}, {"and I could not read it.", "en-US"}}},
        {"Korean quoted inside English — particles and quotes",
         enKo,
         {{"Superwhisper turned \"", "en-US"},
          {"GitHub에 PR 올려놨어\" ", "ko-KR"},
          {"into \"", "en-US"},
          {"깃펍 펄 올렸어\".", "ko-KR"}}},
        {"English nouns inside a Korean sentence stay Korean", enKo, {{"GitHub에 PR 올려놨어", "ko-KR"}}},
        {"a brand name inside Japanese stays Japanese",
         {"en-US", "ja-JP"},
         {{"長い文章を読むときは、Facebookに読み上げてもらうと目が疲れません。", "ja-JP"}}},
        {"a brand name inside Chinese stays Chinese", {"en-US", "zh-CN"}, {{"明天的会议上我们会讨论Wi-Fi。", "zh-CN"}}},
        {"Korean sentence opening on an English word", enKo, {{"PR 올려놨으니 확인 부탁드립니다.", "ko-KR"}}},
        {"three scripts, all declared",
         {"en-US", "ko-KR", "zh-CN"},
         {{"Meeting notes: ", "en-US"}, {"회의록을 작성했습니다. ", "ko-KR"}, {"会议记录已经完成了。", "zh-CN"}}},
    };
    return cases;
}

// The voices of the planning and held-voice cases.
LanguagePref voiceOf(const QString& code) {
    // Korean is the one Supertonic voice here; the other five are Kokoro voices. Since at() throws
    // for a code that is not listed, a new language in a case needs its voice added here first.
    static const std::map<QString, LanguagePref> voices = {
        {"en-US", {"en-US", Provider::kokoro, "af_heart"}},   {"ja-JP", {"ja-JP", Provider::kokoro, "jf_alpha"}},
        {"zh-CN", {"zh-CN", Provider::kokoro, "zf_xiaobei"}}, {"es-ES", {"es-ES", Provider::kokoro, "ef_dora"}},
        {"fr-FR", {"fr-FR", Provider::kokoro, "ff_siwis"}},   {"ko-KR", {"ko-KR", Provider::supertonic, "st_ko_F3"}},
    };
    return voices.at(code);
}

// Keeps the order of the codes, so the first language of a case is also the first one the router
// and the planner are given.
std::vector<LanguagePref> voices(const QStringList& codes) {
    std::vector<LanguagePref> out;
    for (const QString& c : codes) out.push_back(voiceOf(c));
    return out;
}

// Unlike a routing case this one carries its text separately, since the planner may join runs that
// the router cut apart. The expected runs should still add up to the whole text.
struct PlanCase {
    const char* name;
    QStringList languages;
    bool romanizes;  // else the engine romanises nothing
    const char* text;
    // run text, code, romanisation hint ("" for none)
    std::vector<std::tuple<const char*, const char*, const char*>> expect;
};

// The first two cases use the same sentence and differ only in `romanizes`: with it the planner
// returns one English run with the hint "ja", without it five runs that switch voice at each name.
// The last case shows the limit of one hint per sentence, where 渋谷 joins the English run as "ja"
// and 北京. stays a Chinese run of its own.
const std::vector<PlanCase>& planCases() {
    const QStringList enJa{"en-US", "ja-JP"}, enZh{"en-US", "zh-CN"};
    static const std::vector<PlanCase> cases = {
        {"en+ja: Japanese names inside English are read by the English voice",
         enJa,
         true,
         "I had ramen at 一蘭 in 渋谷 yesterday.",
         {{"I had ramen at 一蘭 in 渋谷 yesterday.", "en-US", "ja"}}},
        {"en+ja: an engine that cannot romanise keeps switching, as before",
         enJa,
         false,
         "I had ramen at 一蘭 in 渋谷 yesterday.",
         {{"I had ramen at ", "en-US", ""},
          {"一蘭 ", "ja-JP", ""},
          {"in ", "en-US", ""},
          {"渋谷 ", "ja-JP", ""},
          {"yesterday.", "en-US", ""}}},
        {"en+ja: a Japanese clause keeps its own voice",
         enJa,
         true,
         "The sign said 東京都へようこそ and I could not read it.",
         {{"The sign said ", "en-US", ""},
          {"東京都へようこそ ", "ja-JP", ""},
          {"and I could not read it.", "en-US", ""}}},
        {"en+ja: a quotation keeps its own voice",
         enJa,
         true,
         "She wrote \"渋谷\" on the card.",
         {{"She wrote \"", "en-US", ""}, {"渋谷\" ", "ja-JP", ""}, {"on the card.", "en-US", ""}}},
        {"en+ja: an English term inside Japanese is read by the Japanese voice",
         enJa,
         true,
         "今日はVisual Studio Codeを使って説明します。",
         {{"今日はVisual Studio Codeを使って説明します。", "ja-JP", ""}}},
        {"short Japanese with a long English name is Japanese (weighted, not raw)",
         enJa,
         true,
         "Rosamund Blackthorn Seagullという本を読みました。",
         {{"Rosamund Blackthorn Seagullという本を読みました。", "ja-JP", ""}}},
        {"en+zh: Chinese names inside English are read by the English voice",
         enZh,
         true,
         "We met the team from 微信 in 深圳 last week.",
         {{"We met the team from 微信 in 深圳 last week.", "en-US", "zh"}}},
        {"en+zh: an English term inside Chinese is read by the Chinese voice",
         enZh,
         true,
         "明天的会议上我们会讨论machine learning的进展。",
         {{"明天的会议上我们会讨论machine learning的进展。", "zh-CN", ""}}},
        {"en+es: Spanish words inside English stay in one voice",
         {"en-US", "es-ES"},
         true,
         "I told her que no pasa nada, and we moved on.",
         {{"I told her que no pasa nada, and we moved on.", "en-US", ""}}},
        {"en+fr: French words inside English stay in one voice",
         {"en-US", "fr-FR"},
         true,
         "We had a déjà vu moment at the café on Friday.",
         {{"We had a déjà vu moment at the café on Friday.", "en-US", ""}}},
        {"es+ja: a Japanese name inside Spanish is read by the Spanish voice",
         {"es-ES", "ja-JP"},
         true,
         "Ayer comimos ramen en 渋谷 con unos amigos.",
         {{"Ayer comimos ramen en 渋谷 con unos amigos.", "es-ES", "ja"}}},
        {"ja+zh: a Chinese sentence stays Chinese",
         {"ja-JP", "zh-CN"},
         true,
         "我昨天在东京吃了拉面。",
         {{"我昨天在东京吃了拉面。", "zh-CN", ""}}},
        {"ja+zh: Chinese quoted inside Japanese stays Japanese",
         {"ja-JP", "zh-CN"},
         true,
         "中国語では「你好」と言います。",
         {{"中国語では「你好」と言います。", "ja-JP", ""}}},
        {"en+ja+zh: one romanised language per sentence; the other switches",
         {"en-US", "ja-JP", "zh-CN"},
         true,
         "From 渋谷 we flew to 北京.",
         {{"From 渋谷 we flew to ", "en-US", "ja"}, {"北京.", "zh-CN", ""}}},
    };
    return cases;
}

// Bare language codes, not the regional ones the voices use: "ja", not "ja-JP". The hints expected
// in the planning cases are written in the same short form.
const QSet<QString>& romanizableSet() {
    static const QSet<QString> set{"ja", "zh"};
    return set;
}

// Brings the planner's runs into the form report() compares, with the romanisation hint carried
// along.
std::vector<Piece> planned(const std::vector<VoicePlanning::PlannedRun>& runs, const QString& text) {
    std::vector<Piece> out;
    for (const auto& p : runs) out.push_back(piece(text, p.run, p.romanize));
    return out;
}

// Takes each text through both stages, first the router's cut and then the planner's joining, so a
// failure here can come from either. If the routing cases pass, the planner is the likelier place
// to look.
int planningCases() {
    int failures = 0;
    for (const PlanCase& c : planCases()) {
        const QString text = u(c.text);
        const std::vector<LanguagePref> languages = voices(c.languages);
        const auto runs = LanguageRouter::route(text, languages, std::nullopt);
        // An empty set stands for an engine that romanises nothing. The last argument, the
        // language to read as, is left open here; readAsCase is the one that sets it.
        const auto plan =
            VoicePlanning::plan(runs, text, languages, c.romanizes ? romanizableSet() : QSet<QString>(), std::nullopt);
        // An empty hint becomes nullopt so that it equals a planned run without one. The code is
        // taken as written: unlike in the routing cases, "" is not turned into the dash, so each
        // run expected here needs a real code.
        std::vector<Piece> expected;
        for (const auto& [run, code, hint] : c.expect)
            expected.push_back({u(run), u(code), *hint ? std::optional<QString>(u(hint)) : std::nullopt});
        if (!report(u(c.name), expected, planned(plan, text))) ++failures;
    }
    return failures;
}

// One line of (text, code) pairs for a failing read-as case, which has no expected list to set
// them against.
QString pairs(const std::vector<VoicePlanning::PlannedRun>& runs, const QString& text) {
    QStringList out;
    for (const auto& p : runs)
        out << "(" + Describe::quoted(textOf(text, p.run.range)) + ", " +
                   Describe::quoted(p.run.code.value_or(u("—"))) + ")";
    return Describe::list(out);
}

// Plans the same routed runs twice, changing only the language to read as. The sentence has 25
// Latin letters against 10 Japanese ones, yet without a choice it must come out as one Japanese
// run; with English chosen, the name must split off.
int readAsCase() {
    const QString name = u("read as English: the English name stays in the English voice");
    const QString text = u("Rosamund Blackthorn Seagullという本を読みました。");
    const std::vector<LanguagePref> languages = voices({"en-US", "ja-JP"});
    const auto runs = LanguageRouter::route(text, languages, std::nullopt);
    const auto without = VoicePlanning::plan(runs, text, languages, romanizableSet(), std::nullopt);
    const auto with = VoicePlanning::plan(runs, text, languages, romanizableSet(), u("en-US"));
    // The size is tested first, so that the element is read only when it exists; `with` below is
    // guarded in the same way.
    const bool onlyJapanese = without.size() == 1 && without[0].run.code == u("ja-JP");
    const bool nameInEnglish =
        !with.empty() && with[0].run.code == u("en-US") && textOf(text, with[0].run.range).startsWith(u("Rosamund"));
    // Looks for the Japanese part in any run and by a fragment only. Where exactly という falls is
    // left open, so the case does not pin down the cut between the two voices.
    const bool restInJapanese = std::any_of(with.begin(), with.end(), [&](const VoicePlanning::PlannedRun& p) {
        return p.run.code == u("ja-JP") && textOf(text, p.run.range).contains(u("本を読みました"));
    });
    if (onlyJapanese && nameInEnglish && restInJapanese) {
        ModeOutput::line("  ok   " + name);
        return 0;
    }
    ModeOutput::line("  FAIL " + name);
    ModeOutput::line("       without: " + pairs(without, text));
    ModeOutput::line("       with:    " + pairs(with, text));
    return 1;
}

int heldVoiceCases() {
    // `expect` is the id of the voice that should read the sentence, not a list of runs: one held
    // voice takes the sentence whole.
    struct HeldCase {
        const char* name;
        QStringList languages;
        const char* text;
        const char* expect;
    };
    const HeldCase cases[] = {
        {"ko+en: a mixed sentence is read whole in the Korean style",
         {"en-US", "ko-KR"},
         "Rent is due, 임대료는 금요일까지 내야 합니다.",
         "st_ko_F3"},
        {"ko+en: an English name inside Korean stays Korean",
         {"en-US", "ko-KR"},
         "어제 MacBook Pro 업데이트하고 나서 Chrome이 계속 튕겨요.",
         "st_ko_F3"},
        {"ko+en: an English sentence in a held read is the same speaker in English",
         {"en-US", "ko-KR"},
         "The meeting moved to Friday.",
         "st_en_F3"},
        {"held: short Japanese with a long English name takes the Japanese style",
         {"en-US", "ja-JP", "ko-KR"},
         "Rosamund Blackthorn Seagullという本を読みました。",
         "st_ja_F3"},
    };
    // The cases assume an engine whose Supertonic voices speak these four
    // languages; the set the last discovery noted is put back afterwards.
    const QSet<QString> saved = ProviderRegistry::supertonicLanguages();
    // Replaces a set the whole program shares, so nothing between here and the restoring call may
    // return early.
    ProviderRegistry::noteSupertonicLanguages({"en", "ko", "ja", "de"});
    int failures = 0;
    for (const HeldCase& c : cases) {
        const QString text = u(c.text);
        // Routing uses the case's own languages, while the voice being held is the Korean one in
        // all four cases. That is why the English sentence expects "st_en_F3": the language part
        // of the id changes and the speaker part F3 stays.
        const auto runs = LanguageRouter::route(text, voices(c.languages), std::nullopt);
        const auto got = VoicePlanning::heldVoice(voiceOf("ko-KR"), text, runs, false);
        // The planner may return no voice at all. That counts as a failure and is printed as
        // "nil".
        if (got && got->voice == u(c.expect)) {
            ModeOutput::line("  ok   " + u(c.name));
            continue;
        }
        ++failures;
        ModeOutput::line("  FAIL " + u(c.name));
        ModeOutput::line("       expected " + u(c.expect));
        ModeOutput::line("       got      " + (got ? got->voice : u("nil")));
    }
    // The loop moves on after a failing case and does not return, so the saved languages are put
    // back after failures as well.
    ProviderRegistry::noteSupertonicLanguages(saved);
    return failures;
}

// The planner's and the held voice's cases: (cases, failures).
std::pair<int, int> runOneVoiceCases() {
    // Each of the three returns its number of failures, not of cases, so they can simply be added.
    const int failures = planningCases() + readAsCase() + heldVoiceCases();
    return {kOneVoiceCases, failures};
}

// Returns the number of failed cases over both groups and prints the closing line. The routing
// cases come first because the planner works on the router's output: a wrong cut there can also
// show up as a failure further down.
int runRouteTest() {
    int failures = 0;
    for (const RouteCase& c : routeCases()) {
        QString text;
        std::vector<Piece> expected;
        for (const auto& [run, code] : c.expect) {
            // Rebuilds the input from its expected runs, so the text and the expectation cannot
            // drift apart.
            text += u(run);
            // An empty code in the table is written as the dash that piece() gives a run without a
            // code; otherwise the two would not compare equal.
            expected.push_back({u(run), *code ? u(code) : u("—"), std::nullopt});
        }
        std::vector<Piece> got;
        for (const LanguageRun& run : LanguageRouter::route(text, declaredCodes(c.declared), std::nullopt))
            got.push_back(piece(text, run));
        if (!report(u(c.name), expected, got)) ++failures;
    }
    failures += runOneVoiceCases().second;
    ModeOutput::line(QString());
    // Two failures print as "2 of 36 cases FAILED". The total is the constant and not a count, so
    // it is right only while it matches the tables.
    ModeOutput::line(failures ? QString::number(failures) + " of " + QString::number(kTotalCases) + " cases FAILED"
                              : QString::number(kTotalCases) + " cases pass");
    return failures;
}

}  // namespace

// The count is folded to 0 or 1, since an exit status is no place for a number of failures: on
// many systems only its low eight bits reach the caller.
QL_DEV_MODE(routeTest, "--route-test") { return runRouteTest() ? 1 : 0; }
