#pragma once
// Cutting text into sentences, and placing an engine's timed words on one
// sentence. Every position is a UTF-16 index of the text it refers to.
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/Sentence.h"

namespace Splitter {

// Lower-case words that never end a sentence before a full stop.
const QStringList& abbreviations();
// Units that always end a sentence: ! ? ！ ？ 。 ｡ । ॥
const QString& unconditionalEnds();
// Closing quotes and brackets that stay with the sentence they follow.
const QString& closers();

// Sentences tiling the text in order; blank-only stretches make none.
std::vector<SentencePtr> sentences(const QString& text);

// Whether the "." at `i` ends a sentence (decimals, initials, abbreviations
// and a following lower-case letter keep it inside).
bool isSentenceEnd(const QString& text, int i);

// Places the engine's word entries ({"t", "s", "e"}) on the sentence's text;
// ranges come back in whole-text positions (the sentence's offset added).
std::vector<Word> locate(const nlohmann::json& words, const Sentence& sentence);
// A UTF-16 unit of a script written without spaces between words (Thai,
// Myanmar, Khmer, Chinese, Japanese kana, full-width forms).
bool isUnspacedScript(char16_t u);

}  // namespace Splitter
