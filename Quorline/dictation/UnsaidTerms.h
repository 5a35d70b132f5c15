#pragma once
// Vocabulary terms guide how the speech is spelled; they never add words.
// A term the model wrote although a decode of the same audio without the
// prompt heard it neither as written nor as said is taken out of the text.
// Pure; any thread.
#include <QString>
#include <QStringList>
#include <vector>

#include "core/VocabEntry.h"

namespace UnsaidTerms {

// The terms the text holds as whole words, ignoring case, in list order.
QStringList within(const QString& text, const QStringList& terms);
// The text without those of `terms` that `plain` (the take decoded without
// a prompt) holds neither as written nor in their spoken form (`entries`'
// `say`): a term that stood as a sentence of its own goes with its end mark.
QString drop(const QString& text, const QStringList& terms, const QString& plain,
             const std::vector<VocabEntry>& entries);

}  // namespace UnsaidTerms
