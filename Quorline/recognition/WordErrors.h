#pragma once
// Counting a recogniser's word errors against a transcript the way a word
// error rate counts them: case and punctuation aside, written abbreviations
// as they are spoken ("Mr." is "mister"). Pure; any thread.
#include <QString>
#include <QStringList>

namespace WordErrors {

// The words of a text, lower case, without punctuation, abbreviations spoken.
QStringList spokenWords(const QString& text);
// Substitutions, insertions and deletions that turn one word list into the other.
int distance(const QStringList& reference, const QStringList& heard);

}  // namespace WordErrors
