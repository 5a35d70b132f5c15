// How a take's language is chosen from a detection pass, the last language
// and the declared languages; when a heard undeclared language may stand;
// when the whole take is detected again at release; when the switch watch
// overrules the pass.
#include "dictation/LanguageSettling.h"
#include "recognition/LanguageSwitch.h"
#include "selfcheck/UnitTests.h"

namespace {

using Guess = WhisperEngine::LanguageGuess;
using Reading = LanguageSwitch::Reading;
using S = LanguageSettling;

// p and share are separate measures: the reason texts below print p for an improbable language and
// share for an unsure one. declaredP is the weight of the declared languages together. Its default
// of 1 keeps a case away from the rule for declared languages that hold almost nothing, unless the
// case sets it.
Guess guess(const char* code, float p, float share, std::optional<QString> undeclared = std::nullopt,
            float declaredP = 1) {
    return Guess{QString::fromLatin1(code), p, share, std::move(undeclared), 0, declaredP};
}

// end is in seconds from the start of the take, unlike the audio lengths below, which are in
// samples.
Reading r(double end, const char* code, float share) { return Reading{end, QString::fromLatin1(code), share}; }

// Gives a filled optional, for the arguments and results where nullopt means that there is no
// language.
std::optional<QString> code(const char* c) { return QString::fromLatin1(c); }

}  // namespace

