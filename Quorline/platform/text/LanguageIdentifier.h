#pragma once
// Language identification constrained to a set of candidate languages: CLD2
// with the candidates as its hint, after a script check that drops every
// candidate whose writing system cannot hold the text's letters.
#include <QString>
#include <QStringList>
#include <optional>

namespace LanguageIdentifier {
// The dominant language of the text among the candidates (BCP 47 language
// identifiers such as "en", "es", "ja", "zh-Hans", "zh-Hant"), returned as the
// candidate's own identifier; none when the text gives no answer or the answer
// is none of the candidates.
std::optional<QString> dominantLanguage(const QString& text, const QStringList& candidates);

// Whether every Han character of the text is in the national character set
// of a Chinese script: GB 2312 for "Hans", Big5 for "Hant" (Japanese forms
// such as 東 or 渋 are in neither or only one); false for other scripts.
bool inChineseCharacterSet(const QString& text, const QString& script);

// The script of a language code after CLDR likely subtags: "ko-KR" → "Kore",
// "ja" → "Jpan", "zh-CN" → "Hans", "zh-TW" → "Hant", "en-US" → "Latn";
// the empty text when the locale data knows none.
QString likelyScript(const QString& code);
// The code's likely region: "ko" → "KR"; empty when unknown.
QString likelyRegion(const QString& code);
}
