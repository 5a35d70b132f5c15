// Which takes get the Korean mixed-style sample, the glossary a mixed take
// gets, and when a decode only echoed the sample.
#include "recognition/MixedSpeech.h"
#include "selfcheck/UnitTests.h"

QL_CHECK_GROUP(mixedSpeech) {
    using UnitTests::check;
    const QString sample = MixedSpeech::samples().at(QStringLiteral("ko"));
    // Takes the languages the user declared, then the language of the take itself.
    const auto style = [](QStringList declared, const char* language) {
        return MixedSpeech::style(declared, QString::fromLatin1(language));
    };

    const auto ko = style({"en", "ko"}, "ko");
    check("ko sample goes to ko takes", ko && ko->contains(QStringLiteral("미팅")));
    check("ko sample goes to en takes of an en+ko user", style({"en", "ko"}, "en").has_value());
    // Korean and English are both declared here, so it is the take's own language that rules the
    // sample out.
    check("ko sample never goes to a French take", !style({"en", "ko", "fr"}, "fr"));
    check("ko sample never goes to a Japanese take", !style({"en", "ko", "ja"}, "ja"));
    check("no sample without English declared", !style({"ko", "ja"}, "ko"));

    // The glossary follows the same rule as the sample: with no words of the user's own, a French
    // take gets an empty list.
    check("common terms only where the sample applies",
          MixedSpeech::vocabulary({}, {"en", "ko", "fr"}, QStringLiteral("fr")).isEmpty());
    check("common terms for a ko take",
          MixedSpeech::vocabulary({}, {"en", "ko"}, QStringLiteral("ko")).contains(QStringLiteral("GitHub")));
    // GitHub is in this list on purpose, as it is also a common term, which puts the removal of
    // duplicates to the test.
    const QStringList own{"Mirela", "GitHub", "Tobias"};
    const QStringList glossary = MixedSpeech::vocabulary(own, {"en", "ko", "ja"}, QStringLiteral("en"));
    // GitHub should appear only among the user's own words, so the glossary must open with the
    // first common term that is something else. If the common terms began with GitHub, the second
    // one would be expected in front.
    QString firstCommon;
    for (const QString& t : MixedSpeech::commonTerms())
        if (t != QLatin1String("GitHub")) {
            firstCommon = t;
            break;
        }
    // The last three entries must equal the user's words in their order, and the single GitHub
    // must be the one in that tail. The size test keeps the start position given to mid from going
    // negative.
    check("own vocabulary comes last in the glossary",
          glossary.size() >= 3 && glossary.mid(glossary.size() - 3) == own &&
              glossary.count(QStringLiteral("GitHub")) == 1 && glossary.front() == firstCommon,
          [&] { return glossary.join(QStringLiteral(", ")); });

    check("the sample's last sentence is an echo", MixedSpeech::echoes(QStringLiteral("Let's sync tomorrow morning."), sample));
    check("part of it is an echo", MixedSpeech::echoes(QStringLiteral("Let's sync tomorrow."), sample));
    // Real speech before the sample's sentence does not stop it from being an echo, and neither
    // does the missing full stop.
    check("a take ending on it is an echo",
          MixedSpeech::echoes(QStringLiteral("내 노트에 정리해줘. Let's sync tomorrow morning"), sample));
    check("a take is not an echo",
          !MixedSpeech::echoes(QStringLiteral("내 노트에 정리하게 아리마 료칸 리스트 텍스트로 정리해줘."), sample));
    check("ending on two of the sample's words is not an echo",
          !MixedSpeech::echoes(QStringLiteral("회의록은 Notion에 정리할게요."), sample));
    // It shares "sync tomorrow" with the sample's last sentence but goes on differently, so shared
    // words inside a sentence are not enough.
    check("an English take that ends like a phrase in it is not an echo",
          !MixedSpeech::echoes(QStringLiteral("Can we sync tomorrow afternoon?"), sample));
}
