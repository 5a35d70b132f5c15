#pragma once
// A sentence longer than the engine is asked for at once is read as pieces
// of bounded length, cut after a blank where there is one: each is made,
// and played, in its turn, so that a sentence as long as a log or a book
// page is neither refused by the engine nor waited for whole. Pure; any thread.
#include <QString>
#include <vector>

#include "core/Sentence.h"

namespace SentencePieces {

// The engine's own pieces are 240 characters; a few of them make one request.
inline constexpr qsizetype kLongest = 960;

// The sentences, each one longer than `longest` replaced by its pieces (in
// order, together exactly its text); the others as they are.
std::vector<SentencePtr> cut(const std::vector<SentencePtr>& sentences, qsizetype longest = kLongest);

// A few opening words of a sentence, to name it in a message.
QString name(const QString& text);

}  // namespace SentencePieces
