// The partner table as a whole, which voices a read with a main language
// swaps in, and which Kokoro voices are fetched ahead for it.
#include <QHash>
#include <set>

#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/VoiceRecords.h"
#include "synthesis/VoicePartners.h"

namespace {

LanguagePref pref(const char* code, Provider provider, const char* voice) {
    return LanguagePref{QString::fromLatin1(code), provider, QString::fromLatin1(voice)};
}

// Reads the gender letter by position: index 1 in a Kokoro id (af_heart gives f), index 3 in a
// Supertonic id as the partner table writes it (st_F2 gives f). A full id such as st_ko_F1 has its
// language at index 3, so it must not be passed here. Ids too short give an empty string.
QString genderOf(const QString& id) {
    if (id.startsWith(QLatin1String("st_"))) return id.size() > 3 ? id.mid(3, 1).toLower() : QString();
    return id.size() > 1 ? id.mid(1, 1) : QString();
}

// Looks a partner up in the live table, so the checks follow the table when a pick changes. A
// missing row or letter gives "?", which matches no voice id and so fails the comparison that uses
// it.
QString partnerOf(const QString& voice, const QString& letter) {
    const auto& table = VoicePartnerTable::partners();
    auto row = table.find(voice);
    if (row == table.end()) return QStringLiteral("?");
    auto e = row->find(letter);
    return e == row->end() ? QStringLiteral("?") : *e;
}

// Prints one row for a failure message. The keys are sorted so that the same row prints the same
// way on each run, and a missing row prints like an empty one.
QString printedRow(const QString& voice) {
    const auto& table = VoicePartnerTable::partners();
    auto row = table.find(voice);
    if (row == table.end() || row->isEmpty()) return QStringLiteral("[:]");
    QStringList keys = row->keys();
    std::sort(keys.begin(), keys.end());
    QStringList pairs;
    for (const QString& k : keys) pairs << Describe::quoted(k) + ": " + Describe::quoted(row->value(k));
    return "[" + pairs.join(", ") + "]";
}

}  // namespace

