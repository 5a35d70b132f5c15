// Default voices and preferred families, word timing grades, better-voice
// offers with their texts and steps, the voice after a pack install, when the
// catalogue refreshes, and the exact-identifier rule for system voices.
#include "core/L10n.h"
#include "platform/audio/SystemVoices.h"
#include "reading/picker/VoicePickerButton.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceDiscovery.h"
#include "synthesis/VoiceRecords.h"
#include "windows/languages/LanguageListEditor.h"

namespace {

// Builds a voice from text in UTF-8, which "Mónica" needs. In these checks quality is 1 for a
// compact macOS voice, 2 for an enhanced one and 0 for engine voices.
VoiceOption voice(const char* id, const char* name, Provider provider, int quality) {
    VoiceOption v;
    v.id = QString::fromUtf8(id);
    v.name = QString::fromUtf8(name);
    v.provider = provider;
    v.quality = quality;
    v.gender = QString();
    v.fetched = true;
    return v;
}

// Fills a capability by hand, with the preferred provider exactly as given.
// ProviderRegistry::capability works out its own choice instead, so use this one to test upgrade
// offers and that one to test defaults.
LanguageCapability made(const char* code, const char* name, std::vector<VoiceOption> voices, Provider preferred,
                        std::optional<QString> extra, bool hasUpgrade) {
    LanguageCapability c;
    c.code = QString::fromLatin1(code);
    c.name = QString::fromLatin1(name);
    c.voices = std::move(voices);
    c.preferred = preferred;
    c.needsExtra = std::move(extra);
    c.hasUpgrade = hasUpgrade;
    // The real list of timed languages, not a made-up one: these capabilities depend on what the
    // registry declares.
    c.kokoroTimed = ProviderRegistry::kokoroTimedLanguages();
    return c;
}

// Text for failure messages. The in-app kind also prints its extra, because two in-app offers can
// differ only by the pack they ask for.
QString printed(const VoiceUpgrade& u) {
    switch (u.kind) {
    case VoiceUpgrade::Kind::none: return QStringLiteral("none");
    case VoiceUpgrade::Kind::macOS: return QStringLiteral("macOS");
    case VoiceUpgrade::Kind::inApp: return QStringLiteral("inApp(extra: ") + Describe::quoted(u.extra) + ")";
    }
    return QString();
}

QString defaultID(const LanguageCapability& c) {
    const auto v = c.defaultVoice();
    return v ? v->id : QStringLiteral("none");
}

// Compares whole voices with ==, so callers pass the same option that went into the capability and
// not just its id.
bool holds(const std::vector<VoiceOption>& voices, const VoiceOption& v) {
    return std::find(voices.begin(), voices.end(), v) != voices.end();
}

}  // namespace

