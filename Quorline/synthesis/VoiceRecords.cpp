/*
 * Works out what can be said about a language's voices: which are usable now, which is the
 * default, what upgrade to offer, how a Kokoro id is graded and how finely each provider times its
 * speech. The LanguageCapability methods for availability, quality and default all start from
 * usableVoices(), so a missing pack affects them alike, while upgrade() weighs providers through
 * timing(). The tables are function-local statics, built at first use and only read afterwards, so
 * no call has to come first.
 */
#include "synthesis/VoiceRecords.h"

#include <QHash>

#include "synthesis/VoiceTexts.h"

namespace ProviderFacts {

QString pickerHeading(Provider p) {
    return p == Provider::apple ? L(QStringLiteral("System voices")) : L(QStringLiteral("Advanced voices"));
}

// Uses the fixed Kokoro set and lowercases the code first, so "EN-us" becomes "en" and counts as
// timed. ProviderRegistry::wordTiming() does neither: it takes its set from the caller and
// compares the code as given.
bool wordTimings(Provider p, const QString& code) {
    switch (p) {
    case Provider::apple: return true;
    case Provider::supertonic: return false;
    case Provider::kokoro:
        return ProviderRegistry::kokoroTimedLanguages().contains(ProviderRegistry::baseLanguage(code.toLower()));
    }
    return false;
}

}  // namespace ProviderFacts

std::optional<WordTiming> wordTimingFromRaw(int value) {
    // The cast itself would accept any int, so the range is checked first; 3 would otherwise
    // become a WordTiming that matches no enumerator. A new enumerator needs the upper bound
    // raised.
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<WordTiming>(value);
}

QString VoiceOption::genderLabel() const {
    if (gender == QLatin1String("Female")) return L(QStringLiteral("Female"));
    if (gender == QLatin1String("Male")) return L(QStringLiteral("Male"));
    return gender;
}

QString VoiceOption::label() const {
    if (gender.isEmpty()) return name;
    return name + QStringLiteral(" \u00B7 ") + genderLabel();
}

WordTiming LanguageCapability::timing(Provider p) const { return ProviderRegistry::wordTiming(p, code, kokoroTimed); }

// Keeps the order of voices, on which defaultVoice() relies.
std::vector<VoiceOption> LanguageCapability::usableVoices() const {
    if (!needsExtra) return voices;
    std::vector<VoiceOption> out;
    for (const VoiceOption& v : voices)
        if (v.provider != Provider::kokoro) out.push_back(v);
    return out;
}

bool LanguageCapability::isAvailable() const { return !usableVoices().empty(); }

int LanguageCapability::bestQuality() const {
    // Stays 0 when no voice is usable.
    int best = 0;
    for (const VoiceOption& v : usableVoices()) best = std::max(best, v.quality);
    return best;
}

// The first usable voice of the preferred provider wins. If Kokoro is preferred but its pack is
// missing, its voices are already filtered out and the first remaining voice is taken.
std::optional<VoiceOption> LanguageCapability::defaultVoice() const {
    const std::vector<VoiceOption> usable = usableVoices();
    for (const VoiceOption& v : usable)
        if (v.provider == preferred) return v;
    if (!usable.empty()) return usable.front();
    return std::nullopt;
}

bool LanguageCapability::offersMacOSUpgrade(const VoiceOption& chosen) const {
    // The best quality is taken over the usable voices of every provider, so a single voice of
    // quality 2 ends the offer even when the chosen one has quality 1.
    return chosen.provider == Provider::apple && hasUpgrade && bestQuality() == 1;
}

// The pack is considered before macOS, and only if Kokoro would time words at least as finely as
// the chosen voice. Against an Apple voice (words, 2), a language in kokoroTimed gives 2 >= 2 and
// offers the pack; one outside it gives 1 >= 2 and falls through to the macOS test.
VoiceUpgrade LanguageCapability::upgrade(const VoiceOption& chosen) const {
    if (needsExtra) {
        if (chosen.provider == Provider::kokoro) return VoiceUpgrade::none();
        if (extraInstallable && timing(Provider::kokoro) >= timing(chosen.provider))
            return VoiceUpgrade::inApp(*needsExtra);
    }
    if (offersMacOSUpgrade(chosen)) return VoiceUpgrade::macOS();
    return VoiceUpgrade::none();
}

