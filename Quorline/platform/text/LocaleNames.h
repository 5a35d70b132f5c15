#pragma once
// Names of languages and locales in a given interface locale (ICU), for
// menus and texts. Safe on any thread.
#include <QString>
#include <optional>

namespace LocaleNames {
// The name of a whole locale code ("en-GB" → "English (United Kingdom)");
// none when the interface locale has no name for it. "_" counts as "-".
std::optional<QString> localeName(const QString& code, const QString& interfaceLocale);
// The name of a bare language code ("ja" → "Japanese"), or none.
std::optional<QString> languageName(const QString& language, const QString& interfaceLocale);
// Whether the locale data names the code's language at all: for a language
// it does not know ("qya", "py") every name is the code itself.
bool namesLanguage(const QString& code, const QString& interfaceLocale);
// The text with its first character upper-cased by the locale's rules.
QString upperFirst(const QString& text, const QString& interfaceLocale);
// The language part as the locale parser reads it ("yue-HK" → "yue"); empty
// when the code has none.
QString baseLanguage(const QString& code);
}
