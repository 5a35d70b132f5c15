// The first sentence of a reading in two pieces: its first clause (or first
// few words, as many as sound until the rest is made) is made and played at
// once, the rest is made while the clause plays and follows it on the same
// player, and the whole sentence's audio (the two joined) replaces them for
// every later play. The word clock runs on the whole audio's times.
#include <algorithm>
#include <chrono>

#include "core/Log.h"
#include "platform/queues/MainQueue.h"
#include "reading/OpeningClause.h"
#include "reading/OpeningPace.h"
#include "reading/Reader.h"
#include "reading/ReaderPass.h"
#include "reading/SentencePieces.h"
#include "reading/SpeechPlayer.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Stitcher.h"

bool Reader::synthesizeOpening(const Snapshot& pass, const SentencePtr& sentence, const LanguagePref& voice,
                               const RunSynthesizer::Request& asked, Result& whole) {
    const QString& text = sentence->text;
    // A long sentence's first piece is as short as a first clause already:
    // cut again, its rest would leave the next piece too little time.
    if (sentence->pieceOf && SentencePieces::soundLength(text) <= SentencePieces::kFirst) return false;
    const double busy = OpeningPace::busyNow();
    const auto split =
        OpeningClause::split(text, OpeningPace::headWords(voice.voice, OpeningClause::wordCount(text), busy));
    if (!split) return false;
    const auto since = [started = std::chrono::steady_clock::now()] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    RunSynthesizer::Request headAsked = asked;
    headAsked.text = text.left(split->rest);
    headAsked.offset = sentence->offset;
    headAsked.pref = voice;
    auto head = RunSynthesizer::synthesize(headAsked);
    if (!head || head->words.empty()) return false;
    OpeningPace::Opening pace;
    pace.busy = busy;
    pace.headWords = OpeningClause::wordCount(text.left(split->rest));
    pace.headMaking = since();
    RunSynthesizer::startAtFirstWord(head->buffer, head->words);
    RunSynthesizer::endLastWordAtItsSound(head->buffer, head->words);
    RunSynthesizer::endAfterLastWord(
        head->buffer, head->words,
        split->clause ? OpeningClause::headTailAtClause : OpeningClause::headTailBetweenWords);
    const double headSeconds = head->buffer.duration();
    pace.headSound = headSeconds;
    const auto headPath = RunSynthesizer::writeWAV(head->buffer);
    if (!headPath) return false;
    {
        auto reader = pass.reader.lock();
        if (!reader || pass.shared->voiceEpoch.load() != pass.epoch) {
            removeStitchFolder(*headPath);
            whole.reset();
            return true;
        }
        MainQueue::async([reader = std::move(reader), sentence, path = *headPath, words = head->words, headSeconds,
                          epoch = pass.epoch]() mutable {
            reader->handBackHead(sentence, path, std::move(words), headSeconds, epoch);
        });
    }
    // Made even when the reading stops meanwhile: a sentence left with only
    // its first clause would be read short when it starts again. It is made
    // from the head's last word on, so that the voice pauses at the cut as
    // within the sentence and the rest does not open afresh; that word is
    // cut off again.
    const int from = OpeningClause::contextStart(text, split->rest).value_or(split->rest);
    const double restAsked = since();
    // The rest plays as the head ends: read-ahead, not what a listener waits
    // for (whose silence before its first word the engine would not make).
    RunSynthesizer::Request restRun;
    restRun.text = text.mid(from);
    restRun.offset = sentence->offset + from;
    restRun.pref = voice;
    restRun.continuing = sentence->continues;
    restRun.aheadOfPlayback = std::max(0.0, headSeconds - (restAsked - pace.headMaking));
    auto rest = RunSynthesizer::synthesize(restRun);
    if (rest) {
        pace.restWords = OpeningClause::wordCount(text.mid(from));
        pace.restMaking = since() - restAsked;
        OpeningPace::note(voice.voice, pace);
    }
    whole.reset();
    // The rest could not be made: the reading must not go on past the clause
    // as if the sentence had been read.
    const auto restFailed = [&] {
        if (auto reader = pass.reader.lock())
            MainQueue::async([reader = std::move(reader), sentence, epoch = pass.epoch] {
                if (epoch == reader->shared_->voiceEpoch.load() && reader->opening_ &&
                    reader->opening_->sentence == sentence)
                    reader->opening_->restFailed = true;
            });
        return true;
    };
    if (!rest) return restFailed();
    const int restAt = sentence->offset + split->rest;
    const auto own =
        std::find_if(rest->words.begin(), rest->words.end(), [&](const Word& w) { return w.range.location >= restAt; });
    if (own == rest->words.end()) return true;
    // The joint is the voice's own pause there: as it made it before the
    // rest's first word, else as its pieces show it elsewhere.
    double pause = 0;
    if (own != rest->words.begin()) {
        pause = std::max(0.0, own->start - std::prev(own)->end);
        rest->words.erase(rest->words.begin(), own);
    } else {
        pause = OpeningClause::voicePause(text, sentence->offset, {head->words, rest->words}, split->clause);
    }
    RunSynthesizer::startAtFirstWord(rest->buffer, rest->words, OpeningClause::restLead(pause, split->clause));
    if (rest->buffer.format() != head->buffer.format()) {
        auto converted = Stitcher::convert(rest->buffer, head->buffer.format());
        if (!converted) return restFailed();
        rest->buffer = std::move(*converted);
    }
    PCMBuffer joined = head->buffer;
    if (!joined.append(rest->buffer)) return restFailed();
    std::vector<Word> words = head->words;
    for (Word w : rest->words) {
        w.start += headSeconds;
        w.end += headSeconds;
        words.push_back(w);
    }
    const auto restPath = RunSynthesizer::writeWAV(rest->buffer);
    const auto wholePath = RunSynthesizer::writeWAV(joined);
    if (!restPath || !wholePath) {
        if (restPath) removeStitchFolder(*restPath);
        if (wholePath) removeStitchFolder(*wholePath);
        return restFailed();
    }
    if (auto reader = pass.reader.lock()) {
        MainQueue::async([reader = std::move(reader), sentence, path = *restPath, epoch = pass.epoch] {
            reader->handBackRest(sentence, path, epoch);
        });
    } else {
        removeStitchFolder(*restPath);
    }
    whole = std::make_pair(*wholePath, std::move(words));
    return true;
}

