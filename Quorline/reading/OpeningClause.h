#pragma once
// Where a reading's first sentence is cut so the first sound waits only for
// its first piece: after an early clause, else after its first few words;
// the rest is made while the first piece plays.
#include <QString>
#include <optional>
#include <vector>

#include "core/Sentence.h"

namespace OpeningClause {

// A clause mark within this many words counts as early, after `headWords`
// words at least; without one the sentence is cut after `headWords` words.
constexpr int earlyWords = 6;
constexpr int headWords = 4;

struct Cut {
    int rest;     // where the rest begins (after the cut's mark and blanks)
    bool clause;  // at a clause mark (its pause), or between two words
};

// Where the rest of `sentence` begins, its first piece `atLeast` words long
// (an early clause counts after that many, within two words more than the
// early ones), or none when the sentence is short, the rest would be too
// short, or it is written without spaces and has no clause mark.
std::optional<Cut> split(const QString& sentence, int atLeast = headWords);

// Whether `text` ends (blanks aside) at a mark after which the voice pauses
// within a sentence.
bool endsAtClause(const QString& text);

// The words of `text`: runs between blanks with a letter or a digit.
int wordCount(const QString& text);

// Where the first piece's last word begins (after the blank before it), for
// a rest made from there on: none when it is longer than a word (text
// written without spaces).
std::optional<int> contextStart(const QString& sentence, int rest);

// Silence kept after the first piece's last word: it is played before the
// rest is made, so the rest's lead makes up the joint to the voice's pause.
constexpr double headTailAtClause = 0.08;
constexpr double headTailBetweenWords = 0.01;
// The comma pause of a voice whose pieces show none.
constexpr double usualClausePause = 0.125;

// The pause the voice itself makes at such a cut, from the words it timed in
// `sentence` (ranges in the whole text; the sentence starts at `offset`),
// each piece's times its own: for a cut between words the shortest of its
// gaps between words no mark parts (joined words leave none), for a cut at
// a clause the middle of its gaps at clause marks. Without such gaps: no
// pause between words, the usual one at a clause.
double voicePause(const QString& sentence, int offset, const std::vector<std::vector<Word>>& pieces, bool clause);

// The silence to keep before the rest's first word so that the joint is the
// voice's pause.
double restLead(double pause, bool clause);

}  // namespace OpeningClause
