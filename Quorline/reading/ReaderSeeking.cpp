// Moving a reading while it runs: jumps, new audio after a voice or language
// change, streamed sentences, and removing the reading's audio.
#include <algorithm>

#include "platform/queues/SerialQueue.h"
#include "reading/Reader.h"
#include "reading/SpeechPlayer.h"

// Raising the epoch comes first: a clause or rest made for the old voice that is still on its way
// to the main thread fails the check in handBackHead or handBackRest, and its file is removed
// there. Sentences before playIndex_ keep the audio they have.
void Reader::regenerateFromCurrent() {
    ++shared_->voiceEpoch;
    // Taken before stopPlayback clears isPlaying_. A start that is still pending counts as playing
    // too, unless the reading is stopped or held.
    const bool wasPlaying = isPlaying_ || (pendingAutoPlay_ && !stopped_ && !held_);
    stopPlayback();
    for (size_t i = static_cast<size_t>(std::max(0, playIndex_)); i < sentences_.size(); ++i) {
        Sentence& s = *sentences_[i];
        // The old audio will not be played again.
        if (s.audioPath) removeStitchFolder(*s.audioPath);
        // Its pieces belong to the audio just dropped. Left in place, beyondOpeningHead would go
        // on judging places in the sentence by them.
        if (opening_ && opening_->sentence == sentences_[i]) opening_.reset();
        s.reset();
    }
    pendingAutoPlay_ = wasPlaying;
    generate(playIndex_);
}

// `keep` holds a reference until the return, so the reader outlives the call even if the last
// other owner lets go during it.
void Reader::setVoice(const QString& voice) {
    if (voice == voice_) return;
    const auto keep = shared_from_this();
    voice_ = voice;
    regenerateFromCurrent();
}

void Reader::setReadAs(const std::optional<QString>& code) {
    std::optional<QString> chosen = code;
    // A code outside the reading's languages counts as no choice. With "en" and "de" listed, "fr"
    // becomes none, and if none was set already nothing is made again.
    if (chosen &&
        std::none_of(languages_.begin(), languages_.end(), [&](const LanguagePref& l) { return l.code == *chosen; }))
        chosen.reset();
    if (chosen == readAs_) return;
    const auto keep = shared_from_this();
    readAs_ = chosen;
    decideHold();
    regenerateFromCurrent();
}

void Reader::setLanguages(const std::vector<LanguagePref>& languages) {
    if (languages == languages_) return;
    const auto keep = shared_from_this();
    assignLanguages(languages);
    regenerateFromCurrent();
}

// Speed is a matter of the player's rate, so audio already made stays good and no epoch is raised.
void Reader::setSpeed(double speed) {
    speed_ = speed;
    shared_->speed = speed;
    if (player_) player_->setRate(static_cast<float>(speed));
}

// Picks the first sentence that ends after toChar, so a place between two sentences goes to the
// later one: with ranges 0 to 10 and 12 to 20, 11 lands in the second. False means there is
// nothing at or after that place to go to.
bool Reader::seek(int toChar) {
    const auto keep = shared_from_this();
    const auto it = std::find_if(sentences_.begin(), sentences_.end(),
                                 [&](const SentencePtr& s) { return toChar < s->range().end(); });
    if (it == sentences_.end()) return false;
    const int j = static_cast<int>(it - sentences_.begin());
    const std::vector<Word>& words = (*it)->words;
    // Without words there are no times to look up. The character goes along so that jump can keep
    // it as the pending seek while the sentence has no audio.
    if (words.empty()) {
        jump(j, 0, toChar);
        return true;
    }
    const auto w = std::find_if(words.begin(), words.end(), [&](const Word& w) { return toChar < w.range.end(); });
    if (w != words.end()) {
        jump(j, w->start, toChar);
        return true;
    }
    // The words end with the first clause while the rest is being made. Without this check a place
    // in the rest would be taken for the sentence's tail and land in the next sentence.
    if (beyondOpeningHead(*it, toChar)) {
        jump(j, 0, toChar);
        return true;
    }
    // Here the place lies after the sentence's last word, on a closing mark for example, so the
    // next sentence's first word is meant.
    if (j + 1 >= static_cast<int>(sentences_.size())) return false;
    const std::vector<Word>& next = sentences_[static_cast<size_t>(j + 1)]->words;
    jump(j + 1, next.empty() ? 0 : next.front().start, toChar);
    return true;
}

