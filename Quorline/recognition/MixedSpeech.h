#pragma once
// Style prompts for users who mix English product words into another
// language: which take gets the mixed-style sample, the glossary it gets, and
// whether a decode merely repeated the sample. Pure functions, any thread.
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace MixedSpeech {

// Language code → style sample (only "ko" has one).
const std::map<QString, QString>& samples();
// The product names a mixed-style take's glossary starts with.
const QStringList& commonTerms();

// The sample for a take in `language` of a user who declared `languages`;
// none unless English is declared.
std::optional<QString> style(const QStringList& languages, const QString& language);
// The common terms the user lacks, then the user's own terms, when the take
// gets a sample; otherwise `terms` unchanged.
QStringList vocabulary(const QStringList& terms, const QStringList& languages, const QString& language);
// True when the decoded text's last three words run inside the sample.
bool echoes(const QString& text, const QString& style);

}  // namespace MixedSpeech
