/*
 * Looks up language and locale names through ICU for a given interface locale. Codes are parsed as
 * BCP 47 tags after underscores become hyphens. Both name lookups take a display-name formatter
 * from a per-thread cache and pass ICU's answer through one conversion that turns a missing name
 * into nullopt. The check whether a language has a name at all builds on the base-language parser
 * and the language lookup.
 */
#include "platform/text/LocaleNames.h"

#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <map>
#include <memory>
#include <string>

namespace LocaleNames {
namespace {

icu::Locale uiLocale(const QString& interfaceLocale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale l = icu::Locale::forLanguageTag(QString(interfaceLocale).replace('_', '-').toStdString(), status);
    return U_FAILURE(status) ? icu::Locale::getEnglish() : l;
}

// One formatter per thread and interface locale: the formatters are not
// shared between threads.
const icu::LocaleDisplayNames* namesFor(const QString& interfaceLocale) {
    // Entries are never removed, so a returned pointer stays valid until its thread ends. A null
    // formatter would be cached too, which is why callers test for it.
    thread_local std::map<QString, std::unique_ptr<icu::LocaleDisplayNames>> cache;
    auto it = cache.find(interfaceLocale);
    if (it != cache.end()) return it->second.get();
    // With this context ICU gives no name instead of handing back the code, and fromIcu turns that
    // into nullopt.
    UDisplayContext contexts[] = {UDISPCTX_NO_SUBSTITUTE};
    std::unique_ptr<icu::LocaleDisplayNames> names(
        icu::LocaleDisplayNames::createInstance(uiLocale(interfaceLocale), contexts, 1));
    return cache.emplace(interfaceLocale, std::move(names)).first->second.get();
}

std::optional<QString> fromIcu(const icu::UnicodeString& s) {
    if (s.isBogus() || s.isEmpty()) return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}
}  // namespace

std::optional<QString> localeName(const QString& code, const QString& interfaceLocale) {
    if (code.isEmpty()) return std::nullopt;
    const icu::LocaleDisplayNames* names = namesFor(interfaceLocale);
    if (!names) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(QString(code).replace('_', '-').toStdString(), status);
    // A tag such as "und-US" parses but has no language, so it counts as having no name.
    if (U_FAILURE(status) || locale.isBogus() || !*locale.getLanguage()) return std::nullopt;
    icu::UnicodeString out;
    names->localeDisplayName(locale, out);
    return fromIcu(out);
}

std::optional<QString> languageName(const QString& language, const QString& interfaceLocale) {
    if (language.isEmpty()) return std::nullopt;
    const icu::LocaleDisplayNames* names = namesFor(interfaceLocale);
    if (!names) return std::nullopt;
    icu::UnicodeString out;
    // The code reaches ICU as it stands, without the underscore replacement of localeName;
    // namesLanguage passes a subtag already parsed by baseLanguage.
    names->languageDisplayName(language.toStdString().c_str(), out);
    return fromIcu(out);
}

bool namesLanguage(const QString& code, const QString& interfaceLocale) {
    const QString language = baseLanguage(code);
    if (language.isEmpty()) return false;
    const std::optional<QString> name = languageName(language, interfaceLocale);
    return name && !name->isEmpty() && name->compare(language, Qt::CaseInsensitive) != 0;
}

QString upperFirst(const QString& text, const QString& interfaceLocale) {
    if (text.isEmpty()) return text;
    // A character outside the BMP takes two UTF-16 units, and cutting between them would break it.
    const int firstLength = text[0].isHighSurrogate() && text.size() > 1 ? 2 : 1;
    icu::UnicodeString first(reinterpret_cast<const UChar*>(text.constData()), firstLength);
    first.toUpper(uiLocale(interfaceLocale));
    // Upper-casing can change the length, as "ß" becomes "SS", so the new length comes from ICU
    // and only the tail is cut by firstLength.
    return QString(reinterpret_cast<const QChar*>(first.getBuffer()), first.length()) + text.mid(firstLength);
}

QString baseLanguage(const QString& code) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(QString(code).replace('_', '-').toStdString(), status);
    if (U_FAILURE(status) || locale.isBogus()) return QString();
    return QString::fromLatin1(locale.getLanguage());
}

}  // namespace LocaleNames
