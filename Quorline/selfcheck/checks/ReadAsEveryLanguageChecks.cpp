// Every supported reading language chosen under Read as, on an English
// paragraph holding a Korean name: the hold, its log line, the voice of each
// sentence, text in the language's own script, and going back to Auto.
#include "reading/Reader.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/ReaderFixtures.h"
#include "synthesis/VoiceRecords.h"

using ReaderFixtures::u;

namespace {

// Builds 39 entries: English and Korean first, then 8 Kokoro, 24 Supertonic and 5 Apple languages.
// Supertonic ids come from the two-letter prefix, so "de-DE" gives "st_de_M1". Portuguese appears
// twice, pt-BR under Kokoro and pt-PT under Supertonic, which is why later code compares full
// codes. The first two entries must equal the base pair in the check group, since the loop there
// does not declare them again.
std::vector<LanguagePref> everyLanguage() {
    std::vector<LanguagePref> out{{"en-US", Provider::kokoro, "af_bella"}, {"ko-KR", Provider::supertonic, "st_ko_F2"}};
    const std::vector<std::pair<const char*, const char*>> kokoro = {
        {"en-GB", "bf_emma"}, {"es-ES", "ef_dora"},  {"fr-FR", "ff_siwis"}, {"it-IT", "if_sara"},
        {"pt-BR", "pf_dora"}, {"hi-IN", "hf_alpha"}, {"ja-JP", "jf_alpha"}, {"zh-CN", "zf_xiaobei"},
    };
    for (const auto& [code, voice] : kokoro) out.push_back({code, Provider::kokoro, voice});
    for (const char* code : {"ar-SA", "bg-BG", "cs-CZ", "da-DK", "de-DE", "el-GR", "et-EE", "fi-FI",
                             "hr-HR", "hu-HU", "id-ID", "lt-LT", "lv-LV", "nl-NL", "pl-PL", "pt-PT",
                             "ro-RO", "ru-RU", "sk-SK", "sl-SI", "sv-SE", "tr-TR", "uk-UA", "vi-VN"}) {
        const QString c = u(code);
        out.push_back({c, Provider::supertonic, "st_" + c.left(2) + "_M1"});
    }
    for (const char* code : {"th-TH", "he-IL", "nb-NO", "ca-ES", "ms-MY"}) {
        const QString c = u(code);
        out.push_back({c, Provider::apple, "com.apple.voice.compact." + c + ".x"});
    }
    return out;
}

// Keyed by the two-letter prefix and limited to languages whose sample is not in Latin script; the
// others find no entry and skip the script check. The static table is handed out by reference, so
// the find() and end() iterators taken from separate calls belong to the same container.
const QHash<QString, QString>& greetings() {
    static const QHash<QString, QString> table{
        {"ar", u("مرحبا")}, {"bg", u("Здравей")},    {"el", u("Γεια σου")}, {"hi", u("नमस्ते")},
        {"ja", u("こんにちは")}, {"ru", u("Привет")}, {"uk", u("Привіт")},   {"zh", u("你好")},
        {"th", u("สวัสดี")},  {"he", u("שלום")},    {"ko", u("안녕하세요")},
    };
    return table;
}

}  // namespace

