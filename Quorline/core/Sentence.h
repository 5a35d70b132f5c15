#pragma once
// The units of reading aloud: a sentence cut from the whole text, and the
// timed words that synthesis finds in its audio.
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/TextRange.h"

// One timed word; `range` is in the whole text, not in its sentence.
struct Word {
    TextRange range;
    double start = 0;  // seconds from the start of the sentence's audio
    double end = 0;
    bool operator==(const Word&) const = default;
};

// A reference type: synthesis fills in audio and words in place, while the
// text and its position never change.
class Sentence {
public:
    Sentence(QString text, int offset) : text(std::move(text)), offset(offset) {}

    const QString text;  // as cut, trailing blanks and line breaks included
    const int offset;    // UTF-16 position of the first unit in the whole text
    std::optional<QString> audioPath;
    std::vector<Word> words;
    bool failed = false;
    // A piece of a sentence too long to be asked for at once: where the
    // whole sentence starts, and whether another piece of it follows.
    std::optional<int> pieceOf;
    bool continues = false;

    TextRange range() const { return {offset, static_cast<int>(text.size())}; }
    // Forgets the audio and words when a voice or language change makes them stale.
    void reset() {
        audioPath.reset();
        words.clear();
        failed = false;
    }
};

using SentencePtr = std::shared_ptr<Sentence>;
