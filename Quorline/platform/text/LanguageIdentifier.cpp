/*
 * Chooses which of the caller's candidate languages a text is written in. dominantLanguage first
 * drops candidates whose script cannot write the text's letters, then asks CLD2 about the text
 * with the remaining candidates as hints. A CLD2 answer counts only if candidateFor maps it to a
 * remaining candidate, so the result is one of the caller's own strings or nothing.
 * inChineseCharacterSet is a separate test of whether a text's Han characters fit the legacy
 * character set of a script.
 */
#include "platform/text/LanguageIdentifier.h"

#include <cld2/internal/lang_script.h>
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>

#include <set>

namespace LanguageIdentifier {
// Declared early because candidateFor, above the definition, calls it.
QString likelyScript(const QString& code);
}

namespace {

struct Subtags {
    QString script;
    QString region;
};

// Lets ICU fill in the subtags a code leaves out: "zh-TW" expands to zh_Hant_TW, giving script
// Hant and region TW. An empty code, or one ICU rejects, leaves both fields empty.
Subtags likelySubtags(const QString& code) {
    Subtags out;
    if (code.isEmpty()) return out;
    QByteArray tag = code.toUtf8().replace('_', '-');
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t parsed = 0;
    uloc_forLanguageTag(tag.constData(), locale, sizeof locale, &parsed, &status);
    if (U_FAILURE(status)) return out;
    char maximal[ULOC_FULLNAME_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_addLikelySubtags(locale, maximal, sizeof maximal, &status);
    if (U_FAILURE(status)) return out;
    char part[ULOC_SCRIPT_CAPACITY + ULOC_COUNTRY_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_getScript(maximal, part, sizeof part, &status);
    if (U_SUCCESS(status)) out.script = QString::fromLatin1(part);
    status = U_ZERO_ERROR;
    uloc_getCountry(maximal, part, sizeof part, &status);
    if (U_SUCCESS(status)) out.region = QString::fromLatin1(part);
    return out;
}

// The ICU scripts a locale script writes with (Japanese mixes three, Korean two).
std::set<UScriptCode> writtenScripts(const QString& localeScript) {
    if (localeScript == "Jpan") return {USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_HAN};
    if (localeScript == "Kore") return {USCRIPT_HANGUL, USCRIPT_HAN};
    if (localeScript == "Hans" || localeScript == "Hant" || localeScript == "Hani") return {USCRIPT_HAN};
    // Other scripts go by their ICU code, such as Latn. An unknown one gives an empty set, and its
    // candidate then fits only texts whose letters are Latin or that have no letters.
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode codes[4];
    int n = uscript_getCode(localeScript.toLatin1().constData(), codes, 4, &status);
    std::set<UScriptCode> out;
    if (U_SUCCESS(status))
        for (int i = 0; i < n; ++i) out.insert(codes[i]);
    return out;
}

// Takes the language part whichever separator is used: "pt_BR" gives "pt" and "zh-Hant-TW" gives
// "zh".
QString base(const QString& identifier) { return identifier.section('-', 0, 0).section('_', 0, 0).toLower(); }

// The candidate an identified CLD2 language stands for.
std::optional<QString> candidateFor(CLD2::Language language, const QStringList& candidates) {
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE) return std::nullopt;
    const QString code = QString::fromLatin1(CLD2::LanguageCode(language));
    const bool traditional = code.compare("zh-Hant", Qt::CaseInsensitive) == 0;
    for (const QString& c : candidates) {
        if (base(c) != base(code)) continue;
        // The base code cannot tell the two Chinese scripts apart, so they are compared
        // separately. If CLD2 reports "zh-Hant", the candidate "zh-CN" is passed over and "zh-TW"
        // is taken.
        if (base(c) == "zh") {
            const bool candidateTraditional = LanguageIdentifier::likelyScript(c) == "Hant";
            if (candidateTraditional != traditional) continue;
        }
        return c;
    }
    return std::nullopt;
}

}  // namespace

namespace LanguageIdentifier {

QString likelyScript(const QString& code) { return likelySubtags(code).script; }
QString likelyRegion(const QString& code) { return likelySubtags(code).region; }

std::optional<QString> dominantLanguage(const QString& text, const QStringList& candidates) {
    if (candidates.isEmpty()) return std::nullopt;

    // Script check: every letter of the text must be writable by a candidate.
    std::set<UScriptCode> letterScripts;
    for (char32_t cp : text.toUcs4()) {
        // Digits, punctuation and symbols say nothing about the script and are left out.
        if (!u_isalpha(static_cast<UChar32>(cp))) continue;
        UErrorCode status = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(static_cast<UChar32>(cp), &status);
        if (U_SUCCESS(status) && sc != USCRIPT_COMMON && sc != USCRIPT_INHERITED) letterScripts.insert(sc);
    }
    QStringList fitting;
    for (const QString& c : candidates) {
        const std::set<UScriptCode> writes = writtenScripts(likelyScript(c));
        bool fits = true;
        // Latin letters never rule a candidate out. "Привет Qt" holds Cyrillic and Latin: "ru"
        // still fits, while "en" fails on the Cyrillic.
        for (UScriptCode sc : letterScripts)
            if (!writes.count(sc) && sc != USCRIPT_LATIN) fits = false;
        if (fits) fitting << c;
    }
    if (fitting.isEmpty()) return std::nullopt;
    // A single fit settles the matter without CLD2 only when the text has letters and none are
    // Latin. Latin ones pass for every candidate, so they are no evidence for the one that is
    // left.
    if (fitting.size() == 1 && !letterScripts.empty() && !letterScripts.count(USCRIPT_LATIN)) return fitting.front();

    QStringList hintCodes;
    for (const QString& c : fitting) hintCodes << base(c);
    // hints keeps a bare pointer into this array, so it must stay alive for both detect calls.
    const QByteArray hint = hintCodes.join(',').toUtf8();
    const QByteArray utf8 = text.toUtf8();
    CLD2::CLDHints hints = {hint.constData(), nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    const auto detect = [&](int flags) -> std::optional<QString> {
        CLD2::Language language3[3];
        int percent3[3];
        double scores3[3];
        int textBytes = 0;
        bool reliable = false;
        int validPrefix = 0;
        const CLD2::Language top =
            CLD2::ExtDetectLanguageSummaryCheckUTF8(utf8.constData(), utf8.size(), true, &hints, flags, language3,
                                                    percent3, scores3, nullptr, &textBytes, &reliable, &validPrefix);
        // A guess on too little text counts only where CLD2 stands by it.
        if (flags != 0 && !reliable) return std::nullopt;
        // The summary language is tried first, then CLD2's three ranked guesses in order, skipping
        // slots with a zero share. A lower guess can therefore win when the higher ones are not
        // among the candidates.
        if (auto c = candidateFor(top, fitting)) return c;
        for (int i = 0; i < 3; ++i)
            if (percent3[i] > 0)
                if (auto c = candidateFor(language3[i], fitting)) return c;
        return std::nullopt;
    };
    // CLD2 names nothing for a short sentence ("Hoy hace muy buen tiempo en
    // Madrid.") that a recogniser told to choose among the candidates places
    // at once: its best effort is asked for then. Not for Han, whose short
    // names (北京) its caller places by their character set.
    if (auto c = detect(0)) return c;
    if (letterScripts.count(USCRIPT_HAN)) return std::nullopt;
    return detect(CLD2::kCLDFlagBestEffort);
}

// Converts the Han characters one by one and stops testing at the first that has no place in the
// character set. 國 fails for Hans because GB2312 lacks it. Other characters are ignored, so a text
// without Han passes; a script other than Hans or Hant gives false.
bool inChineseCharacterSet(const QString& text, const QString& script) {
    const char* charset = script == QLatin1String("Hans")   ? "GB2312"
                          : script == QLatin1String("Hant") ? "Big5"
                                                            : nullptr;
    if (!charset) return false;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset, &status);
    if (U_FAILURE(status)) return false;
    // By default ICU writes a substitute for an unmappable character and reports success; the stop
    // callback turns that case into an error the loop can see.
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    bool fits = U_SUCCESS(status);
    for (char32_t cp : text.toUcs4()) {
        UErrorCode scriptStatus = U_ZERO_ERROR;
        if (!fits || uscript_getScript(static_cast<UChar32>(cp), &scriptStatus) != USCRIPT_HAN) continue;
        UChar units[2];
        int32_t length = 0;
        // A Han character beyond the basic plane takes two UTF-16 units, hence the array of two
        // and the separate length.
        U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(cp));
        char out[8];
        UErrorCode convert = U_ZERO_ERROR;
        ucnv_fromUChars(converter, out, sizeof out, units, length, &convert);
        fits = U_SUCCESS(convert);
    }
    ucnv_close(converter);
    return fits;
}

}  // namespace LanguageIdentifier