QL_CHECK_GROUP(languageChoice) {
    using LanguageSwitch::writtenIn;
    using UnitTests::check;

    // Rows are filled by position, so a change in the order of these fields must be made in each
    // row too.
    struct Choice {
        const char* name;
        std::optional<Guess> detection;
        // Audio behind the guess in samples, 16000 to the second; 0 in the rows without a guess.
        int heard;
        // Counts only while it is still declared: "ja" with en and ko declared gives way even to a
        // guess of share 0.59.
        std::optional<QString> sticky;
        // Order matters. With no guess and no usable last language the first entry wins, and an
        // empty list ends in "en".
        QStringList declared;
        const char* expected;
    };
    // How much share a guess needs to beat the last language depends on the audio behind it. At 1
    // s a share of 0.7 loses to "ko" and 0.95 wins; at 3.1 s (49600 samples) 0.72 is enough; at 4
    // s 0.59 is still too little. In the last row the undeclared "ko" leaves the result at "en",
    // the guess among the declared languages.
    const std::vector<Choice> choices = {
        {"a clear guess over a long take beats the last language",
         guess("ja", 0.67f, 0.72f),
         49600,
         code("ko"),
         {"en", "ko", "ja"},
         "ja"},
        {"a weak one-second guess defers to the last language",
         guess("en", 0.3f, 0.7f),
         16000,
         code("ko"),
         {"en", "ko"},
         "ko"},
        {"a guess under 0.6 defers to the last language",
         guess("en", 0.3f, 0.59f),
         64000,
         code("ko"),
         {"en", "ko"},
         "ko"},
        {"a confident guess wins at any length", guess("en", 0.9f, 0.95f), 16000, code("ko"), {"en", "ko"}, "en"},
        {"no guess and no history: the first declared language", std::nullopt, 0, std::nullopt, {"ko", "en"}, "ko"},
        {"nothing at all: English", std::nullopt, 0, std::nullopt, {}, "en"},
        {"a last language no longer declared is not carried",
         guess("en", 0.3f, 0.59f),
         64000,
         code("ja"),
         {"en", "ko"},
         "en"},
        {"a last language no longer declared is not carried without a guess",
         std::nullopt,
         0,
         code("ja"),
         {"ko", "en"},
         "ko"},
        {"an undeclared language does not change the declared choice",
         guess("en", 0, 0.92f, code("ko")),
         92800,
         code("de"),
         {"en", "de"},
         "en"},
    };
    for (const Choice& c : choices)
        check(QString::fromUtf8(c.name),
              S::chooseLanguage(c.detection, c.heard, c.sticky, c.declared) == QLatin1String(c.expected));

    const auto ko = QStringLiteral("ko");
    check("undeclared kept: a Korean decode in Hangul",
          writtenIn(QStringLiteral("내 노트에 정리하게 아리마 료칸 리스트 텍스트로 정리해줘."), ko));
    // Latin letters are allowed as long as the language's own script leads: 15 Hangul syllables
    // against 9 Latin letters here. The mostly English sentence further down has 2 against 31 and
    // is refused.
    check("undeclared kept: Korean naming English products",
          writtenIn(QStringLiteral("그 API 응답이 너무 느린데 GitHub에 이슈 올려줘"), ko));
    check("undeclared refused: accented English decoded as Korean stays Latin",
          !writtenIn(QStringLiteral("Can you check the request before launch?"), ko));
    // The label alone proves nothing. Text in Latin letters is no evidence that Japanese was
    // spoken.
    check("undeclared refused: Japanese decode of English",
          !writtenIn(QStringLiteral("I'll send the invoice to the client tomorrow morning."), QStringLiteral("ja")));
    check("undeclared refused: mostly English with one Hangul word",
          !writtenIn(QStringLiteral("Let's sync after the 미팅 tomorrow morning"), ko));
    // French shares its letters with English, so the script of a decode cannot tell the two apart
    // and the answer has to be no.
    check("undeclared refused: a Latin-script language cannot be confirmed",
          !writtenIn(QStringLiteral("Il le sent de un vasto de cliente."), QStringLiteral("fr")) &&
              !LanguageSwitch::hasOwnScript(QStringLiteral("fr")));
    // Dots hold no letters, so they count the same as no text.
    check("undeclared refused: nothing decoded", !writtenIn(QString(), ko) && !writtenIn(QStringLiteral("..."), ko));
    check("undeclared: whisper all but sure, the declared ones near zero",
          Guess::isUndeclared(1.0f, 0.004f) && Guess::isUndeclared(0.9f, 0.02f));
    // 0.95 is more than the 0.9 that passed above, so it is the second argument, 0.03 against
    // 0.02, that turns this one down.
    check("undeclared: not while a declared language keeps some weight", !Guess::isUndeclared(0.95f, 0.03f));
    // The declared languages hold nothing here, but 0.6 is too low for the undeclared one to stand
    // on.
    check("undeclared: not on a split vote among undeclared ones", !Guess::isUndeclared(0.6f, 0));

    const Guess unsureKo = guess("ko", 0.5f, 0.6f);
    // Share 0.98 looks certain, but it is a share among the declared languages, which together
    // hold only 0.02.
    const Guess almostNothing = guess("en", 0.02f, 0.98f, std::nullopt, 0.02f);
    const Guess sure99 = guess("en", 0.99f, 1.0f);
    const Guess sure90 = guess("en", 0.9f, 1.0f);
    // The French readings end by 5.2 s, and the case that uses this list has a pass over 5.5 s
    // (88000 samples). They lie inside what the pass heard, so they do not make it stale.
    const std::vector<Reading> hostEnFr = {r(1.0, "en", 1),     r(1.5, "en", 1),     r(1.9, "en", 1),
                                           r(2.4, "en", 1),     r(2.9, "en", 1),     r(3.3, "en", 0.99f),
                                           r(3.8, "fr", 0.96f), r(4.2, "fr", 1),     r(4.7, "fr", 0.96f),
                                           r(5.2, "fr", 0.51f), r(5.48, "en", 0.67f)};
    // Japanese speech with English and Spanish declared, detected on its
    // first 1.2 s: English, which the model barely hears, beats Spanish.
    const Guess improbable = guess("en", 0.08f, 0.76f, std::nullopt, 0.105f);
    // Both readings come after the first 1.2 s and agree with the guess, so what is left to
    // trigger a new detection is the low p.
    const std::vector<Reading> watchedEn = {r(3.0, "en", 0.8f), r(10.5, "en", 0.9f)};
    struct Redetect {
        const char* name;
        std::optional<Guess> latest;
        // Samples the pass heard, then samples in the whole take. Both are int, so swapped values
        // would compile without a word.
        int seen, total;
        // Only readings that end after the pass's audio speak for or against it. With seen at
        // 14400 (0.9 s) the reading at 0.9 is the pass's own.
        std::vector<Reading> readings;
        bool watched, expected;
        const char* reason = nullptr;  // the reason text to compare, for the reason checks
    };
    // The growth needed depends on the reason. An unsure pass is kept after 1 s more (40000 to
    // 56000) and dropped after 1.5 s; one whose declared languages hold almost nothing is kept
    // after 0.4 s (59200 to 65600). A later reading in another language drops a sure pass at share
    // 1 but not at 0.8, while one in the same language vouches for it at 0.72. A pass that already
    // covers 30 s (480000 samples) is left alone, whatever was read later.
    const std::vector<Redetect> redetects = {
        {"re-detect: no pass landed and 2 s of audio", std::nullopt, 0, 32000, {}, false, true},
        {"re-detect: an unsure pass that grew by 1 s is kept", unsureKo, 40000, 56000, {}, false, false},
        {"re-detect: an unsure pass that grew by 1.5 s is not", unsureKo, 40000, 64000, {}, false, true},
        {"re-detect: a confident pass is kept", guess("en", 0.9f, 0.97f), 40000, 96000, {}, false, false},
        {"re-detect: confident among declared ones that hold almost nothing",
         almostNothing,
         59200,
         83200,
         {},
         false,
         true},
        {"re-detect: not for under 0.5 s more", almostNothing, 59200, 65600, {}, false, false},
        {"re-detect: not once the pass named the undeclared language",
         guess("en", 0.02f, 0.98f, code("ko"), 0.02f),
         59200,
         83200,
         {},
         false,
         false},
        {"re-detect: not while the declared ones hold some weight",
         guess("en", 0.02f, 0.98f, std::nullopt, 0.2f),
         59200,
         83200,
         {},
         false,
         false},
        {"re-detect reason: elsewhere",
         almostNothing,
         59200,
         83200,
         {},
         false,
         true,
         " (elsewhere: declared together p=0.02 over 3.70 s, grew 1.50 s)"},
        {"re-detect reason: unsure",
         unsureKo,
         40000,
         64000,
         {},
         false,
         true,
         " (unsure: ko share 0.60 over 2.50 s, grew 1.50 s)"},
        {"re-detect reason: no pass landed",
         std::nullopt,
         0,
         32000,
         {},
         true,
         true,
         " (unsure: no pass landed, grew 2.00 s)"},
        {"re-detect: an improbable language guessed over a small part of the take", improbable, 19200, 174400,
         watchedEn, true, true},
        {"re-detect reason: improbable", improbable, 19200, 174400, watchedEn, true, true,
         " (improbable: en p=0.08 over 1.20 s of 10.90 s)"},
        {"re-detect: an improbable language heard over most of the take is kept", improbable, 96000, 174400, watchedEn,
         true, false},
        {"re-detect: a probable language guessed over a small part of the take is kept", guess("en", 0.6f, 0.9f), 19200,
         174400, watchedEn, true, false},
        {"re-detect: the watch read nothing after the detection's audio", sure99, 22400, 96000, {}, true, true},
        {"re-detect: only the detection's own reading, nothing after it",
         sure99,
         14400,
         96000,
         {r(0.9, "en", 0.95f)},
         true,
         true},
        {"re-detect: a watch reading after the detection's audio vouches for it",
         sure99,
         22400,
         96000,
         {r(6.0, "en", 0.72f)},
         true,
         false},
        {"re-detect: a short take with nothing after the detection's audio is kept",
         sure99,
         16000,
         38400,
         {r(1.0, "en", 1.0f)},
         true,
         false},
        {"re-detect: a host take the watch followed is kept",
         guess("en", 0.9f, 0.97f),
         44800,
         80000,
         {r(1.0, "en", 1), r(3.0, "en", 1), r(4.5, "en", 0.98f)},
         true,
         false},
        {"re-detect: a sure reading in another language after the detection's audio",
         sure90,
         14400,
         110400,
         {r(0.9, "en", 1), r(5.2, "ja", 1)},
         true,
         true},
        {"re-detect: an unsure reading after it does not count",
         sure90,
         14400,
         110400,
         {r(0.9, "en", 1), r(5.2, "ja", 0.8f)},
         true,
         false},
        {"re-detect: en-fr on the host is not stale", guess("en", 0.9f, 0.97f), 88000, 94400, hostEnFr, true, false},
        {"re-detect: a long take that switched after the last pass",
         guess("en", 0.9f, 0.95f),
         163200,
         227200,
         {r(9.9, "en", 0.96f), r(12.7, "ko", 0.99f), r(13.1, "ko", 1)},
         true,
         true},
        {"re-detect: a reading of the detection's own language is not stale",
         sure90,
         14400,
         110400,
         {r(5.2, "en", 1)},
         true,
         false},
        {"re-detect: nothing past 30 s", sure90, 480000, 640000, {r(39.0, "ja", 1)}, true, false},
    };
    for (const Redetect& c : redetects) {
        // Rows with a reason compare the text and skip the yes or no check, so their expected
        // value is not read.
        if (c.reason) {
            const auto reason = S::redetectReason(c.latest, c.seen, c.total, c.readings, c.watched);
            // A missing reason is an empty optional, which equals no string, so the check fails
            // and prints nil.
            check(QString::fromUtf8(c.name), reason == QString::fromUtf8(c.reason),
                  [&] { return reason.value_or(QStringLiteral("nil")); });
            continue;
        }
        check(QString::fromUtf8(c.name),
              S::needsRedetectAtCommit(c.latest, c.seen, c.total, c.readings, c.watched) == c.expected);
    }

    // Just unsure enough to be overruled; the same language at 0.7 and 0.8 is not.
    const Guess watchPass = guess("ko", 0.64f, 0.65f);
    std::vector<Reading> watchEn;
    // Eleven readings in one language, most of them strong. The weak ones at 0.63 and 0.61 do no
    // harm because they name the same language.
    const std::vector<std::pair<double, float>> en = {{0.98, 0.85f}, {1.5, 0.9f},  {2.0, 0.89f}, {3.0, 0.91f},
                                                      {3.5, 0.97f},  {4.0, 0.86f}, {4.5, 0.98f}, {5.0, 0.99f},
                                                      {5.5, 0.63f},  {6.0, 0.61f}, {6.5, 0.86f}};
    for (const auto& [end, share] : en) watchEn.push_back(r(end, "en", share));
    // A copy, since watchEn has to stay free of other languages for the checks that follow.
    auto withStray = watchEn;
    withStray.push_back(r(7.0, "ko", 0.55f));
    check("watch overrules: the 2026-10-20 take decodes as en",
          S::watchOverrules(ko, watchPass, watchEn) == code("en"));
    check("watch overrules: not a sure pass", !S::watchOverrules(ko, guess("ko", 0.7f, 0.8f), watchEn));
    // 0.95 is sure but 0.7 is not, and a single sure reading is too little to set a pass aside.
    check("watch overrules: not one sure reading",
          !S::watchOverrules(ko, watchPass, {r(1.5, "en", 0.95f), r(2.0, "en", 0.7f)}));
    // The stray has a share of only 0.55, but one reading that disagrees is enough to keep the
    // pass.
    check("watch overrules: not with a reading in another language, even unsure",
          !S::watchOverrules(ko, watchPass, withStray));
    // The pass and the watch both say "en" here, so there is nothing to overrule even though the
    // settled language is "ko".
    check("watch overrules: not when the pass names the watch's language",
          !S::watchOverrules(ko, guess("en", 0.5f, 0.55f), watchEn));
    check("watch overrules: nothing when already settled on it",
          !S::watchOverrules(QStringLiteral("en"), watchPass, watchEn));
    check("watch overrules: no pass, no readings",
          !S::watchOverrules(ko, std::nullopt, watchEn) && !S::watchOverrules(ko, watchPass, {}));
}