QL_CHECK_GROUP(readAsEveryLanguage) {
    using UnitTests::check;
    const LanguagePref baseEnglish{"en-US", Provider::kokoro, "af_bella"};
    const LanguagePref baseKorean{"ko-KR", Provider::supertonic, "st_ko_F2"};
    const QString meeting = ReaderFixtures::meetingParagraph();
    const QStringList meetingTexts = ReaderFixtures::sentenceTexts(meeting);
    const QString koreanNotes = u("회의 자료는 Notion에 올려 두었으니 미리 확인해 주세요. 내일 오전에 다시 이야기해요.");

    // The flag is static on Reader and so outlives this group. Its earlier value is put back on
    // the last line; an early return in between would leave it set for later checks.
    const bool savedHold = Reader::testHoldGeneration;
    Reader::testHoldGeneration = true;

    for (const LanguagePref& lang : everyLanguage()) {
        const QString prefix = "read as " + lang.code + " (" + Providers::rawValue(lang.provider) + ")";
        std::vector<LanguagePref> declared{baseEnglish, baseKorean};
        // English and Korean are already declared, so they are not added a second time: those two
        // rounds run with two languages, the others with three.
        if (lang.code != "en-US" && lang.code != "ko-KR") declared.push_back(lang);
        const VoicePlanning::Hold h = VoicePlanning::hold(meetingTexts, declared, lang.code, VoicePlanning::oneVoiceForMixes.load());

        // Works out the voices for each sentence in two steps: a voice for the whole sentence wins
        // if there is one, otherwise each run is matched to a declared language and gives its
        // voice. The result has one list per sentence, with one entry per run when the sentence is
        // split.
        std::vector<QStringList> voices;
        for (const QString& text : meetingTexts) {
            const auto runs = VoicePlanning::runs(text, declared, lang.code);
            QStringList list;
            if (const auto whole = VoicePlanning::wholeSentenceVoice(text, runs, h.voice, false)) {
                list << whole->voice;
            } else {
                for (const LanguageRun& r : runs) {
                    // A run's code is optional. An empty one equals no declared code, so it ends
                    // up as the dash below and makes the comparison fail visibly.
                    const auto it = std::find_if(declared.begin(), declared.end(),
                                                 [&](const LanguagePref& l) { return r.code == l.code; });
                    list << (it == declared.end() ? u("—") : it->voice);
                }
            }
            voices.push_back(list);
        }
        // An index past the end gives an empty list, so a paragraph split into fewer sentences
        // fails the checks instead of reading out of bounds.
        auto voicesAt = [&](size_t i) { return i < voices.size() ? voices[i] : QStringList(); };

        // With de-DE the hold must be st_de_M1; with fr-FR, a Kokoro language, there must be no
        // held voice at all, although it was chosen just the same.
        const bool heldRight = lang.provider == Provider::supertonic ? (h.voice && h.voice->voice == lang.voice) : !h.voice;
        check(prefix + ": held only in a Supertonic voice", heldRight,
              [&] { return ReaderFixtures::voiceOr(h.voice, u("routed")); });
        const auto line = h.logLine();
        check(prefix + ": the log names it", line && line->contains("read as " + lang.code),
              [&] { return line.value_or(u("nil")); });
        check(prefix + ": English sentences in its voice",
              voicesAt(0) == QStringList{lang.voice} && voicesAt(2) == QStringList{lang.voice}, [&] {
                  QStringList printed;
                  for (const QStringList& l : voices) printed << Describe::textList(l);
                  return Describe::list(printed);
              });
        // The middle sentence starts with the Korean name. Read as Korean, it needs a single
        // voice; for any other choice it must split in two, such as st_ko_F2 then ff_siwis for
        // French. That also goes for a held language like German, so a hold must not swallow the
        // name.
        const QStringList nameVoices =
            lang.code == "ko-KR" ? QStringList{"st_ko_F2"} : QStringList{"st_ko_F2", lang.voice};
        check(prefix + ": the Korean name stays in st_ko", voicesAt(1) == nameVoices,
              [&] { return Describe::textList(voicesAt(1)); });

        const auto sample = greetings().find(lang.code.left(2));
        if (sample != greetings().end()) {
            const QString scriptSentence = "She said " + *sample + " and smiled.";
            for (const LanguagePref& chosen : {baseEnglish, baseKorean}) {
                // Choosing the language itself would prove nothing about its script being kept, so
                // Korean is tried only against English and the other sampled languages against
                // both.
                if (chosen.code == lang.code) continue;
                const auto runs = VoicePlanning::runs(scriptSentence, declared, chosen.code);
                // Looks for one run that contains the complete greeting. If the greeting is
                // divided between runs, as could happen at the space in the Greek one, nothing
                // matches and the check fails.
                const auto first = std::find_if(runs.begin(), runs.end(), [&](const LanguageRun& r) {
                    return scriptSentence.mid(r.range.location, r.range.length).contains(*sample);
                });
                check(prefix + ": its script stays " + lang.code + " when " + chosen.code + " is chosen",
                      first != runs.end() && first->code == lang.code, [&] {
                          QString out;
                          for (const LanguageRun& r : runs)
                              out += "[" + r.code.value_or(u("—")) + "] " +
                                     scriptSentence.mid(r.range.location, r.range.length);
                          return out;
                      });
            }
        }

        // Chooses the language and then clears it, so that the two checks below see what is left
        // behind after a choice rather than a fresh Reader.
        auto backToAuto = [&](const QString& text) {
            const auto reader = Reader::make(text, "af_bella", 1.0, declared, std::nullopt, false);
            reader->setReadAs(lang.code);
            reader->setReadAs(std::nullopt);
            return reader;
        };
        {
            const auto reader = backToAuto(meeting);
            check(prefix + ", then Auto: routed again", !reader->readAs() && !reader->sharedVoice(),
                  [&] { return ReaderFixtures::voiceOr(reader->sharedVoice(), u("routed")); });
        }
        {
            // The opposite outcome from the meeting text: Auto must hold again, and in the Korean
            // voice even when another Supertonic language is declared and was chosen a moment
            // earlier.
            const auto reader = backToAuto(koreanNotes);
            check(prefix + ", then Auto: a Korean read held again",
                  reader->sharedVoice() && reader->sharedVoice()->voice == "st_ko_F2",
                  [&] { return ReaderFixtures::voiceOr(reader->sharedVoice(), u("routed")); });
        }
    }

    const LanguagePref japanese{"ja-JP", Provider::kokoro, "jf_alpha"};
    const LanguagePref thai{"th-TH", Provider::apple, "com.apple.voice.compact.th-TH.x"};
    // Only needsExtra varies between the two capabilities made here, so a different answer from
    // canSpeakNow can come from nothing else.
    auto japaneseCapability = [](std::optional<QString> extra) {
        LanguageCapability c;
        c.code = "ja-JP";
        c.name = "Japanese";
        c.preferred = Provider::kokoro;
        c.needsExtra = std::move(extra);
        c.hasUpgrade = false;
        c.kokoroTimed = ProviderRegistry::kokoroTimedLanguages();
        return c;
    };
    const LanguageCapability waiting = japaneseCapability(u("misaki[ja]"));
    const LanguageCapability ready = japaneseCapability(std::nullopt);
    using ProviderRegistry::canSpeakNow;
    check(u("Read as: a Kokoro language waiting for its extra is not choosable"), !canSpeakNow(japanese, waiting, false));
    check(u("Read as: a Kokoro language with its extra is choosable"), canSpeakNow(japanese, ready, false));
    // No capability at all means the voice list is not known yet, which must not be treated like a
    // missing extra: the answer is yes here but no for the waiting capability above.
    check(u("Read as: with no voice list yet, a Kokoro language is choosable"), canSpeakNow(japanese, std::nullopt, false));
    // The last argument says whether the macOS voice is installed. It alone decides between this
    // line and the next, while the Kokoro and Supertonic checks pass with it false.
    check(u("Read as: a macOS voice not installed is not choosable"), !canSpeakNow(thai, std::nullopt, false));
    check(u("Read as: an installed macOS voice is choosable"), canSpeakNow(thai, std::nullopt, true));
    check(u("Read as: a Supertonic language is choosable"), canSpeakNow(baseKorean, std::nullopt, false));

    Reader::testHoldGeneration = savedHold;
}