namespace KokoroGrade {
namespace {
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> t = [] {
        const std::vector<std::pair<const char*, QStringList>> rows = {
            {"A", {"af_heart"}},
            {"A-", {"af_bella"}},
            {"B-", {"af_nicole", "bf_emma", "ff_siwis"}},
            {"C+", {"af_aoede", "af_kore", "af_sarah", "am_fenrir", "am_michael", "am_puck", "jf_alpha"}},
            {"C",
             {"af_alloy", "af_nova", "bf_isabella", "bm_fable", "bm_george", "jf_gongitsune", "jf_tebukuro", "hf_alpha",
              "hf_beta", "hm_omega", "hm_psi", "if_sara", "im_nicola"}},
            {"C-", {"af_sky", "jf_nezumi", "jm_kumo"}},
            {"D+", {"bm_lewis"}},
            {"D",
             {"af_jessica", "af_river", "am_echo", "am_eric", "am_liam", "am_onyx", "bf_alice", "bf_lily", "bm_daniel",
              "zf_xiaobei", "zf_xiaoni", "zf_xiaoxiao", "zf_xiaoyi", "zm_yunjian", "zm_yunxi", "zm_yunxia",
              "zm_yunyang"}},
            {"D-", {"am_santa"}},
            {"F+", {"am_adam"}},
        };
        QHash<QString, QString> out;
        // Turned round to id → grade for direct lookup. An id listed under two grades would keep
        // the later one, as insert() replaces.
        for (const auto& [g, ids] : rows)
            for (const QString& id : ids) out.insert(id, QString::fromLatin1(g));
        return out;
    }();
    return t;
}
}  // namespace

// rank() and isGood() use positions in this list, so inserting or moving a grade shifts their
// constants 6 and 4.
const QStringList& scale() {
    static const QStringList s = {"F", "F+", "D-", "D", "D+", "C-", "C", "C+", "B-", "B", "B+", "A-", "A"};
    return s;
}

std::optional<QString> grade(const QString& id) {
    auto it = table().find(id);
    if (it == table().end()) return std::nullopt;
    return *it;
}

int rank(const QString& id) {
    const std::optional<QString> g = grade(id);
    const qsizetype place = g ? scale().indexOf(*g) : -1;
    return place < 0 ? 6 : static_cast<int>(place);
}

bool isGood(const QString& id) {
    const std::optional<QString> g = grade(id);
    const qsizetype place = g ? scale().indexOf(*g) : -1;
    // "bm_lewis" (D+, place 4) fails and "af_sky" (C-, place 5) passes.
    return place < 0 || place > 4;
}

}  // namespace KokoroGrade

namespace ProviderRegistry {

const QSet<QString>& kokoroTimedLanguages() {
    static const QSet<QString> s = {"en", "es", "fr", "it", "pt", "hi", "ja", "zh"};
    return s;
}

namespace {
const QSet<QString>& unspacedLanguages() {
    static const QSet<QString> s = {"ja", "zh", "yue", "th", "lo", "km", "my"};
    return s;
}
}  // namespace

const std::vector<std::pair<QString, QString>>& kokoroPrefixes() {
    static const std::vector<std::pair<QString, QString>> t = {
        {"a", "en-US"}, {"b", "en-GB"}, {"e", "es-ES"}, {"f", "fr-FR"}, {"h", "hi-IN"},
        {"i", "it-IT"}, {"j", "ja-JP"}, {"p", "pt-BR"}, {"z", "zh-CN"},
    };
    return t;
}

// "pt-BR" gives "pt"; a code without a dash, such as "yue", comes back whole.
QString baseLanguage(const QString& code) {
    const qsizetype dash = code.indexOf('-');
    return dash < 0 ? code : code.left(dash);
}

WordTiming wordTiming(Provider p, const QString& code, const QSet<QString>& kokoroTimed) {
    const QString base = baseLanguage(code);
    switch (p) {
    case Provider::apple: return WordTiming::words;
    case Provider::supertonic: return unspacedLanguages().contains(base) ? WordTiming::block : WordTiming::words;
    case Provider::kokoro: return kokoroTimed.contains(base) ? WordTiming::words : WordTiming::block;
    }
    return WordTiming::words;
}

// "zf_xiaobei" gives "z" and so "zh-CN". An empty id or an unlisted letter ends at "en-GB".
QString language(const QString& kokoroVoice) {
    const QString letter = kokoroVoice.isEmpty() ? QStringLiteral("b") : kokoroVoice.left(1);
    for (const auto& [l, code] : kokoroPrefixes())
        if (l == letter) return code;
    return QStringLiteral("en-GB");
}

bool canSpeakNow(const LanguagePref& pref, const std::optional<LanguageCapability>& capability,
                 bool appleVoiceInstalled) {
    switch (pref.provider) {
    case Provider::apple: return appleVoiceInstalled;
    case Provider::supertonic: return true;
    // An unknown capability counts as able to speak; only a known missing pack says no.
    case Provider::kokoro: return !capability || !capability->needsExtra;
    }
    return true;
}

}  // namespace ProviderRegistry
