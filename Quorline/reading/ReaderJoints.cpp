// The joints between the pieces of a sentence too long for one request: the
// silence at each cut is the pause the voice makes there within the sentence,
// not the end of one sentence and the start of another.
#include <algorithm>

#include "reading/OpeningClause.h"
#include "reading/Reader.h"
#include "reading/ReaderPass.h"
#include "reading/SentencePieces.h"
#include "synthesis/RunSynthesizer.h"

namespace {
// The voice's pause at a comma grows with the words before it, up to about
// ten: after six it paused 375 ms at a comma where, reading on, it paused
// 480-515 ms.
constexpr int kContextWords = 10;
// Before a piece of any length.
constexpr int kLeastContextWords = 2;
}  // namespace

std::optional<int> Reader::contextFrom(const QString& before, qsizetype units) {
    // A few words: from one alone the voice reads the rest as a sentence's
    // opening, and shortens the pause. No more than the engine makes in one
    // piece with the piece they go before: it would cut the two again. Past
    // the least, none that would sound longer than half the piece: they are
    // made and thrown away, and a short piece, cut to be ready soon, would
    // cost mostly them (six words before a piece cut to two seconds made it
    // late on a loaded machine, and the one after it later still).
    std::optional<int> from;
    int end = int(before.size());
    for (int n = 0; n < kContextWords; ++n) {
        const auto start = OpeningClause::contextStart(before, end);
        if (!start) break;
        const qsizetype sound = SentencePieces::soundLength(before.mid(*start));
        if (sound > SentencePieces::kLongest - units || (n >= kLeastContextWords && 2 * sound > units)) break;
        from = start;
        end = *start;
        while (end > 0 && before.at(end - 1).isSpace()) --end;
        if (end == 0) break;
    }
    return from;
}

qsizetype Reader::askedLength(const std::vector<SentencePtr>& sentences, size_t k) {
    const SentencePtr& s = sentences[k];
    qsizetype units = SentencePieces::soundLength(s->text);
    if (k == 0 || !s->pieceOf) return units;
    const SentencePtr& before = sentences[k - 1];
    if (before->pieceOf != s->pieceOf || !before->continues) return units;
    return units + contextLength(before->text, units);
}

qsizetype Reader::contextLength(const QString& before, qsizetype units) {
    const auto from = contextFrom(before, units);
    return from ? SentencePieces::soundLength(before.mid(*from)) : 0;
}

std::optional<AudioRun> Reader::makeRun(const Snapshot& pass, const SentencePtr& sentence,
                                        const RunSynthesizer::Request& run) {
    const bool whole = run.offset == sentence->offset && run.text == sentence->text;
    if (!sentence->pieceOf || !whole) return RunSynthesizer::synthesize(run);
    // The piece before, when this one goes on from it.
    SentencePtr before;
    const auto at = std::find(pass.sentences.begin(), pass.sentences.end(), sentence);
    if (at != pass.sentences.end() && at != pass.sentences.begin() && (*std::prev(at))->pieceOf == sentence->pieceOf &&
        (*std::prev(at))->continues)
        before = *std::prev(at);
    const bool clause = before && OpeningClause::endsAtClause(before->text);
    RunSynthesizer::Request asked = run;
    const std::optional<int> from =
        before ? contextFrom(before->text, SentencePieces::soundLength(run.text)) : std::nullopt;
    if (from) {
        asked.text = before->text.mid(*from) + run.text;
        asked.offset = before->offset + *from;
    }
    auto audio = RunSynthesizer::synthesize(asked);
    if (!audio || audio->words.empty()) return audio;
    if (before) {
        const auto own = std::find_if(audio->words.begin(), audio->words.end(),
                                      [&](const Word& w) { return w.range.location >= sentence->offset; });
        if (own == audio->words.end()) return std::nullopt;
        // The voice's pause at the cut: as it made it after the word before,
        // else as its words show it elsewhere.
        double pause = 0;
        if (own != audio->words.begin()) {
            pause = std::max(0.0, own->start - std::prev(own)->end);
            // Between two words of a phrase the voice barely pauses: no more
            // than between any two of its words here that no mark parts.
            if (!clause)
                pause = std::min(pause, OpeningClause::voicePause(asked.text, asked.offset, {audio->words}, false));
            audio->words.erase(audio->words.begin(), own);
        } else {
            pause = OpeningClause::voicePause(before->text + sentence->text, before->offset, {audio->words}, clause);
        }
        RunSynthesizer::startAtFirstWord(audio->buffer, audio->words, OpeningClause::restLead(pause, clause));
    }
    if (sentence->continues) {
        // Played before the next piece is made: the next one's lead makes up the pause.
        RunSynthesizer::endLastWordAtItsSound(audio->buffer, audio->words);
        RunSynthesizer::endAfterLastWord(audio->buffer, audio->words,
                                         OpeningClause::endsAtClause(sentence->text)
                                             ? OpeningClause::headTailAtClause
                                             : OpeningClause::headTailBetweenWords);
    }
    return audio;
}
