// The "one voice for mixes" setting: off by default and kept in the settings;
// when on, a mixed-language reading is held sentence by sentence in one
// Supertonic voice whose style follows the first declared voice.
#include "core/Prefs.h"
#include "reading/Reader.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/ReaderFixtures.h"
#include "synthesis/EngineLanguages.h"

using ReaderFixtures::u;

namespace {

QString describe(const VoicePlanning::Hold& h) {
    if (!h.voice) return u("none");
    return h.voice->voice + (h.bySentence ? u(" by sentence") : QString());
}

}  // namespace

QL_CHECK_GROUP(oneVoiceForMixes) {
    using UnitTests::check;
    const LanguagePref english{"en-US", Provider::kokoro, "af_bella"};
    const LanguagePref japanese{"ja-JP", Provider::kokoro, "jf_alpha"};
    const LanguagePref spanish{"es-ES", Provider::kokoro, "ef_dora"};
    const LanguagePref chinese{"zh-CN", Provider::kokoro, "zf_xiaobei"};
    const LanguagePref korean{"ko-KR", Provider::supertonic, "st_ko_F3"};
    const LanguagePref macEnglish{"en-US", Provider::apple, "com.apple.voice.compact.en-US.Samantha"};

    // The last sentence holds both languages itself, so the mix is inside a sentence as well as
    // between sentences.
    const QString jaEn = u("今日は会議があります。The deck is on Notion. 了解です、I'll update the doc by Friday.");
    const QString spanishMix = u("Mañana tenemos la reunión con el equipo. The slides are ready.");
    const QString chineseMix = u("我们明天开会。The deck is on Notion.");
    const QString jaZhMix = u("今日は会議があります。我们明天开会。The deck is ready.");
    const QString englishOnly = u("The deck is on Notion. I'll update the doc by Friday.");
    const QString koreanMeeting = ReaderFixtures::koreanMeetingRead();
    const QString jaEnKorean = jaEn + u(" 자료는 Notion에 있어요.");
    // Mostly Japanese with one English word, so that the main language differs from the first
    // declared voice, which is English in the case that uses it.
    const QString japaneseOneWord = u("今日は会議があります。明日も会議があります。Fine.");

    // The set of Supertonic languages is shared state outside this group. It is saved here and put
    // back on the last line, so an early return added in between would leave the test set in place
    // for whatever runs next.
    const QSet<QString> savedSupertonic = ProviderRegistry::supertonicLanguages();
    // Chinese is not in this set, and the routed Chinese cases below rest on that.
    const QSet<QString> eight{"en", "ko", "ja", "es", "fr", "pt", "it", "de"};
    ProviderRegistry::noteSupertonicLanguages(eight);

    // Passes the setting explicitly, so these cases do not depend on the app's flag.
    auto holdOf = [](const QString& text, const std::vector<LanguagePref>& over, bool oneVoice) {
        return VoicePlanning::hold(ReaderFixtures::sentenceTexts(text), over, std::nullopt, oneVoice);
    };
    // The hold is made again for the detail from the same inputs.
    auto expect = [&](const QString& name, const QString& text, const std::vector<LanguagePref>& over, bool oneVoice,
                      const std::function<bool(const VoicePlanning::Hold&)>& holds) {
        check(name, holds(holdOf(text, over, oneVoice)), [=] { return describe(holdOf(text, over, oneVoice)); });
    };
    auto noVoice = [](const VoicePlanning::Hold& h) { return !h.voice; };

    check(u("one voice for mixes is off by default"), !Prefs().oneVoiceForMixes);
    {
        // The key is absent from this config, so decoding has to succeed and leave the setting at
        // its default.
        const auto old = Prefs::decode(QByteArray(R"({"speed": 1.2})"));
        check(u("an old config without it reads as off"), old && !old->oneVoiceForMixes);
    }
    {
        Prefs p;
        p.oneVoiceForMixes = true;
        // encode can come back empty; the guard turns that into a failed check instead of a
        // dereference of nothing.
        const auto bytes = p.encode();
        const auto back = bytes ? Prefs::decode(*bytes) : std::nullopt;
        check(u("the setting is saved"), back && back->oneVoiceForMixes);
    }
    // Has to run before the flag is switched on further down.
    check(u("the app's flag starts off"), !VoicePlanning::oneVoiceForMixes.load());

    // Only the ending is compared, because the style is what comes from af_bella; the language
    // part of the name is settled by the text.
    expect(u("ja+en, setting on: held in af_bella's Supertonic partner (F2)"), jaEn, {english, japanese}, true,
           [](const VoicePlanning::Hold& h) {
               return h.voice && h.voice->provider == Provider::supertonic && h.bySentence && h.voice->voice.endsWith("_F2");
           });
    expect(u("ja+en, setting off: routed"), jaEn, {english, japanese}, false, noVoice);
    // Leaves out the last argument, so the result comes from the flag, which is still off at this
    // point.
    check(u("ja+en, default argument follows the app's flag (off)"),
          !VoicePlanning::hold(ReaderFixtures::sentenceTexts(jaEn), {english, japanese}, std::nullopt).voice);
    expect(u("es+en, setting on: held"), spanishMix, {english, spanish}, true,
           [](const VoicePlanning::Hold& h) { return h.bySentence; });
    expect(u("zh+en, setting on: routed (no Chinese in Supertonic)"), chineseMix, {english, chinese}, true, noVoice);
    // One Chinese sentence is enough to route the whole read, although English and Japanese are
    // both covered.
    expect(u("any Chinese in the read: routed"), jaZhMix, {english, japanese, chinese}, true, noVoice);
    // What counts is the languages found in the text: a declared Chinese voice that the read does
    // not need changes nothing.
    expect(u("Chinese declared but not in the read: held"), jaEn, {english, japanese, chinese}, true,
           [](const VoicePlanning::Hold& h) { return h.bySentence; });
    expect(u("one language only: routed, Kokoro as always"), englishOnly, {english, japanese}, true, noVoice);

    // Japanese is taken out of the covered set for a single call. The result is kept in a bool so
    // that the full set is back before the check and the cases after it.
    ProviderRegistry::noteSupertonicLanguages({"en", "ko"});
    const bool narrowRouted = !holdOf(jaEn, {english, japanese}, true).voice;
    ProviderRegistry::noteSupertonicLanguages(eight);
    check(u("not covered by Supertonic on this Mac: routed"), narrowRouted);

    {
        // A Korean and English read gets the declared Korean voice itself and is not marked as
        // held by sentence, even with the setting on.
        const auto h = holdOf(koreanMeeting, {english, korean}, true);
        check(u("ko+en, setting on: held in Korean as before"), h.voice == korean && !h.bySentence,
              [h] { return describe(h); });
    }
    check(u("Korean present in a ja+en read: routed, as Korean is not covered"),
          !holdOf(jaEnKorean, {english, japanese, korean}, true).bySentence);
    // The two halves of the name have different sources: Japanese, the main language, gives
    // "st_ja", and af_bella, the first declared voice, gives "F2".
    expect(u("the style follows the primary voice, not the main language"), japaneseOneWord, {english, japanese}, true,
           [](const VoicePlanning::Hold& h) { return h.voice && h.voice->voice == "st_ja_F2"; });
    // The first declared voice is st_ko_F3, so F3 is expected although the text has no Korean in
    // it.
    expect(u("a Supertonic primary keeps its own style"), jaEn, {korean, english, japanese}, true,
           [](const VoicePlanning::Hold& h) { return h.voice && h.voice->voice.endsWith("_F3"); });
    // Only the prefix is compared: the voice must be a Supertonic one, and its exact style is left
    // open.
    expect(u("a macOS primary takes the main language's partner"), jaEn, {macEnglish, japanese}, true,
           [](const VoicePlanning::Hold& h) { return h.voice && h.voice->voice.startsWith("st_"); });

    // Routes one sentence, then asks for a single voice for all of it, starting from st_ja_F2. The
    // F2 style should stay while the language part follows the sentence.
    auto sentence = [&](const QString& text) {
        const auto runs = LanguageRouter::route(text, {english, japanese}, std::nullopt);
        const auto v = VoicePlanning::wholeSentenceVoice(text, runs, LanguagePref{"ja-JP", Provider::supertonic, "st_ja_F2"}, true);
        return ReaderFixtures::voiceOr(v, u("none"));
    };
    {
        // The Japanese names must not split the sentence or pull it over to Japanese; the voice
        // moves from st_ja_F2 to st_en_F2.
        const QString got = sentence(u("I had ramen at 一蘭 in 渋谷 yesterday."));
        check(u("an English sentence with a Japanese name: the style in English"), got == "st_en_F2", [got] { return got; });
    }
    {
        const QString got = sentence(u("今日はVisual Studio Codeを使って説明します。"));
        check(u("a Japanese sentence with English words: the style in Japanese"), got == "st_ja_F2", [got] { return got; });
    }

    // The flag is shared by the whole program. It stays on for the next two blocks and must be off
    // again before the last reader is made.
    VoicePlanning::oneVoiceForMixes = true;
    {
        // Both declared voices are Kokoro ones, so a Supertonic provider here would mean the
        // picker had taken the shared voice instead.
        const auto l = VoicePlanning::panelLanguage(jaEn, {english, japanese}, std::nullopt);
        check(u("the panel's picker stays on a declared voice"), l && l->provider != Provider::supertonic);
    }
    {
        const auto reader = Reader::make(jaEn, "af_bella", 1.0, {english, japanese}, std::nullopt, false);
        // Switched off after the reader is made but before it is questioned, so the check also
        // shows that a read keeps the setting it started with.
        VoicePlanning::oneVoiceForMixes = false;
        check(u("a read started with the setting on is held by sentence"),
              reader->sharedBySentence() && reader->sharedVoice() &&
                  reader->sharedVoice()->provider == Provider::supertonic);
    }
    {
        // The same arguments as before with the flag now off, so the flag alone accounts for the
        // different result.
        const auto reader = Reader::make(jaEn, "af_bella", 1.0, {english, japanese}, std::nullopt, false);
        check(u("a read started with the setting off is routed"), !reader->sharedVoice() && !reader->sharedBySentence());
    }

    ProviderRegistry::noteSupertonicLanguages(savedSupertonic);
}
