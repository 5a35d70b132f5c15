// Closing the onboarding window tells the application; how the interface
// language is chosen and followed.
#include "core/KeyCombo.h"
#include "core/L10n.h"
#include "core/Prefs.h"
#include "core/PrefsStore.h"
#include "selfcheck/UnitTests.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

using UnitTests::check;

// Keeps codes and order only, so comparisons made through it ignore the provider and the voice.
// Checks where those must stay the same compare the whole lists instead.
QStringList codes(const std::vector<LanguagePref>& list) {
    QStringList out;
    for (const LanguagePref& l : list) out << l.code;
    return out;
}

// Counts the calls instead of setting a flag, so a callback that ran twice for one close would
// fail as well. The window is closed without having been shown.
void welcomeCloseChecks() {
    WelcomeWindow window;
    int closes = 0;
    window.onClose = [&closes] { ++closes; };
    window.close();
    check("the welcome window's close button tells the app", closes == 1,
          [closes] { return QString::number(closes) + QStringLiteral(" times"); });
}

// Goes from plain values to shared state: code resolution first, then the seeding, following and
// promoting of language lists, then the string tables, and last the language that L() uses, which
// is the one thing here that outlives the function.
void displayLanguageChecks() {
    using A = AppLanguage;
    // Region and script must not matter: es-419 and es-ES both give Spanish, zh-Hans-CN and
    // zh-Hant-TW both give Chinese. Codes outside the supported languages, such as fr-FR and
    // hi-IN, fall back to English.
    const std::pair<QString, A> table[] = {
        {"ko-KR", A::korean},   {"ja", A::japanese},   {"zh-Hans-CN", A::chinese}, {"zh-Hant-TW", A::chinese},
        {"es-419", A::spanish}, {"es-ES", A::spanish}, {"en-GB", A::english},      {"fr-FR", A::english},
        {"hi-IN", A::english},  {"", A::english}};
    for (const auto& [code, expected] : table)
        check(QStringLiteral("display language for ") + (code.isEmpty() ? QStringLiteral("nothing") : code) +
                  QStringLiteral(" is ") + A(expected).rawValue(),
              A::resolve(code) == expected);

    const std::vector<LanguagePref> english = {{QStringLiteral("en-GB"), Provider::kokoro, QStringLiteral("bf_emma")}};
    // Ignores the code it is asked for and answers with a Korean voice each time. A list that was
    // wrongly seeded would therefore gain a Korean entry and fail its comparison.
    const PrefsStore::VoiceRouteFunction voiceFor = [](const QString&) {
        return std::optional<PrefsStore::VoiceRoute>(PrefsStore::VoiceRoute{
            QStringLiteral("ko-KR"), Provider::apple, QStringLiteral("com.apple.voice.compact.ko-KR.Yuna")});
    };
    // Stands for a machine without a fitting voice. Where a check passes with it, the result
    // cannot have come from a voice lookup.
    const PrefsStore::VoiceRouteFunction noVoice = [](const QString&) {
        return std::optional<PrefsStore::VoiceRoute>();
    };
    const LanguagePref japanese{QStringLiteral("ja-JP"), Provider::apple, QStringLiteral("x")};
    // The two Korean entries differ in their voice only.
    const LanguagePref koreanX{QStringLiteral("ko-KR"), Provider::apple, QStringLiteral("x")};
    const LanguagePref koreanY{QStringLiteral("ko-KR"), Provider::apple, QStringLiteral("y")};
    // Takes the list by value, so the shared `english` list stays as it is for the checks that
    // follow.
    auto plus = [](std::vector<LanguagePref> list, const LanguagePref& more) {
        list.push_back(more);
        return list;
    };
    // The flag matters as much as the list: the same English list follows the Mac while onboarding
    // is not done and stays English once it is.
    auto prefsWith = [](std::vector<LanguagePref> languages, bool done) {
        Prefs prefs;
        prefs.languages = std::move(languages);
        prefs.onboardingDone = done;
        return prefs;
    };
    const QStringList koreanFirst = {QStringLiteral("ko-KR"), QStringLiteral("en-GB")};
    check("a Korean Mac's first run lists Korean first, English second",
          codes(PrefsStore::seededForMac(english, QStringLiteral("ko-KR"), voiceFor)) == koreanFirst);
    check("an English Mac's first run is left alone",
          PrefsStore::seededForMac(english, QStringLiteral("en-US"), voiceFor) == english);
    // Compares whole entries, so a changed provider or voice would fail too, not just a changed
    // order.
    check("a list someone already changed is left alone",
          PrefsStore::seededForMac(plus(english, japanese), QStringLiteral("ko-KR"), voiceFor) ==
              plus(english, japanese));
    check("no seeding without a voice for the Mac's language",
          PrefsStore::seededForMac(english, QStringLiteral("ko-KR"), noVoice) == english);
    std::vector<LanguagePref> koreanThenEnglish = {koreanX};
    koreanThenEnglish.insert(koreanThenEnglish.end(), english.begin(), english.end());
    check("an unsaved display language follows the first language",
          prefsWith(koreanThenEnglish, false).displayLanguage() == A::korean);
    // The expected value is read from the machine itself, so the check does not depend on the
    // language it runs under.
    check("the untouched English default follows the Mac", prefsWith(english, false).displayLanguage() == A::system());
    check("someone already set up with the English default stays English",
          prefsWith(english, true).displayLanguage() == A::english);
    // Passing `noVoice` shows that the Korean entry comes from the list: en-GB, ko-KR becomes
    // ko-KR, en-GB without any new route.
    check("choosing Korean moves the declared Korean to the top",
          codes(PrefsStore::promoting(plus(english, koreanY), A::korean, noVoice)) == koreanFirst);
    // Here the list has no Korean entry, so the new one has to be built from the route that
    // `voiceFor` returns.
    check("choosing Korean adds it on top when not declared",
          codes(PrefsStore::promoting(english, A::korean, voiceFor)) == koreanFirst);
    check("choosing the language already on top changes nothing",
          PrefsStore::promoting(plus(english, koreanY), A::english, voiceFor) == plus(english, koreanY));
    std::vector<LanguagePref> japaneseFirst = {japanese};
    japaneseFirst.insert(japaneseFirst.end(), english.begin(), english.end());
    check("Automatic follows a reordered primary language",
          prefsWith(japaneseFirst, true).displayLanguage() == A::japanese);

    for (A language : A::allCases()) {
        // English is left out because the lookup keys are the English texts themselves, as the
        // check on "Next" further down shows.
        if (language == A::english) continue;
        const L10n::Table table = L10n::load(language);
        const qsizetype entries = table.size();
        // A floor rather than an exact count, so adding or removing a few texts does not break the
        // check while an empty or badly cut table still does.
        check(language.rawValue() + QStringLiteral(" string table loads"), entries > 100,
              [entries] { return QString::number(entries) + QStringLiteral(" entries"); });
        // Both halves are needed: if an absent key gives a default value, the inequality alone
        // would pass for it.
        check(language.rawValue() + QStringLiteral(" translates Next"),
              table.contains(QStringLiteral("Next")) && table.value(QStringLiteral("Next")) != QStringLiteral("Next"));
    }

    const KeyCombo voiceKey{61, {}, QStringLiteral("Right Alt")};
    // The language is switched for every later lookup, so both Korean strings are taken before the
    // switch to English. English then stays in force when the function returns.
    L10n::use(A::korean);
    const QString label = voiceKey.displayLabel();
    const QString next = L("Next");
    L10n::use(A::english);
    // Only the side is expected to be translated. The key's own name "Alt" must still end the
    // label.
    check("a saved key label shows in the display language",
          label != QStringLiteral("Right Alt") && label.endsWith(QStringLiteral("Alt")), [label] { return label; });
    check("lookups follow L10n.use", next != QStringLiteral("Next") && L("Next") == QStringLiteral("Next"));
    check("a saved key label stays English in English", voiceKey.displayLabel() == QStringLiteral("Right Alt"));
}

}  // namespace

QL_CHECK_GROUP(welcomeClose) { welcomeCloseChecks(); }
QL_CHECK_GROUP(displayLanguage) { displayLanguageChecks(); }