// Builds the voices and capabilities once, then runs through offers, their texts, defaults and
// switches after an install, refreshing, and voice names and identifiers. The fixtures from A on
// are constants; a check that needs a variation works on a copy. The display language is global,
// so the parts that change it restore it.
QL_CHECK_GROUP(voices) {
    using UnitTests::check;
    using Editor = LanguageListEditor;
    const VoiceOption kyoko = voice("com.apple.voice.compact.ja-JP.Kyoko", "Kyoko", Provider::apple, 1);
    const VoiceOption kyokoEnhanced = voice("com.apple.voice.enhanced.ja-JP.Kyoko", "Kyoko", Provider::apple, 2);
    const VoiceOption samantha = voice("com.apple.voice.compact.en-US.Samantha", "Samantha", Provider::apple, 1);
    const VoiceOption monica = voice("com.apple.voice.compact.es-ES.Monica", "Mónica", Provider::apple, 1);
    const VoiceOption tingting = voice("com.apple.voice.compact.zh-CN.Tingting", "Tingting", Provider::apple, 1);
    const VoiceOption alpha = voice("jf_alpha", "Alpha", Provider::kokoro, 0);
    const VoiceOption heart = voice("af_heart", "Heart", Provider::kokoro, 0);
    const VoiceOption dora = voice("ef_dora", "Dora", Provider::kokoro, 0);
    const VoiceOption xiaobei = voice("zf_xiaobei", "Xiaobei", Provider::kokoro, 0);
    const VoiceOption koreanFemale1 = voice("st_ko_F1", "Female 1", Provider::supertonic, 0);
    const VoiceOption japaneseAria = voice("st_ja_F1", "Aria", Provider::supertonic, 0);
    const VoiceOption spanishAria = voice("st_es_F1", "Aria", Provider::supertonic, 0);
    const VoiceOption englishAria = voice("st_en_F1", "Aria", Provider::supertonic, 0);

    const QString jaPack = QStringLiteral("misaki[ja]");
    const QString zhPack = QStringLiteral("misaki[zh]");
    // These sets stand in for the timing list, so the same language can be tried with and without
    // word timings. They hold bare languages, and "ja" is enough to cover the code ja-JP.
    const QSet<QString> onlyEn = {"en"};
    const QSet<QString> enJa = {"en", "ja"};
    const QSet<QString>& timed = ProviderRegistry::kokoroTimedLanguages();

    // A to F are made by hand. A has no missing extra, while C and D still need the Japanese pack;
    // D adds the enhanced Kyoko to C's voices.
    const LanguageCapability A = made("ja-JP", "Japanese", {alpha, kyoko}, Provider::kokoro, std::nullopt, true);
    const LanguageCapability B = made("ko-KR", "Korean", {kyoko}, Provider::apple, std::nullopt, false);
    const LanguageCapability C = made("ja-JP", "Japanese", {alpha, kyoko}, Provider::apple, jaPack, true);
    const LanguageCapability D =
        made("ja-JP", "Japanese", {alpha, kyokoEnhanced, kyoko}, Provider::apple, jaPack, true);
    const LanguageCapability E =
        made("ko-KR", "Korean", {koreanFemale1, kyoko}, Provider::supertonic, std::nullopt, false);
    const LanguageCapability F = made("en-US", "English", {samantha}, Provider::apple, std::nullopt, true);

    using ProviderRegistry::capability;
    const LanguageCapability G = capability("ja-JP", "Japanese", {alpha}, {kyoko}, jaPack, true, onlyEn);
    const LanguageCapability H = capability("ja-JP", "Japanese", {alpha}, {kyoko}, jaPack, true, enJa);
    const LanguageCapability I = capability("ja-JP", "Japanese", {alpha, japaneseAria}, {kyoko}, jaPack, true, timed);
    const LanguageCapability J =
        capability("ja-JP", "Japanese", {alpha, japaneseAria}, {kyoko}, std::nullopt, true, timed);
    const LanguageCapability K =
        capability("ja-JP", "Japanese", {alpha, japaneseAria}, {kyoko}, std::nullopt, true, onlyEn);
    const LanguageCapability L_ =
        capability("ja-JP", "Japanese", {alpha, japaneseAria}, {kyoko}, std::nullopt, true, enJa);
    const LanguageCapability M =
        capability("es-ES", "Spanish", {dora, spanishAria}, {monica}, std::nullopt, true, timed);
    const LanguageCapability N =
        capability("en-US", "English", {heart, englishAria}, {samantha}, std::nullopt, true, timed);
    const LanguageCapability O = capability("zh-CN", "Chinese", {xiaobei}, {tingting}, zhPack, false, timed);
    const LanguageCapability P = capability("zh-CN", "Chinese", {xiaobei}, {tingting}, std::nullopt, false, timed);
    const LanguageCapability Q = capability("zh-CN", "Chinese", {xiaobei}, {tingting}, zhPack, false, onlyEn);
    // Same arguments as H: the pack is still missing after an install that fetched nothing.
    const LanguageCapability R = capability("ja-JP", "Japanese", {alpha}, {kyoko}, jaPack, true, enJa);

    // English appears four times and the other languages once, which decides whether a region is
    // needed in the old step 3.
    const QStringList among6 = {"en-US", "en-GB", "en-AU", "en-IN", "nb-NO", "ja-JP"};
    auto row = [](const char* code, Provider p, const QString& v) {
        return LanguagePref{QString::fromLatin1(code), p, v};
    };

    check("no macOS-voice prompt when an engine voice is chosen", !A.offersMacOSUpgrade(alpha));
    check("macOS-voice prompt when a basic macOS voice is chosen", A.offersMacOSUpgrade(kyoko));
    check("no prompt where Apple has no better voice", !B.offersMacOSUpgrade(kyoko));
    // C has both routes open: a pack to fetch and a better macOS voice. The in-app offer comes
    // first.
    check("Japanese without its extra: Kokoro's Japanese offered in the app",
          C.upgrade(kyoko) == VoiceUpgrade::inApp(jaPack), [&] { return printed(C.upgrade(kyoko)); });
    // As here: no pack to fetch and no better system voice to download.
    LanguageCapability unobtainable = C;
    // With the pack out of reach and no better macOS voice, both routes are closed and the offer
    // is none. needsExtra is still set, which is why alpha stays out of usableVoices.
    unobtainable.extraInstallable = false;
    unobtainable.hasUpgrade = false;
    check("Japanese whose pack this installation can never get: no offer, its Kokoro voices still unusable",
          unobtainable.upgrade(kyoko) == VoiceUpgrade::none() && !holds(unobtainable.usableVoices(), alpha),
          [&] { return printed(unobtainable.upgrade(kyoko)); });
    check("Japanese on an Enhanced Kyoko: still the in-app offer, never the macOS one",
          D.upgrade(kyokoEnhanced) == VoiceUpgrade::inApp(jaPack));
    // G lists only English as timed, so fetching Kokoro's Japanese would lose the word timings.
    // The offer falls back to macOS because Kyoko is a compact voice and hasUpgrade is true. H
    // adds "ja" and gets the in-app offer.
    check("while Kokoro Japanese has no word timings, no offer over Kyoko", G.upgrade(kyoko) == VoiceUpgrade::macOS());
    check("once Kokoro Japanese has word timings, its offer is back", H.upgrade(kyoko) == VoiceUpgrade::inApp(jaPack));
    check("Japanese with its extra and an engine voice: no prompt", A.upgrade(alpha) == VoiceUpgrade::none());
    check("Korean: no Enhanced voice exists, so no prompt", B.upgrade(kyoko) == VoiceUpgrade::none());
    check("Korean on a Supertonic voice: no prompt", E.upgrade(koreanFemale1) == VoiceUpgrade::none());
    check("English with only a compact voice: the macOS route", F.upgrade(samantha) == VoiceUpgrade::macOS(),
          [&] { return printed(F.upgrade(samantha)); });

    // Texts of the offers, in English, Japanese and Spanish.
    const AppLanguage savedLanguage = L10n::language();
    // The expected texts are literal English, so the language is fixed here whatever the app was
    // running in.
    L10n::use(AppLanguage::english);
    // Cantonese has a name of its own, so yue-HK must not come out as Chinese although zh-CN does.
    check("offer names the language, not the locale",
          Editor::upgradeLanguageName("ja-JP") == "Japanese" && Editor::upgradeLanguageName("en-AU") == "English" &&
              Editor::upgradeLanguageName("zh-CN") == "Chinese" && Editor::upgradeLanguageName("yue-HK") == "Cantonese",
          [] { return Editor::upgradeLanguageName("ja-JP"); });
    {
        // 15 is the macOS version whose steps are shown, and the list holds the locales on offer.
        // Japanese has one locale in it, so step 3 needs no region.
        const auto alert = Editor::upgradeAlert(VoiceUpgrade::macOS(), "ja-JP", 15, {"ja-JP", "en-US"});
        check("macOS offer: plain name in the title and in step 3",
              alert && alert->messageText == "A better Japanese voice is available" &&
                  alert->informativeText.contains("3. Find Japanese and download"),
              [&] { return alert ? alert->messageText : QStringLiteral("no alert"); });
    }
    {
        const auto alert = Editor::upgradeAlert(VoiceUpgrade::inApp(jaPack), "ja-JP");
        check("in-app offer: plain name",
              alert && alert->messageText == "Quorline can download a better Japanese voice",
              [&] { return alert ? alert->messageText : QStringLiteral("no alert"); });
    }
    // Four English locales are in the list, and "English" alone would not say which to download.
    // The next check has one Norwegian locale and gets the plain name.
    check("step 3: a regional variant names its region",
          Editor::upgradeStepName("en-AU", among6) == "English (Australia)",
          [&] { return Editor::upgradeStepName("en-AU", among6); });
    check("step 3: a language with one locale is named plainly",
          Editor::upgradeStepName("nb-NO", among6) == "Norwegian Bokmål",
          [&] { return Editor::upgradeStepName("nb-NO", among6); });
    {
        const auto alert = Editor::upgradeAlert(VoiceUpgrade::macOS(), "en-AU", 15, among6);
        check("en-AU offer: plain name in the title, region in step 3",
              alert && alert->messageText == "A better English voice is available" &&
                  alert->informativeText.contains("3. Find English (Australia) and download"),
              [&] { return alert ? alert->informativeText : QStringLiteral("no alert"); });
    }
    {
        // The version picks the set of steps. For 26 the language is chosen in step 2 and the
        // region in step 3, so both names appear.
        const QStringList steps = Editor::macOSUpgradeSteps("en-AU", among6, 26);
        const QStringList expected = {
            "1. In Read & Speak, click ⓘ next to System voice",
            "2. Choose English on the left, or search for it",
            "3. In the English (Australia) section, click the download icon next to a voice marked Enhanced or Premium",
            "4. Then pick it in Quorline's voice menu",
        };
        check("26 steps: the Voice sheet, by language then region, no Manage Voices…", steps == expected,
              [&] { return steps.join(" / "); });
    }
    {
        const QStringList steps = Editor::macOSUpgradeSteps("ja-JP", {"ja-JP"}, 26);
        // The size is tested first because steps[2] must not be read from a shorter list. Unlike
        // the older steps, the region is named even when the language has only one locale.
        check("26 steps: the section is named by region even for a one-locale language",
              steps.size() == 4 && steps[2].startsWith("3. In the Japanese (Japan) section"),
              [&] { return steps.join(" / "); });
    }
    {
        // The same locale and list as for 26, so only the version makes the difference: one step
        // names language and region together.
        const QStringList steps = Editor::macOSUpgradeSteps("en-AU", among6, 15);
        const QStringList expected = {
            "1. In Spoken Content, open the menu next to System voice",
            "2. Choose Manage Voices…",
            "3. Find English (Australia) and download a voice marked Enhanced or Premium",
            "4. Then pick it in Quorline's voice menu",
        };
        check("14 and 15 steps unchanged", steps == expected, [&] { return steps.join(" / "); });
    }
    check("install notes name the language as the offer does",
          Editor::installingNote("ja-JP") == "Downloading Japanese voices…" &&
              Editor::installedNote("ja-JP") == "Japanese voices installed.",
          [] { return Editor::installedNote("ja-JP"); });
    // Names are worked out at the time of the call, so switching the language is enough to change
    // the result; nothing has to be rebuilt.
    L10n::use(AppLanguage::japanese);
    check("offer's language name follows the display language (ja)", Editor::upgradeLanguageName("ja-JP") == "日本語",
          [] { return Editor::upgradeLanguageName("ja-JP"); });
    L10n::use(AppLanguage::spanish);
    check("offer's language name follows the display language (es, lower case mid-sentence)",
          Editor::upgradeLanguageName("ja-JP") == "japonés", [] { return Editor::upgradeLanguageName("ja-JP"); });
    // Puts back the language the app had, so the checks below and later groups do not run in
    // Spanish.
    L10n::use(savedLanguage);

    // Defaults, preferred families and the voice after an install.
    check("Japanese without its extra: added on Kyoko, not Supertonic's one block",
          I.defaultVoice() == kyoko && I.preferred == Provider::apple, [&] { return defaultID(I); });
    check("Japanese with its extra: Kokoro, which now lights each word",
          J.defaultVoice() == alpha && J.preferred == Provider::kokoro, [&] { return defaultID(J); });
    // voiceAfterInstall takes the saved row and the capability as it is now, and returns the voice
    // to move to, or nothing when the row should stay.
    check("after the install, Japanese on Kyoko moves to Kokoro",
          Editor::voiceAfterInstall(row("ja-JP", Provider::apple, kyoko.id), J) == alpha);
    // K has the pack but no Japanese timings. Having the engine is not enough: a move from Kyoko
    // would trade words for one block, so the result is empty.
    check("while Kokoro Japanese has no timings: Kyoko, and no switch to one block",
          K.defaultVoice() == kyoko && !Editor::voiceAfterInstall(row("ja-JP", Provider::apple, kyoko.id), K));
    // An engine voice is not kept here for being one: the Supertonic row gives way to Kokoro,
    // which times words.
    check("after the install, Japanese on Supertonic moves to Kokoro",
          Editor::voiceAfterInstall(row("ja-JP", Provider::supertonic, "st_ja_F1"), J) == alpha);
    check(
        "once Kokoro Japanese has word timings: default and switch move to Kokoro",
        L_.defaultVoice() == alpha && Editor::voiceAfterInstall(row("ja-JP", Provider::apple, kyoko.id), L_) == alpha);
    // spanishAria was passed in but is missing from M.voices, so hidden means left out of the list
    // and not only passed over as the default.
    check("Spanish keeps Kokoro (words, aligned by the app), Supertonic hidden",
          M.defaultVoice() == dora && !holds(M.voices, spanishAria), [&] { return defaultID(M); });
    // Each code is a full locale and is checked against the registry's real list, so a language
    // dropped from that list shows up here by name.
    for (const char* code : {"en-GB", "en-US", "es-ES", "fr-FR", "it-IT", "pt-BR", "hi-IN", "ja-JP", "zh-CN"})
        check(QStringLiteral("Kokoro ") + code + " graded words",
              ProviderRegistry::wordTiming(Provider::kokoro, code, timed) == WordTiming::words);
    // The same provider and locale give a different grade when the timed set changes, so the grade
    // follows the set passed in.
    check("Kokoro graded one block where the engine does not time it",
          ProviderRegistry::wordTiming(Provider::kokoro, "ja-JP", onlyEn) == WordTiming::block);
    check("English: Kokoro, with Supertonic still hidden", N.defaultVoice() == heart && !holds(N.voices, englishAria),
          [&] { return defaultID(N); });
    // hasUpgrade is false for Chinese, so the offer on Tingting can only be the in-app one, which
    // needs timed Chinese and the missing pack.
    check("Chinese without its extra: Tingting, with Kokoro's Chinese offered in the app",
          O.defaultVoice() == tingting && O.upgrade(tingting) == VoiceUpgrade::inApp(zhPack),
          [&] { return printed(O.upgrade(tingting)); });
    check("Chinese with its extra: Kokoro, and Tingting moves to it after the install",
          P.defaultVoice() == xiaobei &&
              Editor::voiceAfterInstall(row("zh-CN", Provider::apple, tingting.id), P) == xiaobei);
    // Only English is timed, so the in-app offer is out, and with hasUpgrade false there is no
    // macOS route to fall back on as there is for G.
    check("Chinese while Kokoro Chinese has no timings: no offer over Tingting",
          Q.upgrade(tingting) == VoiceUpgrade::none());
    {
        const AppLanguage saved = L10n::language();
        L10n::use(AppLanguage::english);
        const auto alert = Editor::upgradeAlert(VoiceUpgrade::inApp(jaPack), "ja-JP");
        // The text is copied before the language is restored, and the check's detail prints that
        // copy.
        const QString text = alert ? alert->informativeText : QString();
        L10n::use(saved);
        check("in-app offer does not claim a macOS voice", !text.contains("macOS"), [text] { return text; });
    }
    // N has no missing extra and Kokoro as its default, so a row on Samantha moves to heart, as
    // the Japanese and Chinese rows do.
    check("after the install, English on a macOS voice moves to Kokoro",
          Editor::voiceAfterInstall(row("en-US", Provider::apple, samantha.id), N) == heart);
    // The row is already on Kokoro, the provider an install would move it to, so nothing is
    // returned and the user's choice stands.
    check("after the install, an engine voice already chosen stays",
          !Editor::voiceAfterInstall(row("en-US", Provider::kokoro, "af_heart"), N));
    // R still names the missing pack, so its Kokoro voices cannot be used yet and the row must not
    // be moved to one.
    check("a dry-run install (extra still missing) changes nothing",
          !Editor::voiceAfterInstall(row("ja-JP", Provider::apple, kyoko.id), R));

    // The first argument says whether engine voices are in the list, the second whether the list
    // came from the saved copy. Either a missing engine or a saved copy is enough to refresh.
    check("refresh when the list came from the saved copy", VoiceCatalog::shouldRefresh(true, true));
    check("refresh when engine voices are missing", VoiceCatalog::shouldRefresh(false, false));
    check("no refresh when the list is live", !VoiceCatalog::shouldRefresh(true, false));

    // The name expected is the part after the last dot of the identifier, which can still be shown
    // when the voice itself is gone.
    const QString vanished = QStringLiteral("com.apple.voice.super-compact.ja-JP.Kyoko");
    check("a vanished Apple voice is named, not shown raw", VoicePickerButton::displayName(vanished) == "Kyoko",
          [&] { return VoicePickerButton::displayName(vanished); });

    // The added ending makes an identifier that no system voice should have, so the synthesizer
    // has to choose another.
    const QString gone = QStringLiteral("com.apple.voice.super-compact.en-US.Samantha-gone");
    const QString stand = RunSynthesizer::appleVoiceID(LanguagePref{QStringLiteral("en-US"), Provider::apple, gone});
    // Two conditions are needed: a different id alone could be just as absent, so the replacement
    // is also looked up among the installed voices.
    check("a vanished Apple voice reads with one that exists",
          stand != gone && SystemVoices::installed(stand).has_value(), [&] { return stand; });

    // The exact-identifier rule, with a look-up that answers every id with one voice.
    std::optional<SystemVoice> probe = SystemVoices::withIdentifier("com.apple.voice.compact.en-US.Samantha");
    // Which voices exist depends on the Mac, so the first one of the full list will do when
    // Samantha is absent. With none at all, the rule cannot be tried and this is reported as a
    // setup failure.
    if (!probe) {
        const std::vector<SystemVoice> all = SystemVoices::all();
        if (!all.empty()) probe = all.front();
    }
    if (!probe) {
        UnitTests::setupFailure("a macOS voice to test the id rule with");
    } else {
        // Imitates a system that answers an unknown identifier with some voice instead of nothing.
        // installed must therefore compare the identifier of the answer with the one asked for.
        const SystemVoices::Lookup answersAll = [probe](const QString&) { return probe; };
        check("macOS 15's Samantha for a Korean voice id is not that voice",
              !SystemVoices::installed("com.apple.voice.compact.ko-KR.Yuna", answersAll));
        // The same rule for an id that belongs to an engine: an answer from the system must not
        // make st_ko_F3 look like a macOS voice.
        check("macOS 15's Samantha for an engine voice id is not that voice",
              !SystemVoices::installed("st_ko_F3", answersAll));
        // The other side of the rule: the identifier matches, so the voice comes through whole.
        check("a voice with exactly the id asked is returned",
              SystemVoices::installed(probe->identifier, answersAll) == probe);
    }

    // Only the id is passed, so the name must come from data the app has itself, and a row can be
    // labelled before any engine has answered. The next check asks the same of Kokoro.
    check("a Supertonic voice is named without the engine's list", VoicePickerButton::displayName("st_ko_F3") == "Mira",
          [] { return VoicePickerButton::displayName("st_ko_F3"); });
    check("a Kokoro voice is named without the engine's list", VoicePickerButton::displayName("af_bella") == "Bella",
          [] { return VoicePickerButton::displayName("af_bella"); });
}
