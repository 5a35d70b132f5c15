// Said-versus-heard verdicts: which transcripts the comparison must flag and
// which it must accept.
#include <array>

#include "recognition/HeardCheck.h"
#include "selfcheck/UnitTests.h"

namespace {

using Language = std::optional<QString>;

// Holds the number three twice, once in English and once in Korean (세), so a check can lose one of
// them while the other is still there.
const QString kSaidA = QStringLiteral("The meeting is at three, 회의는 세 시예요.");
// The Korean clause is negated by the single syllable 못; the negation, order and dropped-word
// checks below are built on this sentence.
const QString kSaidB = QStringLiteral("I already pushed the hotfix to production, 근데 아직 모니터링은 못 했어요.");
const QString kSaidC = QStringLiteral("I sent the design to the client yesterday, でもまだ返事が来ていません。");
const QString kSaidD = QStringLiteral("La biblioteca abre a las nueve de la mañana.");
// Kim Ji-su and Park Min-jun.
const QString kNameN = QStringLiteral("김지수");
// Built from kNameN when the program starts. Globals in one source file are initialised from top
// to bottom, so kNameN, and kAfterN for the list of heard names, have to stay above the lines that
// use them.
const QString kSaidN = kNameN + " said the screens need another pass.";
const QString kSaidP = QStringLiteral("박민준 joined the call.");
const QString kAfterN = QStringLiteral(" said the screens need another pass.");

// Spelling drift that must pass: 회인은 for 회의는, 시에요 for 시예요, 세시 without its space, and the digit 3
// for "three" or 세. Each variant still has both numbers.
const std::array<QString, 5> kHeardOfA = {
    QStringLiteral("The meeting is at 3 회인은 세 시예요."),
    QStringLiteral("The meeting is at 3, 회인은 세 시에요."),
    QStringLiteral("The meeting is at 3 회인인 세 시에요."),
    QStringLiteral("The meeting is at 3. 회인은 세시예요."),
    QStringLiteral("The meeting is at 3, 회의는 3시예요."),
};

// Romanised spellings of the same three-syllable name, with varying hyphens, spaces and vowels,
// and last the Hangul itself with a space and a comma added.
const std::array<QString, 5> kHeardOfN = {
    "Kim Ji-soo," + kAfterN, "Kim Ji Su," + kAfterN, "Kim Ji-su" + kAfterN,
    "Gim Jisu" + kAfterN,    QStringLiteral("김 지수,") + kAfterN,
};

struct Triple {
    const char* language;
    QString said;
    QString heard;
};

// The array size has to match the rows. An extra row does not compile, but a missing one leaves an
// entry with a null language and empty texts that the loop would still run.
const std::array<Triple, 9> kLanguageTriples = {{
    {"es", QStringLiteral("La biblioteca abre a las nueve de la mañana."), QStringLiteral("La biblioteca abre a las 9 de la mañana.")},
    {"fr", QStringLiteral("La bibliothèque ouvre à neuf heures du matin."), QStringLiteral("La bibliothèque ouvre à 9h du matin.")},
    {"fr", QStringLiteral("La bibliothèque ouvre à neuf heures du matin."), QStringLiteral("La bibliothèque ouvre à 9 heures du matin.")},
    {"it", QStringLiteral("La biblioteca apre alle nove del mattino."), QStringLiteral("La biblioteca apre alle 9 del mattino.")},
    {"pt", QStringLiteral("A biblioteca abre às nove da manhã."), QStringLiteral("A biblioteca abre às 9 da manhã.")},
    {"de", QStringLiteral("Die Bibliothek öffnet um neun Uhr."), QStringLiteral("Die Bibliothek öffnet um 9 Uhr.")},
    {"ja", QStringLiteral("図書館は朝九時に開きます。"), QStringLiteral("図書館は朝9時に開きます。")},
    {"ja", QStringLiteral("二階には自習室があり、電源も使えます。閉館は夜八時です。"),
     QStringLiteral("2階には自習室があり電源も使えます。閉館は夜8時です。")},
    {"zh", QStringLiteral("图书馆早上九点开门。"), QStringLiteral("图书馆早上9点开门。")},
}};

// compare gives a reason when the texts differ and nothing when they agree, so having a value
// means flagged. Leaving out the language passes an empty optional, and digits are then read as
// English words.
void flagged(const QString& name, const QString& said, const QString& heard, const Language& language = {}) {
    UnitTests::check(name, HeardCheck::compare(said, heard, language).has_value());
}

void accepted(const QString& name, const QString& said, const QString& heard, const Language& language = {}) {
    UnitTests::check(name, !HeardCheck::compare(said, heard, language).has_value());
}

// A family member: the reason is the detail when it fails.
void acceptedWithReason(const QString& name, const QString& said, const QString& heard, const Language& language = {}) {
    // Keeps the result so that one comparison serves both the verdict and the detail; the lambda
    // holds its own copy of it.
    const auto reason = HeardCheck::compare(said, heard, language);
    UnitTests::check(name, !reason.has_value(), [reason] { return reason.value_or(QString()); });
}

}  // namespace

