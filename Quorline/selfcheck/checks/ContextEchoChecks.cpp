// The second half of the context-prompting checks: the echo test, the echo
// guard and what it must leave alone, sounds-like across scripts, the script
// guard, word changes, and the report over log entries.
#include <QDateTime>

#include "dictation/ContextLog.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/ContextCheckFixtures.h"

using namespace ContextPrompt;

namespace {

void echoes() {
    using UnitTests::check;
    const QString& note = ContextFixtures::koreanNote;
    check("context echo: a silent take", isEcho(QStringLiteral("아리마"), note, 0.8f));
    check("context echo: the take is the context's words", isEcho(QStringLiteral("아리마 온천 이틀."), note, 0.1f));
    // The note has "One day in Kobe," with capitals and a comma, so this match needs both to be
    // ignored.
    check("context echo: case and punctuation do not hide it",
          isEcho(QStringLiteral("one day in kobe"), ContextFixtures::englishNote, 0.1f));
    check("context echo: a real take is not", !isEcho(QStringLiteral("아리마 료칸 리스트 보내 줘"), note, 0.1f));
    // "네." stands in the context as well, so being contained in it is not enough: a take this
    // short must pass as speech, or plain answers would be lost.
    check("context echo: a short answer is not (네)",
          !isEcho(QStringLiteral("네."), QStringLiteral("네, 좋아요"), 0.1f));
}

// One row of the guard table: before is the take as heard without the context, after the take with
// it, and note the context itself. The pointers refer to UTF-8 literals, which live as long as the
// program.
struct GuardCase {
    const char* name;
    const char* before;
    const char* after;
    const char* note;
};

// The rows are of two sorts: changes that drag in words of the note and must be caught, and
// corrections that lean on the note's spelling and must be kept. With the note "Trip notes:
// Lisbon, Porto, Sintra.", "Trip notes" for "We drive to Cintra" is caught, while "Sintra" for
// "Cintra" is kept.
void echoGuard() {
    const GuardCase cases[] = {
        {"context echo guard: the note's opening for a city", "잘추부르크에서 알슈타트까지 버스로 두 시간 걸려요.",
         "오스트리아 루트에서 할슈타트까지 버스로 두 시간 걸려요.", "오스트리아 루트: 빈, 잘츠부르크, 할슈타트."},
        {"context echo guard: the note's heading for a term",
         "Kubernetes 파드가 계속 재시작돼서 알루미늄 차트를 다시 봐야겠어요.",
         "장애 메모의 스파트가 계속 재시작돼서 헬름 차트를 다시 봐야겠어요.",
         "장애 메모: 쿠버네티스 클러스터 점검, 헬름 릴리스 롤백 검토."},
        {"context echo guard: the note's first word for a sound-alike name",
         "브리에랑 겐트는 브리셀에서 기차로 금방이에요.", "벨기에랑 겐트는 브뤼셀에서 기차로 금방이에요.",
         "벨기에 3일: 브뤼셀 숙소, 브뤼헤와 겐트 당일치기."},
        {"context echo guard: a whole sentence for the note's heading", "시앙마이에서 파이까지 미니밴으로 3시간이래.",
         "태국 북부의 시각 세계였습니다.", "태국 북부: 치앙마이 4박, 빠이 2박."},
        {"context echo guard: words of the note added where nothing was said", "문서 옮겨 주세요.",
         "회의 메모 문서 옮겨 주세요.", "회의 메모: 슬랙 채널 정리, 노션 문서 이관."},
        {"context echo guard: in English too", "We drive to Cintra on Monday.", "Trip notes on Monday.",
         "Trip notes: Lisbon, Porto, Sintra."},
        {"context echo guard keeps: a place name respelled", "바콘에서 코라열까지 등산열차 타고 갈 거예요.",
         "하코네에서 고라역까지 등산열차 타고 갈 거예요.", "주말 일정: 하코네 1박, 고라역 근처 숙소 예약함."},
        {"context echo guard keeps: one syllable", "브리헤랑 겐트는 브리셀에서 기차로 금방이에요.",
         "브뤼헤랑 겐트는 브뤼셀에서 기차로 금방이에요.", "벨기에 3일: 브뤼셀 숙소, 브뤼헤와 겐트 당일치기."},
        {"context echo guard keeps: a name into the note's script", "Ilsa Varnow 씨한테 계약서 초안 보내주세요.",
         "일사 바르노 씨한테 계약서 초안 보내주세요.", "참석자: 일사 바르노 (리스본 오피스), 도하람."},
        {"context echo guard keeps: a term into the note's script",
         "Kubernetes Pod가 계속 재시작해서 헬름 차트를 다시 봐야겠어요.",
         "쿠버네티스 파드가 계속 재시작해서 헬름 차트를 다시 봐야겠어요.",
         "장애 메모: 쿠버네티스 클러스터 점검, 헬름 릴리스 롤백 검토."},
        {"context echo guard keeps: joined as the note writes it", "Shira Kawa Go는 버스로 가야 해서",
         "시라카와고는 버스로 가야해서", "다카야마 2박. 시라카와고 버스 시간표 확인하기."},
        {"context echo guard keeps: the note's first word, already said", "벨기에 가면 브리셀부터.",
         "벨기에 가면 브뤼셀부터.", "벨기에 3일: 브뤼셀 숙소, 브뤼헤와 겐트 당일치기."},
        {"context echo guard keeps: ㅐ and ㅔ sound the same", "체널 정리해 주세요.", "채널 정리해 주세요.",
         "회의 메모: 새 채널 정리."},
        {"context echo guard keeps: in English too", "We drive to Cintra on Monday.", "We drive to Sintra on Monday.",
         "Trip notes: Lisbon, Porto, Sintra."},
        {"context echo guard keeps: nothing from the note", "버스로 두 시간 걸려요.", "버스로 2시간 걸려요.",
         "오스트리아 루트: 빈, 잘츠부르크, 할슈타트."},
    };
    for (const GuardCase& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString before = QString::fromUtf8(c.before), after = QString::fromUtf8(c.after);
        // changes() lists the differing words and echoedChanges() picks out those that echo the
        // note, so one hit makes the row echoed. An empty result means the guard lets the whole
        // take through.
        const bool echoed = !echoedChanges(changes(before, after), QString::fromUtf8(c.note)).empty();
        // The name decides the expected result. A new row that must be left alone has to begin
        // with exactly this prefix; worded otherwise, it would be expected to be caught.
        const bool wantEchoed = !name.startsWith(QLatin1String("context echo guard keeps:"));
        UnitTests::check(name, echoed == wantEchoed, [&] { return before + QStringLiteral(" \u2192 ") + after; });
    }
}

void soundsAndScripts() {
    using UnitTests::check;
    check("context sounds like: across scripts",
          soundsLike(QStringLiteral("Ilsa Varnow"), QStringLiteral("일사 바르노")) > 0.9);
    // "하코네에서" carries a particle the note lacks, so whole-word equality would miss it; the shared
    // run "하코네" is what counts.
    check("context may copy: shares a run with the note",
          mayCopy(QStringLiteral("하코네에서"), QStringLiteral("하코네 1박")) &&
              !mayCopy(QStringLiteral("감사합니다."), QStringLiteral("하코네 1박")));
    check("context script guard: Han in a Korean take", inForeignScript(QStringLiteral("例"), "ko"));
    check("context script guard: Hangul in an English take", inForeignScript(QStringLiteral("예스."), "en"));
    check("context script guard: English terms in a Korean take are fine",
          !inForeignScript(QStringLiteral("GitHub에 PR 올렸어요."), "ko"));
    check("context script guard: kana and Han in a Japanese take are fine",
          !inForeignScript(QStringLiteral("明日の会議は3時です。"), "ja"));
}

void wordChanges() {
    using UnitTests::check;
    check("context diff: one word",
          changes(QStringLiteral("아리마 온천 리스트"), QStringLiteral("아리마 료칸 리스트")) ==
              std::vector<Change>{{QStringLiteral("온천"), QStringLiteral("료칸")}});
    check("context diff: punctuation is not a change",
          changes(QStringLiteral("하코네, 오타루."), QStringLiteral("하코네 오타루")).empty());
    // "순대" and "순대," must compare equal here, otherwise the comma would add a second change. An
    // added word has an empty before.
    const auto added = changes(QStringLiteral("떡볶이랑 순대"), QStringLiteral("떡볶이랑 순대, 어묵"));
    check("context diff: a word added",
          added.size() == 1 && added[0].before.isEmpty() && added[0].after == QStringLiteral("어묵"));
    check("context diff: same text, nothing", changes("Yes.", "Yes.").empty());
    // There are no spaces to split on, so characters are compared: 温泉 and 旅館 differ in two
    // neighbouring characters, which must come out as one change.
    check("context diff: Japanese a character at a time",
          changes(QStringLiteral("有馬温泉"), QStringLiteral("有馬旅館")).size() == 1);
}

void reports() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Change onsen{QStringLiteral("온천"), QStringLiteral("료칸")};
    ContextLog::Entry e1 = ContextLog::entry(plan(ContextFixtures::c0(), "ko"), {onsen}, 0.4, now);
    e1.tokens = 12;
    // The English note against a Korean take gives the language-mismatch skip, so e2 counts as a
    // take but not as a used one.
    const ContextLog::Entry e2 = ContextLog::entry(
        plan(Capture{"a", ContextFixtures::englishNote, std::nullopt, 0}, "ko"), {}, std::nullopt, now);
    // This outcome starts as a used plan and is altered by hand, so the report can be checked
    // without running a decode. The undone change goes into reverted, not into the entry's list of
    // changes.
    Outcome guarded = plan(ContextFixtures::c0(), "ko");
    guarded.skip = Skip::echoGuard;
    guarded.reverted = {{QStringLiteral("브리에랑"), QStringLiteral("벨기에랑")}};
    guarded.guardSeconds = 0.3;
    const ContextLog::Entry e3 = ContextLog::entry(guarded, {}, std::nullopt, now);