void Reader::handBackHead(const SentencePtr& sentence, const QString& path, std::vector<Word> words, double seconds,
                          int epoch) {
    if (epoch != shared_->voiceEpoch.load() || sentence->audioPath) {
        removeStitchFolder(path);
        return;
    }
    pieceFiles_.push_back(path);
    opening_ = OpeningPieces{};
    opening_->sentence = sentence;
    opening_->headPath = path;
    opening_->headSeconds = seconds;
    sentence->audioPath = path;
    sentence->words = std::move(words);
    sentence->failed = false;
    audioCame();
}

void Reader::handBackRest(const SentencePtr& sentence, const QString& path, int epoch) {
    if (epoch != shared_->voiceEpoch.load() || !opening_ || opening_->sentence != sentence || opening_->whole) {
        removeStitchFolder(path);
        return;
    }
    pieceFiles_.push_back(path);
    opening_->restPath = path;
}

void Reader::wholeOpeningCame(const SentencePtr& sentence, Result result) {
    opening_->whole = true;
    if (result && sentence->audioPath == opening_->headPath) {
        // Made whole after all (by a new engine, say).
        opening_->restFailed = false;
        sentence->audioPath = result->first;
        sentence->words = std::move(result->second);
    } else {
        if (result) removeStitchFolder(result->first);
        // The clause stands for the sentence, unless its rest failed.
        Log::write(QStringLiteral("reader: the rest of the first sentence could not be made"));
        opening_->restPath.reset();
        if (opening_->restFailed && !stopped_ && !player_ && atOpeningSentence())
            return endWithPartError(partOf(*sentence));
    }
    if (stopped_) return;
    if (opening_->waiting) {
        // A paused reading goes on from the clause's end when resumed.
        if (held_) return;
        opening_->waiting = false;
        continueAfterHead();
        return;
    }
    audioCame();
}

bool Reader::atOpeningSentence() const {
    return opening_ && playIndex_ < static_cast<int>(sentences_.size()) &&
           sentences_[static_cast<size_t>(playIndex_)] == opening_->sentence;
}

bool Reader::onOpeningHead() const { return atOpeningSentence() && opening_->onHead && player_; }

bool Reader::beyondOpeningHead(const SentencePtr& sentence, int atChar) const {
    if (!opening_ || opening_->sentence != sentence || opening_->whole) return false;
    return sentence->words.empty() || atChar >= sentence->words.back().range.end();
}

void Reader::continueAfterHead() {
    const SentencePtr s = opening_->sentence;
    if (opening_->restFailed && atOpeningSentence()) return endWithPartError(partOf(*s));
    if (!opening_->restPath || !s->audioPath || !atOpeningSentence()) {
        pendingAutoPlay_ = true;
        return advance();
    }
    const auto p = makePlayer(*s->audioPath);
    if (!p) return advance();
    p->setCurrentTime(opening_->headSeconds);
    queueNext();
    if (!p->play()) {
        if (p->outputError()) return endWithAudioError(*p->outputError());
        player_.reset();
        return advance();
    }
    isPlaying_ = true;
    pendingAutoPlay_ = false;
    sendState(true);
    startTicking();
}