QL_CHECK_GROUP(readContent) {
    flagged("different Korean", kSaidA, QStringLiteral("The meeting is at three 감사합니다 감사합니다"));
    // Only 세 is gone, one syllable, yet it is the number. The accepted variants above also differ
    // by a syllable or so, so the amount of difference cannot decide the verdict by itself.
    flagged("a dropped Korean word", kSaidA, QStringLiteral("The meeting is at three, 회의는 시예요."));
    flagged("a cut-off clause", kSaidA, "The meeting is");
    // The Korean 세 is still heard, but it must not make up for the missing English "three".
    flagged("a missing number", kSaidA, QStringLiteral("The meeting is at 회의는 세 시예요."));
    flagged("a missing negation", kSaidB, QStringLiteral("I already pushed the hotfix to production, 근데 아직 모니터링은 했어요."));
    flagged("an added negation", kSaidA, QStringLiteral("The meeting is not at three, 회의는 세 시예요."));
    // Every English word is present here, and in the next check whole clauses merely trade places,
    // so comparing sets of words would miss both.
    flagged("scrambled words", kSaidB, QStringLiteral("production to hotfix the pushed already I, 근데 아직 모니터링은 못 했어요."));
    flagged("swapped clauses", kSaidB, QStringLiteral("근데 아직 모니터링은 못 했어요. I already pushed the hotfix to production."));
    flagged("a dropped content word", kSaidB, QStringLiteral("I already pushed the hotfix to, 근데 아직 모니터링은 못 했어요."));
    // Contains the complete sentence in the right order three times over, so finding everything
    // that was said is not enough; surplus speech has to count too.
    const QString repeated = kSaidA + " " + kSaidA + " " + kSaidA + " ";
    flagged("repeated speech", kSaidA, repeated);
    flagged("a wrong number", kSaidA, QStringLiteral("The meeting is at thirteen, 회의는 세 시예요."));
    // "three" is heard correctly; it is the extra "thirty" that changes the time.
    flagged("an added number", kSaidA, QStringLiteral("The meeting is at three thirty, 회의는 세 시예요."));
    flagged("a wrong digit", "The meeting is at 3.", "The meeting is at 8.");
    // One added letter turns einen into keinen. A tolerance for near spellings must not cover
    // words that negate.
    flagged("a German negation", "weil ich vorher noch einen Arzttermin habe.", "weil ich vorher noch keinen Arzttermin habe.");
    flagged("a French negation", "donc on a un peu plus de temps", "donc on n'a pas un peu plus de temps");
    flagged("a lost Japanese negation", QStringLiteral("このバグはまだ直っていないので、"), QStringLiteral("このバグはまだ直っているので、"));
    flagged("a different number above twelve", "The meeting is at 13.", "The meeting is at 80.");
    // 113 contains 13, so numbers have to be compared whole and not as pieces of text.
    flagged("an extra digit", "The meeting is at 13.", "The meeting is at 113.");
    flagged("a wrong day", "The deadline moved to next Thursday,", "The deadline moved to next Tuesday,");
    // 一 becomes 十: a single character, but the quantity goes from one to ten.
    flagged("a wrong Chinese quantity", QStringLiteral("我觉得我们需要换一个供应商。"), QStringLiteral("我觉得我们需要换十个供应商。"));
    // 안 is joined to the verb without a space, so the negation has to be found inside a word. The
    // next check is the counterpart: the greeting 안녕하세요 starts with the same syllable and must
    // pass.
    flagged("an attached Korean negation", QStringLiteral("발표 준비는 거의 다 끝났는데,"), QStringLiteral("발표 준비는 거의 다 안끝났는데,"));
    accepted(QStringLiteral("accepted: 안녕하세요 is not a negation"), QStringLiteral("안녕하세요, 반갑습니다."),
             QStringLiteral("안녕하세요. 반갑습니다."));
    flagged("an added Chinese negation", QStringLiteral("我觉得我们需要换一个供应商。"), QStringLiteral("我觉得我们不需要换一个供应商。"));
    // The reverse of the heard variants of kSaidA: here the digit is in the said text and the word
    // in the heard one.
    accepted("accepted: digits for a number said in digits", "The meeting is at 3.", "The meeting is at three.");
    flagged("a truncated Japanese clause", kSaidC, QStringLiteral("I sent the design to the client yesterday, でもまだ。"));
    flagged("a lost Japanese clause", kSaidC, QStringLiteral("I sent the design to the client yesterday, あ"));
    for (const QString& heard : kHeardOfA) acceptedWithReason("accepted: " + heard, kSaidA, heard);
    // 못 했어요 is heard as 못했어요. Closing up the space must not look like a lost negation, and a full
    // stop in place of the comma must not matter.
    accepted("accepted: spacing and digits", kSaidB,
             QStringLiteral("I already pushed the hotfix to production. 근데 아직 모니터링은 못했어요."));
    for (const QString& heard : kHeardOfN) acceptedWithReason("accepted: " + heard, kSaidN, heard);
    // The surname alone covers one syllable of three, so a partial match of a romanised name is
    // not enough.
    flagged("a romanised name cut short", kSaidN, "Kim" + kAfterN);
    flagged("a different romanised name", kSaidN, "Park Ji-hoon" + kAfterN);
    flagged("a romanised name missing", kSaidN, "said the screens need another pass.");
    // The full name is heard, but after the sentence instead of before it, so a name match has to
    // respect position as well.
    flagged("a romanised name out of order", kSaidN, "said the screens need another pass, Kim Ji-soo.");
    accepted(QStringLiteral("accepted: Park for 박"), kSaidP, "Park Min-joon joined the call.");
    for (const Triple& t : kLanguageTriples) {
        const QString language = QString::fromLatin1(t.language);
        acceptedWithReason("accepted in " + language + ": " + t.heard, t.said, t.heard, language);
    }
    flagged("a wrong Spanish number in digits", kSaidD, QStringLiteral("La biblioteca abre a las 10 de la mañana."), "es");
    flagged("a wrong Spanish number in words", kSaidD, QStringLiteral("La biblioteca abre a las diez de la mañana."), "es");
    flagged("a wrong French number", QStringLiteral("ouvre à neuf heures"), QStringLiteral("ouvre à 8h"), "fr");
    flagged("a wrong Japanese number", QStringLiteral("図書館は朝九時に開きます。"), QStringLiteral("図書館は朝8時に開きます。"), "ja");
    // The same pair of texts passes in the loop above with "es". Without a language the 9 stands
    // for "nine", which does not match "nueve", so the verdict flips.
    flagged("without a language, digits are English words as before", kSaidD,
            QStringLiteral("La biblioteca abre a las 9 de la mañana."));
    accepted("accepted: Japanese", kSaidC,
             QStringLiteral("I sent the design to the client yesterday でも、まだ返事が来ていません。"));
}