    // e1 twice and e2 once make three takes, two of them used: 2 / 3 rounds to 67%. The one change
    // in e1 is counted twice, hence "2×".
    const QString totals = ContextLog::report({e1, e1, e2}, std::nullopt);
    UnitTests::check("context report: totals",
                     totals.contains("Takes: 3") && totals.contains("Used: 2 (67%)") &&
                         totals.contains("language mismatch: 1") && totals.contains(QStringLiteral("2×  온천 → 료칸")),
                     [&] { return totals; });
    // e1 brings one changed word and e3 one reverted word. "1 in all" shows that reverted words
    // stay out of the total of changed words.
    const QString echo = ContextLog::report({e1, e3}, std::nullopt);
    UnitTests::check("context report: echo guard takes counted apart",
                     echo.contains("echo-guard redecode: 1") &&
                         echo.contains(QStringLiteral("1×  브리에랑 → 벨기에랑")) &&
                         echo.contains(QStringLiteral("Words changed (without context → with it), 1 in all")) &&
                         echo.contains("Echo-guard decode before the paste: 1 takes"),
                     [&] { return echo; });
}

}  // namespace

namespace ContextFixtures {
void echoGuardAndReport() {
    echoes();
    echoGuard();
    soundsAndScripts();
    wordChanges();
    reports();
}
}  // namespace ContextFixtures
