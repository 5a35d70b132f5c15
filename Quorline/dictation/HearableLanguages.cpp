/*
 * Splits the declared languages by whether their exact code stands in the recogniser's list; a
 * declared "en" does not match a decodable "en-US".
 */
#include "dictation/HearableLanguages.h"

#include "core/L10n.h"
#include "platform/text/LocaleNames.h"

namespace HearableLanguages {

QStringList among(const QStringList& declared, const QStringList& decodable) {
    QStringList out;
    for (const QString& code : declared)
        if (decodable.contains(code)) out << code;
    return out;
}

std::optional<QString> notice(const QStringList& declared, const QStringList& decodable) {
    const QString locale = L10n::language().rawValue();
    QStringList names;
    // A language without a name in the interface language is listed by its bare code.
    for (const QString& code : declared)
        if (!decodable.contains(code)) names << LocaleNames::languageName(code, locale).value_or(code);
    if (names.isEmpty()) return std::nullopt;
    return L(QStringLiteral("%@ can't be dictated on this computer."), names.join(QStringLiteral(", ")));
}

}  // namespace HearableLanguages
