/*
 * Matches voices across languages, so that text in a second language can be read by a voice paired
 * with the host language's voice. A fixed table maps each voice to its partners; key() finds the
 * row for a host and partner() builds the target's new preference from it. partnered() applies
 * this to a language list for reading, and voicesToFetch() works out in advance which Kokoro
 * voices such pairings could need. missing() narrows those to the ones the catalogue knows but has
 * not fetched, and fetch() asks the engine to download a list of ids. The pairing switch and the
 * set of languages open to Kokoro hosts are shared globals.
 */
#include "synthesis/VoicePartners.h"

#include <algorithm>
#include <set>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/process/Http.h"
#include "platform/queues/MainQueue.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/VoiceCatalog.h"

#include <nlohmann/json.hpp>

namespace VoicePartnerTable {
namespace {
// One table row: the host voice, and its partner under each target letter. The letter is the first
// one of a Kokoro voice id, while "st" stands for the Supertonic style.
struct RowData {
    const char* key;
    std::vector<std::pair<const char*, const char*>> entries;
};
// A row has no entry for its own letter, and the Supertonic rows have none for "st". Some rows
// leave out more: am_adam has no "f", so a target such as ff_siwis finds no partner there. Readers
// must treat a missing entry as normal.
const std::vector<RowData>& data() {
    // clang-format off
    static const std::vector<RowData> rows = {
        {"af_alloy", {{"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F3"}}},
        {"af_aoede", {{"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F5"}}},
        {"af_bella", {{"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F2"}}},
        {"af_heart", {{"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F4"}}},
        {"af_jessica", {{"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F4"}}},
        {"af_kore", {{"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F3"}}},
        {"af_nicole", {{"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F3"}}},
        {"af_nova", {{"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F3"}}},
        {"af_river", {{"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F4"}}},
        {"af_sarah", {{"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F1"}}},
        {"af_sky", {{"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F3"}}},
        {"am_adam", {{"b", "bm_george"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunjian"}, {"st", "st_M1"}}},
        {"am_echo", {{"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunjian"}, {"st", "st_M4"}}},
        {"am_eric", {{"b", "bm_george"}, {"e", "em_alex"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunxi"}, {"st", "st_M3"}}},
        {"am_fenrir", {{"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M4"}}},
        {"am_liam", {{"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M1"}}},
        {"am_michael", {{"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunyang"}, {"st", "st_M4"}}},
        {"am_onyx", {{"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunyang"}, {"st", "st_M5"}}},
        {"am_puck", {{"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M4"}}},
        {"am_santa", {{"b", "bm_george"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M1"}}},
        {"bf_alice", {{"a", "af_heart"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_nezumi"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F2"}}},
        {"bf_emma", {{"a", "af_heart"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F1"}}},
        {"bf_isabella", {{"a", "af_sarah"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaobei"}, {"st", "st_F4"}}},
        {"bf_lily", {{"a", "af_heart"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F5"}}},
        {"bm_daniel", {{"a", "am_fenrir"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M5"}}},
        {"bm_fable", {{"a", "am_puck"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunjian"}, {"st", "st_M4"}}},
        {"bm_george", {{"a", "am_fenrir"}, {"e", "em_alex"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M1"}}},
        {"bm_lewis", {{"a", "am_fenrir"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M5"}}},
        {"ef_dora", {{"a", "af_nova"}, {"b", "bf_emma"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_nezumi"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F3"}}},
        {"em_alex", {{"a", "am_fenrir"}, {"b", "bm_fable"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunjian"}, {"st", "st_M3"}}},
        {"em_santa", {{"a", "am_fenrir"}, {"b", "bm_fable"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunyang"}, {"st", "st_M4"}}},
        {"ff_siwis", {{"a", "af_sky"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaobei"}, {"st", "st_F3"}}},
        {"hf_alpha", {{"a", "af_heart"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F3"}}},
        {"hf_beta", {{"a", "af_aoede"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}, {"st", "st_F5"}}},
        {"hm_omega", {{"a", "am_fenrir"}, {"b", "bm_fable"}, {"e", "em_santa"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M1"}}},
        {"hm_psi", {{"a", "am_fenrir"}, {"b", "bm_george"}, {"e", "em_santa"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M1"}}},
        {"if_sara", {{"a", "af_heart"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"j", "jf_nezumi"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F4"}}},
        {"im_nicola", {{"a", "am_michael"}, {"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunyang"}, {"st", "st_M5"}}},
        {"jf_alpha", {{"a", "af_sarah"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"p", "pf_dora"}, {"z", "zf_xiaoyi"}, {"st", "st_F1"}}},
        {"jf_gongitsune", {{"a", "af_heart"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F2"}}},
        {"jf_nezumi", {{"a", "af_heart"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F2"}}},
        {"jf_tebukuro", {{"a", "af_heart"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}, {"st", "st_F2"}}},
        {"jm_kumo", {{"a", "am_fenrir"}, {"b", "bm_george"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}, {"st", "st_M1"}}},
        {"pf_dora", {{"a", "af_nova"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"z", "zf_xiaoni"}, {"st", "st_F3"}}},
        {"pm_alex", {{"a", "am_fenrir"}, {"b", "bm_fable"}, {"e", "em_alex"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"z", "zm_yunjian"}, {"st", "st_M3"}}},
        {"pm_santa", {{"a", "am_fenrir"}, {"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"z", "zm_yunjian"}, {"st", "st_M1"}}},
        {"st_F1", {{"a", "af_sarah"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"j", "jf_alpha"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}}},
        {"st_F2", {{"a", "af_heart"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}}},
        {"st_F3", {{"a", "af_sky"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}}},
        {"st_F4", {{"a", "af_heart"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_nezumi"}, {"p", "pf_dora"}, {"z", "zf_xiaoxiao"}}},
        {"st_F5", {{"a", "af_aoede"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_beta"}, {"i", "if_sara"}, {"j", "jf_gongitsune"}, {"p", "pf_dora"}, {"z", "zf_xiaoni"}}},
        {"st_M1", {{"a", "am_fenrir"}, {"b", "bm_george"}, {"e", "em_santa"}, {"h", "hm_psi"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunjian"}}},
        {"st_M2", {{"a", "am_puck"}, {"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"z", "zm_yunyang"}}},
        {"st_M3", {{"a", "am_puck"}, {"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunyang"}}},
        {"st_M4", {{"a", "am_puck"}, {"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunjian"}}},
        {"st_M5", {{"a", "am_puck"}, {"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"z", "zm_yunjian"}}},
        {"zf_xiaobei", {{"a", "af_sarah"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_alpha"}, {"p", "pf_dora"}, {"st", "st_F1"}}},
        {"zf_xiaoni", {{"a", "af_aoede"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_alpha"}, {"p", "pf_dora"}, {"st", "st_F1"}}},
        {"zf_xiaoxiao", {{"a", "af_heart"}, {"b", "bf_emma"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_alpha"}, {"p", "pf_dora"}, {"st", "st_F1"}}},
        {"zf_xiaoyi", {{"a", "af_sarah"}, {"b", "bf_isabella"}, {"e", "ef_dora"}, {"f", "ff_siwis"}, {"h", "hf_alpha"}, {"i", "if_sara"}, {"j", "jf_alpha"}, {"p", "pf_dora"}, {"st", "st_F1"}}},
        {"zm_yunjian", {{"a", "am_fenrir"}, {"b", "bm_fable"}, {"e", "em_alex"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"st", "st_M1"}}},
        {"zm_yunxi", {{"a", "am_fenrir"}, {"b", "bm_fable"}, {"e", "em_alex"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"st", "st_M4"}}},
        {"zm_yunxia", {{"a", "am_fenrir"}, {"b", "bm_fable"}, {"e", "em_alex"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_alex"}, {"st", "st_M4"}}},
        {"zm_yunyang", {{"a", "am_puck"}, {"b", "bm_fable"}, {"e", "em_santa"}, {"h", "hm_omega"}, {"i", "im_nicola"}, {"j", "jm_kumo"}, {"p", "pm_santa"}, {"st", "st_M1"}}},
    };
    // clang-format on
    return rows;
}
}  // namespace

// Built from the rows on first use and then kept, so the references handed out stay valid for the
// life of the program.
const QHash<QString, Row>& partners() {
    static const QHash<QString, Row> table = [] {
        QHash<QString, Row> t;
        for (const RowData& r : data()) {
            Row row;
            for (const auto& [letter, voice] : r.entries)
                row.insert(QString::fromLatin1(letter), QString::fromLatin1(voice));
            t.insert(QString::fromLatin1(r.key), row);
        }
        return t;
    }();
    return table;
}

// Gives the row keys in the order they are written, which the hash table cannot do because its
// iteration order is not fixed.
const QStringList& rowOrder() {
    static const QStringList order = [] {
        QStringList o;
        for (const RowData& r : data()) o << QString::fromLatin1(r.key);
        return o;
    }();
    return order;
}

}  // namespace VoicePartnerTable

namespace VoicePartners {

// Switches off replacement in partnered() and the extra partners in voicesToFetch(). partner()
// itself does not look at it.
bool enabled = true;
// Target languages whose Supertonic voice may follow a Kokoro host. An entry "*" would admit every
// language. Supertonic hosts are not held to this set.
QSet<QString> kokoroToSupertonic = {QStringLiteral("ko")};

namespace {
// An unknown row and a row without the letter both give nothing, so callers need only one test.
std::optional<QString> entry(const QString& row, const QString& letter) {
    const auto& table = VoicePartnerTable::partners();
    auto r = table.find(row);
    if (r == table.end()) return std::nullopt;
    auto e = r->find(letter);
    if (e == r->end()) return std::nullopt;
    return *e;
}

QString quotedList(const QStringList& ids) {
    QStringList parts;
    for (const QString& id : ids) parts << QStringLiteral("\"") + id + QStringLiteral("\"");
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}
}  // namespace

// Turns a preference into its row key in the table. A Kokoro voice is its own key, and an apple
// voice has none, so an apple host never changes the other languages.
std::optional<QString> key(const LanguagePref& pref) {
    switch (pref.provider) {
    case Provider::kokoro: return pref.voice;
    case Provider::apple: return std::nullopt;
    case Provider::supertonic: {
        // The language part is dropped, because the table knows only styles: "st_ko_F3" splits
        // into st, ko and F3 and gives "st_F3". A voice with nothing but underscores, or an empty
        // one, has no key.
        const QStringList parts = pref.voice.split('_', Qt::SkipEmptyParts);
        if (parts.isEmpty()) return std::nullopt;
        return QStringLiteral("st_") + parts.last();
    }
    }
    return std::nullopt;
}

// Works out the voice that the target language should take to go with the host's voice, staying
// within the target's own family. Nothing is returned when there is no match, and the caller then
// keeps what it had. Whether the partner is installed is not checked here.
std::optional<LanguagePref> partner(const LanguagePref& host, const LanguagePref& target) {
    if (host.code == target.code) return std::nullopt;
    const std::optional<QString> k = key(host);
    if (!k) return std::nullopt;
    switch (target.provider) {
    case Provider::kokoro: {
        if (target.voice.isEmpty()) return std::nullopt;
        // The first letter of the target's present voice picks the column: host af_bella with
        // target bf_emma looks up "b" in the row af_bella and gives bf_isabella. The rest of the
        // target's id plays no part.
        const std::optional<QString> voice = entry(*k, target.voice.left(1));
        if (!voice) return std::nullopt;
        return LanguagePref{target.code, Provider::kokoro, *voice};
    }
    case Provider::apple: return std::nullopt;
    case Provider::supertonic: {
        const QStringList parts = target.voice.split('_', Qt::SkipEmptyParts);
        // The new id reuses the middle part as its language, so an id of any other shape cannot be
        // rebuilt.
        if (parts.size() != 3) return std::nullopt;
        const QString lang = parts[1];
        QString style;
        // A Kokoro host needs the table to find a style, and only for admitted languages. A
        // Supertonic host passes its own style on, so the same style reads both languages.
        if (host.provider != Provider::supertonic) {
            if (!kokoroToSupertonic.contains(lang) && !kokoroToSupertonic.contains(QStringLiteral("*")))
                return std::nullopt;
            const std::optional<QString> s = entry(*k, QStringLiteral("st"));
            if (!s) return std::nullopt;
            style = *s;
        } else {
            style = *k;
        }
        // mid(3) removes the leading "st_" from the style. Host af_bella with target st_ko_F1
        // finds st_F2, keeps F2 and gives st_ko_F2.
        return LanguagePref{target.code, Provider::supertonic,
                            QStringLiteral("st_") + lang + QStringLiteral("_") + style.mid(3)};
    }
    }
    return std::nullopt;
}

// Returns a list of the same length and order, in which languages still on their default voice
// take the host's partner. Every failed condition keeps the entry as it was, so the result is
// usable even without a host, a default lookup or an installed check.
std::vector<LanguagePref> partnered(const std::vector<LanguagePref>& languages, const std::optional<QString>& host,
                                    const DefaultVoice& defaultVoice, const Installed& installed) {
    if (!enabled || !host) return languages;
    // If the host code is not in the list there is no voice to match against, and the list goes
    // back unchanged.
    auto hostEntry =
        std::find_if(languages.begin(), languages.end(), [&](const LanguagePref& p) { return p.code == *host; });
    if (hostEntry == languages.end()) return languages;
    std::vector<LanguagePref> out;
    for (const LanguagePref& p : languages) {
        if (p.code == *host) {
            out.push_back(p);
            continue;
        }
        const std::optional<QString> def = defaultVoice ? defaultVoice(p.code) : std::nullopt;
        // A voice other than the default is taken as a deliberate choice and left alone. A
        // language with no known default is left alone as well.
        if (!def || p.voice != *def) {
            out.push_back(p);
            continue;
        }
        // Each partner is derived from the host's entry in the input list, not from entries
        // already replaced, so the order of the languages does not affect the result.
        const std::optional<LanguagePref> mate = partner(*hostEntry, p);
        // Without an installed callback no partner can be confirmed, so none is used.
        if (!mate || !installed || !installed(mate->code, mate->voice)) {
            out.push_back(p);
            continue;
        }
        out.push_back(*mate);
    }
    return out;
}

// Lists the Kokoro voices the given languages use now, plus those they could be switched to. For
// en-US with af_bella and en-GB with bf_emma, where only bf_emma is a default, the result is
// af_bella, bf_emma and bf_isabella.
QStringList voicesToFetch(const std::vector<LanguagePref>& languages, const DefaultVoice& defaultVoice) {
    // The set removes duplicates, since several hosts often lead to the same partner, and gives
    // the result a fixed sorted order.
    std::set<QString> ids;
    for (const LanguagePref& p : languages)
        if (p.provider == Provider::kokoro) ids.insert(p.voice);
    if (enabled && !languages.empty()) {
        // Any language may turn out to be the host, so each is tried against all the others.
        for (const LanguagePref& h : languages) {
            for (const LanguagePref& t : languages) {
                if (t.code == h.code) continue;
                const std::optional<QString> def = defaultVoice ? defaultVoice(t.code) : std::nullopt;
                // The same default test as in partnered(): a voice that would not be replaced
                // there needs no partner fetched.
                if (!def || *def != t.voice) continue;
                const std::optional<LanguagePref> mate = partner(h, t);
                // Supertonic partners are left out, as this list is for Kokoro downloads only.
                if (mate && mate->provider == Provider::kokoro) ids.insert(mate->voice);
            }
        }
    }
    QStringList out;
    for (const QString& id : ids) out << id;
    return out;
}

// Reads the shared catalogue, so it belongs on the main thread. Ids in `skipping` are left out
// even if they are not fetched, which lets a caller hold back some voices.
QStringList missing(const std::vector<LanguagePref>& languages, const QSet<QString>& skipping) {
    const VoiceCatalog& catalog = VoiceCatalog::shared();
    // The default comes from the catalogue's current list. A language that is not in it has no
    // default, so no partner is worked out for it as a target.
    const DefaultVoice defaults = [&catalog](const QString& code) -> std::optional<QString> {
        const auto c = catalog.capability(code);
        if (!c) return std::nullopt;
        const auto v = c->defaultVoice();
        if (!v) return std::nullopt;
        return v->id;
    };
    QStringList out;
    for (const QString& id : voicesToFetch(languages, defaults)) {
        if (skipping.contains(id)) continue;
        const auto found = catalog.lookup(id);
        // An id the catalogue does not hold is left out, so a partner that the engine does not
        // list is never asked for.
        if (found && found->voice.provider == Provider::kokoro && !found->voice.fetched) out << id;
    }
    return out;
}

// Reads the ids from the engine's answer. A broken or unexpected answer gives an empty list, the
// same as an answer that names no voices.
QStringList fetchedIn(const QByteArray& answer) {
    // The final false turns exceptions off, so bad JSON comes back as a discarded value that the
    // next line tests for.
    const auto j = nlohmann::json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("fetched") || !j["fetched"].is_array()) return {};
    QStringList list;
    for (const auto& e : j["fetched"]) {
        // One entry that is not text rejects the whole answer, including the ids read before it.
        if (!e.is_string()) return {};
        list << QString::fromStdString(e.get<std::string>());
    }
    return list;
}

// Posts the ids to the engine and reports those it names as fetched. `done` must be callable, as
// it is called without a test. The two early failures call it directly, before fetch() returns,
// while an answer or a transport failure reaches it later on the main queue, so callers must cope
// with both.
void fetch(const QStringList& ids, std::function<void(const QStringList&)> done) {
    const QString url = EngineHttp::url(QStringLiteral("/models/kokoro/voices/prefetch"));
    nlohmann::ordered_json body;
    // Set up first so that an empty list of ids is sent as [] and not as an object without the
    // key.
    body["voices"] = nlohmann::ordered_json::array();
    for (const QString& id : ids) body["voices"].push_back(id.toStdString());
    std::string text;
    // dump() throws on text that is not valid UTF-8; here that ends as an empty result and does
    // not escape to the caller.
    try {
        text = body.dump();
    } catch (...) {
        done({});
        return;
    }
    if (!Http::isValidUrl(url)) {
        done({});
        return;
    }
    Http::Request request;
    request.method = QStringLiteral("POST");
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(text);
    request.timeout = 120;
    // The ids and the callback are held by the closures, so the caller's own copies may be gone by
    // the time the answer comes.
    EngineHttp::send(request, [ids, done = std::move(done)](const Http::Response& r) {
        // The status code plays no part: an error answer without a "fetched" array simply gives an
        // empty list.
        const QStringList fetched = r.transportFailed ? QStringList() : fetchedIn(r.body);
        // Logging and the callback move to the main queue, whichever thread the answer arrives on,
        // so `done` can go on to use the catalogue.
        MainQueue::async([ids, fetched, done] {
            Log::write(QStringLiteral("voice partners: fetched ") + quotedList(fetched) + QStringLiteral(" of ") +
                       quotedList(ids));
            done(fetched);
        });
    });
}

}  // namespace VoicePartners
