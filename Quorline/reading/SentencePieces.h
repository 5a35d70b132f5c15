#pragma once
// A sentence longer than the engine makes at once is read as pieces, each
// asked for in its turn. The engine answers a request only when all its
// audio is made, so the first piece is short, to sound soon, and each next
// one is longer by a bounded step, to be made while the one before it plays,
// up to the engine's own piece. Cuts fall after a clause mark where the
// piece has one, else after a blank, else between two characters (text
// written without blanks). Pure; any thread.
#include <QString>
#include <vector>

#include "EnginePieces.h"
#include "core/Sentence.h"

namespace SentencePieces {

// The engine makes a text this many characters at a time (its PIECE_CHARS):
// a piece within it, which never counts fewer sound units than characters,
// is made whole.
inline constexpr qsizetype kLongest = kEnginePieceChars;
// About as long as a reading's first clause: made whole, never cut again.
inline constexpr qsizetype kFirst = 40;
// The shortest piece cut to be ready in time on a slow machine.
inline constexpr qsizetype kLeast = 24;
// Each piece is made while the one before plays: one this much longer is
// ready in time while the voice makes audio faster than 1/kGrowth of real time.
inline constexpr double kGrowth = 1.4;
// A piece after a sentence's first is asked for with the last few words of
// the one before in front of it (ReaderJoints.cpp): the reader cuts it this
// much shorter than the engine's bound, so that the two are made as one
// piece, not cut by the engine into a long one and a scrap that comes late.
inline constexpr qsizetype kContextRoom = 48;

// How long `text` sounds, in units of a letter of a script written with
// blanks: a syllable written as one character (Chinese, Japanese, Korean)
// sounds as long as a few letters.
qsizetype soundLength(const QString& text);

// The bound on the `index`th piece of a sentence (from 0): `first` grown by
// kGrowth a piece, at most `longest`.
qsizetype bound(int index, qsizetype first = kFirst, qsizetype longest = kLongest);

// The sentences, each one sounding longer than `longest` replaced by its
// pieces (in order, together exactly its text, each within its bound, and
// those after the first within `longest` less `room`); the others as they are.
std::vector<SentencePtr> cut(const std::vector<SentencePtr>& sentences, qsizetype longest = kLongest,
                             qsizetype first = kFirst, qsizetype room = 0);

// A few opening words of a sentence, to name it in a message.
QString name(const QString& text);

}  // namespace SentencePieces
