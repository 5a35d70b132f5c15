#pragma once
// Cuts a mixed-language text into runs, each read by one declared reading
// language, from the Unicode script of each character and a few rules about
// words, numbers, quotes and brackets. Pure functions; no state.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/LanguagePref.h"
#include "core/TextRange.h"

// One stretch of the routed text (UTF-16 positions on character boundaries)
// and the code of the declared language that reads it, if any.
struct LanguageRun {
    TextRange range;
    std::optional<QString> code;
    bool operator==(const LanguageRun&) const = default;
};

namespace LanguageRouter {

enum class CharScript { latin, hangul, kana, han, cyrillic, arabic, devanagari, thai, greek, hebrew, neutral };

CharScript charScript(char32_t scalar);
std::set<CharScript> scripts(const QString& code);
double weight(CharScript script);
double weightedLength(const QString& stretch);
bool hasLetters(const QString& text);
bool canRead(const std::optional<QString>& code, const QString& stretch);

constexpr double minimumRunLength = 12;
constexpr double clauseLength = 20;
constexpr double nameClauseLength = 40;
const QString& numberSeparators();
const QString& breaks();
const QString& link();

// Summed weighted length of the runs of each code (runs without one left out).
std::map<QString, double> weights(const std::vector<LanguageRun>& runs, const QString& text);
// Weights summed over texts, links replaced by a blank and letterless texts skipped.
std::map<QString, double> readWeights(const QStringList& texts, const std::vector<LanguagePref>& languages);
std::map<QString, double> readWeights(const QStringList& texts, const QStringList& languageCodes);

// The runs of text over the declared reading languages, in list order.
std::vector<LanguageRun> route(const QString& text, const std::vector<LanguagePref>& declared,
                               const std::optional<QString>& neutral = std::nullopt);
// The same over the languages' codes alone.
std::vector<LanguageRun> route(const QString& text, const QStringList& declaredCodes,
                               const std::optional<QString>& neutral = std::nullopt);
std::optional<QString> mainLanguage(const std::vector<LanguageRun>& runs, const QString& text);
std::vector<LanguageRun> fold(const std::vector<LanguageRun>& runs, const QString& code, const QString& text);
// canSay(main code, run code, run text): whether the main voice can say the run.
using CanSay = std::function<bool(const QString&, const QString&, const QString&)>;
std::vector<LanguageRun> oneVoice(const std::vector<LanguageRun>& runs, const QString& text,
                                  const std::optional<QString>& readAs, const CanSay& canSay);

// Exposed for their own tests.
std::vector<LanguageRun> coalesce(const std::vector<LanguageRun>& runs);
bool endsAtBreak(const QString& text);
bool isName(const QString& text);

}  // namespace LanguageRouter