// The index must be within sentences_, as it is used unchecked. A jump also revives a stopped
// reading, but sound follows only if it was playing or about to play.
void Reader::jump(int index, double time, std::optional<int> atChar) {
    stopped_ = false;
    const bool wasPlaying = isPlaying_ || pendingAutoPlay_;
    stopPlayback();
    playIndex_ = index;
    notePlayback();
    pendingAutoPlay_ = wasPlaying;
    pendingSeek_.reset();
    const SentencePtr s = sentences_[static_cast<size_t>(index)];

    if (s->failed) {
        sendWord(std::nullopt);
        if (!wasPlaying) return;
        // startCurrent may move playIndex_ or stop the reading, so the checks after it look at the
        // fields afresh and not at `index`. A new pass is asked for only when nothing plays and
        // the sentence now current has not failed.
        startCurrent();
        const bool past = playIndex_ >= static_cast<int>(sentences_.size());
        if (!stopped_ && !player_ && !past && !sentences_[static_cast<size_t>(playIndex_)]->failed)
            generate(playIndex_);
        return;
    }

    // A place past a first clause waits for the whole sentence.
    if (s->audioPath && !(atChar && beyondOpeningHead(s, *atChar))) {
        // When no player can be made from the file, control falls through to the end of the method
        // and the sentence is generated again.
        if (const auto p = makePlayer(*s->audioPath)) {
            p->setCurrentTime(time);
            queueNext();
            announced_ = sentenceOf(index);
            sendSentence(sentenceRange(index));
            if (wasPlaying && p->play()) {
                isPlaying_ = true;
                sendState(true);
                startTicking();
                return;
            }
            // Positioned and silent until the next play request.
            const auto w =
                std::find_if(s->words.begin(), s->words.end(), [&](const Word& w) { return w.start >= time; });
            // seek passes a word's own start as the time, so the equal case finds that very word.
            sendWord(w == s->words.end() ? std::nullopt : std::optional<TextRange>(w->range));
            return;
        }
    }

    sendWord(std::nullopt);
    // Kept as a character and not as a time, since the times are known only once the words are.
    // The earlier seek was cleared above, so only the latest jump counts.
    if (atChar) pendingSeek_ = std::make_pair(index, *atChar);
    // The pass making the sentence's rest is still under way.
    if (atChar && beyondOpeningHead(s, *atChar)) return;
    generate(index);
}

// By whole sentences, to the start of the target's first piece.
void Reader::skip(int delta) {
    // With no sentences the upper bound below would be -1, under the lower one, which std::clamp
    // does not allow.
    if (wholes_.empty()) return;
    const auto keep = shared_from_this();
    // At either end the target is the current sentence again, which then restarts: of five
    // sentences, index 4 with a delta of 1 stays 4.
    const int target = std::clamp(currentIndex() + delta, 0, static_cast<int>(wholes_.size()) - 1);
    jump(firstPiece(target), 0, std::nullopt);
}

void Reader::extend(const std::vector<SentencePtr>& added) {
    if (added.empty()) return;
    const auto keep = shared_from_this();
    addSentences(added);
    // A shared voice already settled is left alone, so later sentences do not change it.
    if (!sharedVoice_ && !usingBuiltInVoice_) {
        const VoicePlanning::Hold h =
            VoicePlanning::hold(openingTexts(), languages_, readAs_, VoicePlanning::oneVoiceForMixes.load());
        sharedVoice_ = h.voice;
        sharedBySentence_ = h.bySentence;
    }
    // Passes over sentences that end at or before the floor: with a floor of 120, one ending at
    // 120 is skipped and one ending at 121 is kept. While a player exists the index belongs to
    // what it plays and must not move.
    if (!player_)
        while (playIndex_ < static_cast<int>(sentences_.size()) &&
               sentences_[static_cast<size_t>(playIndex_)]->range().end() <= startFloor_)
            ++playIndex_;
    if (stopped_) return;
    generate(playIndex_);
}

// Ends the reading only if playback had already used up the sentences before it was known that no
// more would come.
void Reader::finishAppending() {
    const auto keep = shared_from_this();
    expectsMore = false;
    if (stopped_ || player_) return;
    if (playIndex_ >= static_cast<int>(sentences_.size())) reachedEnd();
}

void Reader::deleteAudio() {
    auto removeAll = [](const std::vector<SentencePtr>& sentences) {
        for (const SentencePtr& s : sentences)
            if (s->audioPath) removeAudio(*s->audioPath);
    };
    removeAll(sentences_);
    removePieceFiles();
    // Again after the passes already queued, on the main queue where their
    // audio is published, so audio written meanwhile goes too.
    genQueue_->async([weak = weak_from_this(), sentences = sentences_, removeAll] {
        // The copied list shares the sentences, so a path published after this call is found even
        // when the reader is gone. The piece list lives in the reader and needs it alive.
        MainQueue::async([weak, sentences, removeAll] {
            removeAll(sentences);
            if (auto r = weak.lock()) r->removePieceFiles();
        });
    });
}

// Once the whole audio has replaced a clause, no sentence names the clause or rest file any
// longer; this list is what still finds them.
void Reader::removePieceFiles() {
    for (const QString& piece : pieceFiles_) removeAudio(piece);
    pieceFiles_.clear();
}
