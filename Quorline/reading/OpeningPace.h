#pragma once
// How long a reading's first piece must be for the rest of its sentence to
// be ready before it ends: learned from how fast the voice made the first
// pieces and rests of the readings before and how long its words sound.
// On a quick machine four words cover the rest; on a slow one more do.
#include <QString>

namespace OpeningPace {

// One opening as it went: the first piece's words, the seconds it took to
// make and the seconds it sounds, and the rest's words and making.
// `busy`: busyNow() as it was made.
struct Opening {
    int headWords = 0;
    double headMaking = 0;
    double headSound = 0;
    int restWords = 0;
    double restMaking = 0;
    double busy = 1;
};

void note(const QString& voice, const Opening& opening);

// The first piece's words for a sentence of `sentenceWords` in `voice`:
// `firstHeadWords` until an opening of that voice has been made, then the
// fewest that should sound until the rest is made, at least
// OpeningClause::headWords and at most `mostHeadWords`, runs taking `busy`
// times as long as on an idle machine.
int headWords(const QString& voice, int sentenceWords, double busy = 1);

// How many times as long as on an idle machine a model's run takes now: its
// threads share the processors with what the machine's run queue holds
// beside them (at least 1). A load that starts with a reading shows here at
// once, where the load average takes a minute to.
double busyNow();

// Two words more than the least cost a quick machine about 10 ms of first
// sound and spare a slow one a stall after its first piece.
constexpr int firstHeadWords = 6;
constexpr int mostHeadWords = 10;

// Forgets what was learned (tests).
void reset();

}  // namespace OpeningPace
