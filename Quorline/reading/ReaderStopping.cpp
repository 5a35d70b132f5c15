// Pausing, resuming and stopping a reading, and its end on an error.
#include "core/L10n.h"
#include "core/Log.h"
#include "reading/Reader.h"
#include "reading/SentencePieces.h"
#include "reading/SpeechPlayer.h"

// held_ outlasts the call: while it is set, wholeOpeningCame does not play on after the clause,
// and a new voice does not start playback by itself.
void Reader::pause() {
    const auto keep = shared_from_this();
    held_ = true;
    pendingAutoPlay_ = false;
    // Remembered so that pausing twice reports the change only once.
    const bool wasPlaying = isPlaying_;
    isPlaying_ = false;
    // Nothing moves while paused: the clock and the output stop.
    stopTicking();
    if (player_ && player_->isPlaying()) player_->pause();
    // A paused reading holds no output open.
    parked_.reset();
    if (wasPlaying) {
        keepPlaceLit();
        sendState(false);
    }
}

void Reader::resume() {
    const auto keep = shared_from_this();
    stopped_ = false;
    held_ = false;
    if (player_) {
        if (player_->isPlaying()) return;
        if (player_->play()) {
            isPlaying_ = true;
            startTicking();
            sendState(true);
        } else if (player_->outputError()) {
            endWithAudioError(*player_->outputError());
        }
        return;
    }
    // The clause ran out and the whole sentence came during the pause. Going on from the clause's
    // end, at 1.4 s for a clause of 1.4 s, keeps it from being heard twice.
    if (opening_ && opening_->waiting && opening_->whole) {
        opening_->waiting = false;
        return continueAfterHead();
    }
    pendingAutoPlay_ = true;
    startCurrent();
}

void Reader::togglePause() {
    const auto keep = shared_from_this();
    stopped_ = false;
    if (!player_) {
        pendingAutoPlay_ = true;
        startCurrent();
    } else if (player_->isPlaying()) {
        stopTicking();
        player_->pause();
        isPlaying_ = false;
        keepPlaceLit();
        sendState(false);
    } else if (player_->play()) {
        isPlaying_ = true;
        startTicking();
        sendState(true);
    } else if (player_->outputError()) {
        endWithAudioError(*player_->outputError());
    } else {
        // A player that will not start, yet reports no output error, is treated as having played
        // to its end.
        playerFinished();
    }
}

void Reader::stop() {
    const auto keep = shared_from_this();
    stopped_ = true;
    // Only the pass token is raised, not the voice epoch, so an opening under way can still hand
    // over its rest and the sentence is not left with its clause alone.
    ++shared_->genToken;
    notePlayback();
    pendingAutoPlay_ = false;
    stopPlayback();
    sendWord(std::nullopt);
    sendSentence(std::nullopt);
}

// Leaves playIndex_, pendingAutoPlay_ and stopped_ to the callers. Those that want to play on must
// read isPlaying_ before calling, as it is false afterwards.
void Reader::stopPlayback() {
    stopTicking();
    parked_.reset();
    if (player_) {
        // Taken off before stop(), so that stopping cannot be mistaken for a sentence that ended
        // and move the reading on.
        player_->onFinish = nullptr;
        player_->onAdvance = nullptr;
        player_->stop();
        player_.reset();
    }
    queuedIndex_.reset();
    // Whatever plays next starts its sentence anew.
    announced_.reset();
    isPlaying_ = false;
    sendState(false);
}

void Reader::skipToEnd() {
    const auto keep = shared_from_this();
    stopPlayback();
    // One past the last sentence is how the other methods recognise a reading that has run out.
    playIndex_ = static_cast<int>(sentences_.size());
    reachedEnd();
}

void Reader::endWithAudioError(const QString& why) {
    Log::write("reader: no audio output \u2014 the reading ends: " + why);
    endWithError(L(QStringLiteral("The sound output could not be opened (%@)."), why), PlaybackError::audioUnavailable);
}

void Reader::endWithPartError(int sentenceOffset) {
    QString text;
    // The pieces of a cut sentence carry its offset in pieceOf and are joined until 80 characters
    // are reached: of four pieces of 30, three are taken. The name shows about 40, so more would
    // be wasted.
    for (const SentencePtr& s : sentences_)
        if (s->offset == sentenceOffset || (s->pieceOf == sentenceOffset && text.size() < 80)) text += s->text;
    const QString name = SentencePieces::name(text);
    Log::write(QStringLiteral("reader: part of the sentence at %1 could not be made \u2014 the reading ends")
                   .arg(sentenceOffset));
    endWithError(L(QStringLiteral("Part of the sentence \u201C%@\u201D could not be read."), name),
                 PlaybackError::synthesisFailed);
}

void Reader::endWithError(const QString& message, PlaybackError kind) {
    const auto keep = shared_from_this();
    engineLostAt_.reset();
    // Stopped before the handler runs, so a handler that starts something new is not undone by
    // this stop, and `keep` covers one that lets go of the reader.
    stop();
    if (onError) onError(message, kind);
}
