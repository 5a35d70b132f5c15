#pragma once
// A small bigram language model in ARPA form made from a decode's prompt
// text, to be mixed into the general model so that the glossary, the user's
// words and the context become likelier.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace PromptLanguageModel {
// The prompt's words, lower-cased, one list per phrase (phrases end at
// sentence punctuation and commas); only words `known` accepts.
std::vector<QStringList> phrases(const QString& prompt, const std::function<bool(const QString&)>& known);
// The ARPA text; empty when no phrase has a word.
QByteArray arpa(const std::vector<QStringList>& phrases);
}