// Checks the table itself first, then what partnered returns for different main languages, then
// the same with partners switched off, and last what voicesToFetch asks for. Several steps change
// shared switches in VoicePartners or the local installed function, and each puts them back before
// the next step relies on them.
QL_CHECK_GROUP(voicePartners) {
    using UnitTests::check;
    const LanguagePref englishHeart = pref("en-US", Provider::kokoro, "af_heart");
    const LanguagePref japaneseAlpha = pref("ja-JP", Provider::kokoro, "jf_alpha");
    const LanguagePref koreanF1 = pref("ko-KR", Provider::supertonic, "st_ko_F1");
    const LanguagePref frenchSiwis = pref("fr-FR", Provider::kokoro, "ff_siwis");
    const LanguagePref germanF1 = pref("de-DE", Provider::supertonic, "st_de_F1");
    const LanguagePref japaneseKumo = pref("ja-JP", Provider::kokoro, "jm_kumo");
    const LanguagePref englishBella = pref("en-US", Provider::kokoro, "af_bella");
    const LanguagePref koreanF2 = pref("ko-KR", Provider::supertonic, "st_ko_F2");
    const LanguagePref englishF1 = pref("en-US", Provider::supertonic, "st_en_F1");
    const LanguagePref englishMichael = pref("en-US", Provider::kokoro, "am_michael");
    const LanguagePref koreanYuna = pref("ko-KR", Provider::apple, "com.apple.voice.compact.ko-KR.Yuna");

    // A row whose voice equals its language's default here counts as not picked by the user and
    // may be swapped. Another voice, such as jm_kumo for Japanese, counts as picked and is kept.
    const QHash<QString, QString> defaults = {
        {"en-US", "af_heart"}, {"ja-JP", "jf_alpha"}, {"ko-KR", "st_ko_F1"},
        {"fr-FR", "ff_siwis"}, {"zh-CN", "zf_xiaobei"}, {"de-DE", "st_de_F1"},
    };
    const VoicePartners::DefaultVoice defaultVoice = [&](const QString& code) -> std::optional<QString> {
        auto it = defaults.find(code);
        if (it == defaults.end()) return std::nullopt;
        return *it;
    };
    const VoicePartners::Installed always = [](const QString&, const QString&) { return true; };
    // spoken holds this variable by reference, so giving it another function changes what later
    // calls see. always stays as the value to return to.
    VoicePartners::Installed installed = always;

    // Returns the voices in the order of the list, whichever language leads. A host of nullopt
    // stands for a read with no main language.
    auto spoken = [&](const std::vector<LanguagePref>& list, const std::optional<QString>& host) {
        QStringList out;
        for (const LanguagePref& p : VoicePartners::partnered(list, host, defaultVoice, installed)) out << p.voice;
        return out;
    };
    // Takes neither a main language nor an installed function: the fetch list has to cover
    // whichever language leads, and the voices may not be on the Mac yet.
    auto toFetch = [&](const std::vector<LanguagePref>& list) { return VoicePartners::voicesToFetch(list, defaultVoice); };
    const std::optional<QString> en = QStringLiteral("en-US");
    const std::optional<QString> ja = QStringLiteral("ja-JP");
    const std::optional<QString> ko = QStringLiteral("ko-KR");

    // 1-3: the table as a whole.
    const auto& table = VoicePartnerTable::partners();
    QStringList genderFails, languageFails;
    // A set, because the same partner can stand in many rows and should be reported once.
    std::set<QString> gradeFails;
    for (const QString& v : VoicePartnerTable::rowOrder()) {
        const auto& row = table[v];
        QStringList letters = row.keys();
        // Sorted so that failures are listed in a steady order.
        std::sort(letters.begin(), letters.end());
        for (const QString& l : letters) {
            const QString p = row[l];
            if (genderOf(v) != genderOf(p)) genderFails << v + QStringLiteral("\u2192") + p;
            // The key "st" asks for a Supertonic id. Other keys are the language letter that opens
            // a Kokoro id, so "j" fits jf_alpha and not af_heart.
            const bool fits = l == QLatin1String("st") ? p.startsWith(QLatin1String("st_")) : p.startsWith(l);
            if (!fits || p == v) languageFails << v + "[" + l + "]=" + p;
            // A Kokoro partner below the good grade is a failure only when the table also has a
            // well graded Kokoro voice with the same language letter. A language with no better
            // voice may therefore keep a weak partner. Gender is not compared here.
            if (!p.startsWith(QLatin1String("st_")) && !KokoroGrade::isGood(p)) {
                for (const QString& k : table.keys()) {
                    if (!k.startsWith(QLatin1String("st_")) && k.left(1) == p.left(1) && KokoroGrade::isGood(k)) {
                        gradeFails.insert(p);
                        break;
                    }
                }
            }
        }
    }
    check("every partner is the same gender as its voice", genderFails.isEmpty(), [&] { return genderFails.join(", "); });
    check("every partner speaks the language it is filed under, and is another voice", languageFails.isEmpty(),
          [&] { return languageFails.join(", "); });
    check("no partner is a voice the pickers leave out", gradeFails.empty(), [&] {
        QStringList l(gradeFails.begin(), gradeFails.end());
        return l.join(", ");
    });
    {
        // value gives an empty row when af_heart is absent, so the check fails with "[:]" as its
        // detail.
        const auto row = table.value(QStringLiteral("af_heart"));
        check("the defaults have partners: af_heart in Japanese, Chinese and Supertonic",
              row.contains("j") && row.contains("z") && row.contains("st"), [&] { return printedRow("af_heart"); });
    }

    // 5-19: who reads what with a main language.
    {
        const std::vector<LanguagePref> list = {englishHeart, japaneseAlpha};
        check("an English read says its Japanese in af_heart's Japanese partner",
              spoken(list, en) == QStringList{"af_heart", partnerOf("af_heart", "j")},
              [&] { return Describe::textList(spoken(list, en)); });
    }
    {
        const std::vector<LanguagePref> list = {englishHeart, koreanF1};
        // The table names a style without its language, so the expected id is built by cutting
        // "st_" and putting the language back: st_F2 would become st_ko_F2.
        check("\u2026and its Korean in af_heart's Supertonic partner style (the team's pick, Nov 20)",
              spoken(list, en) == QStringList{"af_heart", "st_ko_" + partnerOf("af_heart", "st").mid(3)},
              [&] { return Describe::textList(spoken(list, en)); });
    }
    {
        // st_de_F1 is the German default, so it is not kept for being picked. It stays because the
        // swap from a Kokoro voice to a Supertonic style is limited to certain languages.
        const std::vector<LanguagePref> list = {englishHeart, germanF1};
        check("\u2026but keeps German, which wasn't heard, in its own voice",
              spoken(list, en) == QStringList{"af_heart", "st_de_F1"}, [&] { return Describe::textList(spoken(list, en)); });
    }
    {
        // The set is shared by the whole process. The result is taken while it is empty and the
        // set is restored at once; the detail prints got, since a new call would run with the swap
        // back on.
        const QSet<QString> saved = VoicePartners::kokoroToSupertonic;
        VoicePartners::kokoroToSupertonic.clear();
        const std::vector<LanguagePref> list = {englishHeart, koreanF1};
        const QStringList got = spoken(list, en);
        VoicePartners::kokoroToSupertonic = saved;
        check("with the Korean swap off, Korean keeps its own voice", got == QStringList{"af_heart", "st_ko_F1"},
              [&] { return Describe::textList(got); });
    }
    {
        const std::vector<LanguagePref> list = {englishHeart, japaneseKumo};
        check("a Japanese voice the user picked is kept", spoken(list, en) == QStringList{"af_heart", "jm_kumo"},
              [&] { return Describe::textList(spoken(list, en)); });
    }
    {
        // af_bella is not the English default, but what keeps it is that English leads the read.
        const QStringList got = spoken({englishBella, japaneseAlpha}, en);
        check("the main language keeps its own voice, picked or not", !got.isEmpty() && got.first() == "af_bella");
    }
    {
        // The swap works on the first row here although the second one leads: English gives way
        // and the order stays as listed.
        const std::vector<LanguagePref> list = {englishHeart, japaneseAlpha};
        check("a Japanese read keeps jf_alpha and says English in its partner",
              spoken(list, ja) == QStringList{partnerOf("jf_alpha", "a"), "jf_alpha"},
              [&] { return Describe::textList(spoken(list, ja)); });
    }
    {
        // Both voices are Supertonic, so no table row is needed. The leading style F2 is carried
        // over to German, and st_de_F1 becomes st_de_F2.
        const std::vector<LanguagePref> list = {germanF1, koreanF2};
        check("a Supertonic read's other Supertonic language is the same style",
              spoken(list, ko) == QStringList{"st_de_F2", "st_ko_F2"}, [&] { return Describe::textList(spoken(list, ko)); });
    }
    {
        // The English default is af_heart, so st_en_F1 counts as picked and does not follow the
        // leading style.
        const std::vector<LanguagePref> list = {englishF1, koreanF2};
        check("\u2026but a Supertonic English voice the user picked is kept",
              spoken(list, ko) == QStringList{"st_en_F1", "st_ko_F2"}, [&] { return Describe::textList(spoken(list, ko)); });
    }
    {
        // The row is looked up as st_F2, without the ko of the full id, because the table keeps
        // one row per style for all languages.
        const std::vector<LanguagePref> list = {englishHeart, koreanF2};
        check("a Supertonic read's Kokoro language takes the style's partner",
              spoken(list, ko) == QStringList{partnerOf("st_F2", "a"), "st_ko_F2"},
              [&] { return Describe::textList(spoken(list, ko)); });
    }
    {
        // ff_siwis is the French default and so could be swapped, but with no French entry for
        // am_michael the voice already in the row stays.
        const std::vector<LanguagePref> list = {englishMichael, frenchSiwis};
        check("a man's voice has no French partner, so French keeps its only voice",
              spoken(list, en) == QStringList{"am_michael", "ff_siwis"}, [&] { return Describe::textList(spoken(list, en)); });
    }
    {
        const QStringList got = spoken({englishHeart, koreanYuna}, en);
        check("a macOS voice is never swapped", !got.isEmpty() && got.last() == "com.apple.voice.compact.ko-KR.Yuna");
    }
    check("with no main language, every voice is kept",
          spoken({englishHeart, japaneseAlpha}, std::nullopt) == QStringList{"af_heart", "jf_alpha"});
    {
        QStringList got;
        // With no defaults to compare with, no voice can be told to be unpicked. partnered is
        // called directly because spoken is tied to the defaults above.
        const VoicePartners::DefaultVoice none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        for (const LanguagePref& p : VoicePartners::partnered({englishHeart, japaneseAlpha}, en, none, always)) got << p.voice;
        check("with no voice list known yet, every voice is kept", got == QStringList{"af_heart", "jf_alpha"});
    }
    {
        const QString notThere = partnerOf("af_heart", "j");
        // Rejects only the Japanese partner. Japanese then falls back to its own voice, not to
        // some other partner.
        installed = [notThere](const QString&, const QString& voice) { return voice != notThere; };
        const std::vector<LanguagePref> list = {englishHeart, japaneseAlpha};
        const bool ok = spoken(list, en) == QStringList{"af_heart", "jf_alpha"};
        // Taken before installed is put back, and captured by value, so the detail shows the
        // result the check was made on.
        const QStringList detail = spoken(list, en);
        installed = always;
        check("a partner never read on this Mac is not used: it could not read offline", ok,
              [detail] { return Describe::textList(detail); });
    }

    // 20-21: partners off.
    VoicePartners::enabled = false;
    check("with partners off, every voice is kept", spoken({englishHeart, japaneseAlpha}, en) == QStringList{"af_heart", "jf_alpha"});
    {
        // Korean F1 is in the list to show that a declared Supertonic voice is not fetched.
        const std::vector<LanguagePref> list = {englishHeart, japaneseAlpha, koreanF1};
        const QStringList got = toFetch(list);
        check("with partners off, only the declared Kokoro voices are fetched ahead", got == QStringList{"af_heart", "jf_alpha"},
              [&] { return Describe::textList(toFetch(list)); });
    }
    // The switch is global. Left off, it would turn the fetching checks below into checks of the
    // plain list.
    VoicePartners::enabled = true;

    // 22-25: fetching ahead.
    {
        const QStringList got = toFetch({englishHeart, japaneseAlpha});
        // The result is compared as a set, so its order is free. Comparing the sizes as well
        // catches a voice listed twice.
        const QSet<QString> expected = {"af_heart", "jf_alpha", partnerOf("af_heart", "j"), partnerOf("jf_alpha", "a")};
        check("English + Japanese fetches both voices and both partners, so either can lead a read",
              QSet<QString>(got.begin(), got.end()) == expected && got.size() == expected.size(),
              [got] { return Describe::textList(got); });
    }
    {
        const std::vector<std::vector<LanguagePref>> lists = {
            {englishHeart, japaneseAlpha},
            {englishHeart, koreanF2},
            {englishHeart, japaneseKumo, koreanF1},
            {englishMichael, frenchSiwis},
        };
        bool ok = true;
        for (const auto& list : lists) {
            const QStringList fetched = toFetch(list);
            const QSet<QString> f(fetched.begin(), fetched.end());
            // Each language takes a turn as the main one, and each Kokoro voice that results must
            // be in the fetch list. With English and st_ko_F2, for example, a Korean read needs
            // the English partner of F2. always is used so that no partner is dropped for not
            // being installed yet.
            for (const LanguagePref& host : list) {
                for (const LanguagePref& p : VoicePartners::partnered(list, host.code, defaultVoice, always)) {
                    if (p.provider == Provider::kokoro && !f.contains(p.voice)) {
                        ok = false;
                        break;
                    }
                }
                // A break leaves one loop only, so ok is tested again at each level to stop at the
                // first gap.
                if (!ok) break;
            }
            if (!ok) break;
        }
        check("every voice a read can swap in is fetched ahead, whichever language leads", ok);
    }
    {
        const std::vector<LanguagePref> list = {englishHeart, japaneseKumo};
        // Japanese is picked, so af_heart's Japanese partner is not expected. English is on its
        // default and can give way in a Japanese read, so kumo's English partner is. The set
        // merges that partner with af_heart if they are the same voice.
        std::set<QString> expected = {"af_heart", "jm_kumo", partnerOf("jm_kumo", "a")};
        // Compared as a list, so voicesToFetch must return the ids in sorted order here.
        const QStringList want(expected.begin(), expected.end());
        check("a picked voice is fetched, but takes no partner of its own language", toFetch(list) == want,
              [&] { return Describe::textList(toFetch(list)); });
    }
    {
        const QStringList first = toFetch({koreanF2, koreanYuna});
        // Korean may be swapped to another Supertonic style in an English read, and that style
        // must stay out of the list too.
        const QStringList second = toFetch({englishHeart, koreanF1});
        const bool noStyles = std::none_of(second.begin(), second.end(), [](const QString& id) { return id.startsWith("st_"); });
        check("Supertonic styles and macOS voices are never fetched", first.isEmpty() && noStyles,
              [&] { return Describe::textList(first) + " " + Describe::textList(second); });
    }
}
