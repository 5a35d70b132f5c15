/*
 * Reads the installed espeak-ng voices and keeps the list for the whole process. Lookups by
 * identifier go through all(), which copies the kept list or, when none is stored or keeping is
 * off, reads through refresh(). Two locks are involved: refresh() takes the engine lock first and
 * the list's own lock second, while all() gives up the list lock before it calls refresh().
 */
#include "platform/audio/SystemVoices.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <unicode/locid.h>

#include <atomic>

namespace SystemVoices {

// Allocated once and not destroyed, so a thread still inside the library at process exit does not
// meet a dead mutex.
std::mutex& engineLock() {
    static auto* m = new std::mutex();
    return *m;
}

QString localeCode(const QString& espeakLanguage) {
    const std::string tag = espeakLanguage.toStdString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale parsed = icu::Locale::forLanguageTag(tag, status);
    // A tag ICU cannot parse goes back unchanged instead of becoming an empty code.
    if (U_FAILURE(status) || parsed.isBogus() || !*parsed.getLanguage()) return espeakLanguage;
    // Canonical form maps macro-language codes ("cmn") to their usual ones.
    const icu::Locale canonical = icu::Locale::createCanonical(parsed.getName());
    QString language = QString::fromLatin1(canonical.getLanguage());
    QString region = QString::fromLatin1(canonical.getCountry());
    if (region.isEmpty()) {
        // Likely subtags are added to a copy and only its region is used: "ja" expands to
        // Japanese, Jpan, JP and yields "ja-JP", without the script.
        icu::Locale likely = canonical;
        UErrorCode s2 = U_ZERO_ERROR;
        likely.addLikelySubtags(s2);
        if (U_SUCCESS(s2)) region = QString::fromLatin1(likely.getCountry());
    }
    if (language.isEmpty()) return espeakLanguage;
    return region.isEmpty() ? language : language + "-" + region;
}

namespace {

// Reads the library's voice list; the caller holds engineLock().
std::vector<SystemVoice> readVoices() {
    std::vector<SystemVoice> out;
    // The data path must be set before voices are listed; the static makes that happen on the
    // first read only.
    static const bool pathSet = [] {
        espeak_ng_InitializePath(nullptr);
        return true;
    }();
    (void)pathSet;
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    // The array ends with a null pointer and belongs to the library, so the strings are copied
    // into QStrings.
    for (int i = 0; voices && voices[i]; ++i) {
        const espeak_VOICE* v = voices[i];
        if (!v->identifier || !v->name || !v->languages) continue;
        const QString identifier = QString::fromUtf8(v->identifier);
        if (identifier.startsWith(QLatin1String("mb/"))) continue;
        // The language list is a priority byte, then a zero-terminated tag.
        const QString language = QString::fromUtf8(v->languages + 1);
        if (language.isEmpty()) continue;
        SystemVoice voice;
        voice.identifier = identifier;
        voice.name = QString::fromUtf8(v->name).replace('_', ' ');
        voice.language = localeCode(language);
        voice.gender = v->gender == 2 ? QStringLiteral("Female") : v->gender == 1 ? QStringLiteral("Male") : QString();
        out.push_back(voice);
    }
    return out;
}

struct Kept {
    std::mutex lock;
    std::optional<std::vector<SystemVoice>> list;
    std::atomic<bool> enabled{true};
};

Kept& kept() {
    static auto* k = new Kept();
    return *k;
}

}  // namespace

std::vector<SystemVoice> refresh() {
    // Stored under the engine lock, so a later reading always lands last.
    std::lock_guard<std::mutex> engine(engineLock());
    std::vector<SystemVoice> fresh = readVoices();
    std::lock_guard<std::mutex> lock(kept().lock);
    kept().list = fresh;
    return fresh;
}

std::vector<SystemVoice> all() {
    if (kept().enabled.load()) {
        // This guard must end with the block: refresh() locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(kept().lock);
        if (kept().list) return *kept().list;
    }
    return refresh();
}

void setListKept(bool on) { kept().enabled.store(on); }

std::optional<SystemVoice> withIdentifier(const QString& identifier) {
    for (const SystemVoice& v : all())
        if (v.identifier == identifier) return v;
    return std::nullopt;
}

std::optional<SystemVoice> installed(const QString& identifier, const Lookup& lookup) {
    if (!lookup) return std::nullopt;
    std::optional<SystemVoice> v = lookup(identifier);
    if (!v || v->identifier != identifier) return std::nullopt;
    return v;
}

}  // namespace SystemVoices
