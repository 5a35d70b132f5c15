#pragma once
// Interface languages and the lookup of every user-visible text by its
// English text. Log lines never go through here.
#include <QHash>
#include <QLocale>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "core/TextFormat.h"

class UserDefaults;

class AppLanguage {
public:
    enum Value { english, japanese, chinese, korean, spanish };

    constexpr AppLanguage(Value v = english) : value_(v) {}
    constexpr operator Value() const { return value_; }

    // Exactly the five codes "en", "ja", "zh-Hans", "ko", "es".
    static std::optional<AppLanguage> fromRawValue(const QString& code);
    // Any language code, by its part before the first "-" or "_"; anything
    // unknown (the empty code too) is English.
    static AppLanguage resolve(const QString& code);
    // The first of the user's preferred languages, resolved (English when
    // there is none). Computed on each use.
    static AppLanguage system();
    static const std::array<AppLanguage, 5>& allCases();

    QString rawValue() const;
    QString nativeName() const;
    QLocale locale() const;

private:
    Value value_;
};

namespace L10n {

using Table = QHash<QString, QString>;

// Posted (no object) when `use` changes the language.
inline constexpr char appLanguageChanged[] = "quorline.appLanguageChanged";

AppLanguage language();
// The current table; empty for English and until the first `use`.
Table table();

// Makes the language current and reloads its table; posts
// "quorline.appLanguageChanged" only when the language changed. Main thread.
void use(AppLanguage language);
// The language's table from its "Localizable.strings"; English is empty.
Table load(AppLanguage language);
// Makes the next launch start in this language ("AppleLanguages").
void rememberForSystem(AppLanguage language);

// Reads one strings table: the old-style strings format (and XML or binary
// property lists). None when the file is missing, unreadable or not a
// dictionary of strings. A translation whose format specifiers differ from
// its key's is dropped (one log line each).
std::optional<Table> readTable(const QString& path, const QString& languageCode);
// The reader behind `readTable`, on the file's bytes.
std::optional<Table> parseStrings(const QByteArray& bytes);

// Seams with production defaults: where a language's table lives, and the
// defaults that carry "AppleLanguages" (the application's own suite; the
// test home's suite in a test run, so checks never touch the user's).
extern std::function<QString(AppLanguage)> tablePath;
extern std::function<std::shared_ptr<UserDefaults>()> systemDefaults;

}  // namespace L10n

// The translation of an English text, or the text itself.
QString L(const QString& key);
QString L(const QString& format, const std::vector<FormatArg>& args);
// Looks the format up like L(key) and fills it in with the interface
// language's locale (a Spanish "%.1f" shows a decimal comma).
template <typename... Args>
QString L(const QString& format, const Args&... args) {
    return L(format, std::vector<FormatArg>{FormatArg(args)...});
}
