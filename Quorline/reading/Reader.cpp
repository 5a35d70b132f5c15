// Building a reader and its playback: the start of each sentence and the
// word clock. Pausing and stopping are in ReaderStopping.cpp, generation
// ahead of playback in ReaderGeneration.cpp, the voice decisions in
// VoicePlanning.cpp.
#include "reading/Reader.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "core/Splitter.h"
#include "platform/queues/SerialQueue.h"
#include "reading/SentencePieces.h"
#include "reading/SpeechPlayer.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Stitcher.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoicePartners.h"

namespace {

constexpr double kTickInterval = 16'666'666e-9;

bool muteFromEnvironment() {
    if (!kTestHome()) return false;
    const char* v = std::getenv("QUORLINE_TEST_MUTE");
    return v && QByteArray(v) == "1";
}

bool& muteSwitch() {
    static bool mute = muteFromEnvironment();
    return mute;
}

// The folder that synthesis wrote a sentence's audio into, if it is one.
std::optional<QString> stitchFolder(const QString& path) {
    const QFileInfo file(path);
    if (!file.dir().dirName().startsWith(QLatin1String(RunSynthesizer::stitchFolderPrefix))) return std::nullopt;
    return file.absolutePath();
}

}  // namespace

std::optional<bool> Reader::builtInVoiceOverride;
bool Reader::testHoldGeneration = false;

bool Reader::testMute() { return muteSwitch(); }
void Reader::setTestMute(bool mute) { muteSwitch() = mute; }

void Reader::removeStitchFolder(const QString& path) {
    if (auto folder = stitchFolder(path)) QDir(*folder).removeRecursively();
}

void Reader::removeAudio(const QString& path) {
    if (auto folder = stitchFolder(path)) QDir(*folder).removeRecursively();
    else QFile::remove(path);
}

std::shared_ptr<Reader> Reader::make(const QString& text, const QString& voice, double speed,
                                     const std::vector<LanguagePref>& languages, const std::optional<QString>& readAs,
                                     std::optional<bool> builtInVoice) {
    return make(Splitter::sentences(text), voice, speed, languages, readAs, builtInVoice);
}

std::shared_ptr<Reader> Reader::make(std::vector<SentencePtr> sentences, const QString& voice, double speed,
                                     const std::vector<LanguagePref>& languages, const std::optional<QString>& readAs,
                                     std::optional<bool> builtInVoice) {
    // A generation pass may hold the last reference; the reader, its timer
    // and its player still go away on the main thread.
    auto* reader = new Reader(Token{}, std::move(sentences), voice, speed, languages, readAs, builtInVoice);
    return std::shared_ptr<Reader>(reader, [](Reader* r) {
        if (MainQueue::isMainThread()) delete r;
        else MainQueue::async([r] { delete r; });
    });
}

Reader::Reader(Token, std::vector<SentencePtr> sentences, const QString& voice, double speed,
               const std::vector<LanguagePref>& languages, const std::optional<QString>& readAs,
               std::optional<bool> builtInVoice)
    : genQueue_(std::make_unique<SerialQueue>(QStringLiteral("quorline.gen"))),
      shared_(std::make_shared<Shared>()),
      voice_(voice),
      languages_(languages),
      speed_(speed) {
    shared_->speed = speed;
    addSentences(sentences);
    if (languages_.empty())
        languages_.push_back(LanguagePref{ProviderRegistry::language(voice), Provider::kokoro, voice});
    if (builtInVoice) usingBuiltInVoice_ = *builtInVoice;
    else if (builtInVoiceOverride) usingBuiltInVoice_ = *builtInVoiceOverride;
    else
        usingBuiltInVoice_ = !TTSClient::isVoiceReady() &&
                             std::any_of(languages_.begin(), languages_.end(),
                                         [](const LanguagePref& l) { return l.provider != Provider::apple; });
    if (readAs &&
        std::any_of(languages_.begin(), languages_.end(), [&](const LanguagePref& l) { return l.code == *readAs; }))
        readAs_ = readAs;
    decideHold();
}

Reader::~Reader() {
    // A pass waiting for playback to come nearer ends.
    ++shared_->genToken;
    notePlayback();
    stopTicking();
    if (player_) player_->onFinish = nullptr;
    player_.reset();
    // A pass may still be inside a synthesis; let it end off the main thread.
    std::thread([queue = std::move(genQueue_)]() mutable { queue.reset(); }).detach();
}

void Reader::sendState(bool playing) const {
    if (onState) onState(playing);
}

void Reader::sendSentence(std::optional<TextRange> range) const {
    if (onSentence) onSentence(range);
}

void Reader::sendWord(std::optional<TextRange> range) const {
    if (onWord) onWord(range);
}

void Reader::addSentences(const std::vector<SentencePtr>& added) {
    for (const SentencePtr& s : added) {
        const int whole = static_cast<int>(wholes_.size());
        wholes_.push_back(s);
        for (SentencePtr& piece :
             SentencePieces::cut({s}, SentencePieces::kLongest, SentencePieces::kFirst, SentencePieces::kContextRoom)) {
            sentences_.push_back(std::move(piece));
            wholeOf_.push_back(whole);
        }
    }
}

int Reader::sentenceOf(int piece) const {
    if (piece < 0) return 0;
    if (piece >= static_cast<int>(wholeOf_.size())) return static_cast<int>(wholes_.size());
    return wholeOf_[static_cast<size_t>(piece)];
}

int Reader::firstPiece(int sentence) const {
    return static_cast<int>(std::lower_bound(wholeOf_.begin(), wholeOf_.end(), sentence) - wholeOf_.begin());
}

int Reader::wordInSentence(int piece, int word) const {
    for (int k = firstPiece(sentenceOf(piece)); k < piece; ++k)
        word += static_cast<int>(sentences_[static_cast<size_t>(k)]->words.size());
    return word;
}

void Reader::announceSentence() {
    const int sentence = sentenceOf(playIndex_);
    if (announced_ == sentence) return;
    announced_ = sentence;
    sendSentence(sentenceRange(playIndex_));
}

void Reader::start() {
    const auto keep = shared_from_this();
    if (sentences_.empty()) {
        if (onFinish) onFinish();
        return;
    }
    stopped_ = false;
    generate(0);
}

void Reader::start(int atChar) {
    const auto keep = shared_from_this();
    stopped_ = false;
    held_ = false;
    startFloor_ = atChar;
    const auto it = std::find_if(sentences_.begin(), sentences_.end(),
                                 [&](const SentencePtr& s) { return atChar < s->range().end(); });
    if (it == sentences_.end()) {
        playIndex_ = static_cast<int>(sentences_.size());
        reachedEnd();
        return;
    }
    playIndex_ = static_cast<int>(it - sentences_.begin());
    generate(playIndex_);
}

void Reader::startCurrent() {
    if (playIndex_ >= static_cast<int>(sentences_.size())) return;
    const SentencePtr s = sentences_[static_cast<size_t>(playIndex_)];
    if (s->failed) return s->pieceOf ? endWithPartError(partOf(*s)) : advance();
    if (!s->audioPath) {
        if (engineLostAt_ && playIndex_ >= *engineLostAt_) return endWithEngineError();
        pendingAutoPlay_ = true;
        return;
    }
    double time = 0;
    if (pendingSeek_ && pendingSeek_->first == playIndex_) {
        const int atChar = pendingSeek_->second;
        pendingSeek_.reset();
        const auto w =
            std::find_if(s->words.begin(), s->words.end(), [&](const Word& w) { return atChar < w.range.end(); });
        if (w == s->words.end()) {
            if (!beyondOpeningHead(s, atChar)) return advance();
            // Past the first clause: played once the whole sentence is there.
            pendingSeek_ = std::make_pair(playIndex_, atChar);
            pendingAutoPlay_ = true;
            return;
        }
        time = w->start;
    }
    const auto p = makePlayer(*s->audioPath);
    if (p) {
        p->setCurrentTime(time);
        // Queued before it plays, so even a short sentence has it behind.
        queueNext();
        if (p->play()) {
            isPlaying_ = true;
            pendingAutoPlay_ = false;
            announceSentence();
            sendState(true);
            startTicking();
            return;
        }
        // No sentence after it could be heard either.
        if (p->outputError()) return endWithAudioError(*p->outputError());
    }
    player_.reset();
    queuedIndex_.reset();
    advance();
}

void Reader::advance() {
    ++playIndex_;
    notePlayback();
    if (playIndex_ < static_cast<int>(sentences_.size())) startCurrent();
    else reachedEnd();
}

std::shared_ptr<SpeechPlayer> Reader::makePlayer(const QString& path) {
    std::shared_ptr<SpeechPlayer> p;
    if (parked_ && parked_->isOpen() && parked_->load(path)) p = parked_;
    else p = SpeechPlayer::make(path);
    parked_.reset();
    if (!p) return nullptr;
    p->setRate(static_cast<float>(speed_));
    if (testMute()) p->setVolume(0);
    // The player's reports count only while it is still the reader's.
    auto whileCurrent = [weakReader = weak_from_this(),
                         weakPlayer = std::weak_ptr<SpeechPlayer>(p)](void (Reader::*handler)()) {
        return [weakReader, weakPlayer, handler] {
            auto r = weakReader.lock();
            auto me = weakPlayer.lock();
            if (r && me && r->player_ == me) ((*r).*handler)();
        };
    };
    p->onFinish = whileCurrent(&Reader::playerFinished);
    p->onAdvance = whileCurrent(&Reader::playerAdvanced);
    if (player_) {
        player_->onFinish = nullptr;
        player_->onAdvance = nullptr;
    }
    player_ = p;
    queuedIndex_.reset();
    if (opening_) {
        opening_->onHead = path == opening_->headPath;
        opening_->restQueued = opening_->onRest = opening_->waiting = false;
    }
    return p;
}

void Reader::queueNext() {
    if (!player_ || queuedIndex_) return;
    if (onOpeningHead() && !opening_->onRest) {
        // The first clause's rest comes before the next sentence.
        if (!opening_->restQueued && opening_->restPath && player_->queue(*opening_->restPath))
            opening_->restQueued = true;
        return;
    }
    // Failed sentences are passed over, as playback would.
    int next = playIndex_ + 1;
    while (next < static_cast<int>(sentences_.size()) && sentences_[static_cast<size_t>(next)]->failed &&
           !sentences_[static_cast<size_t>(next)]->pieceOf)
        ++next;
    if (next >= static_cast<int>(sentences_.size())) return;
    const SentencePtr& s = sentences_[static_cast<size_t>(next)];
    // A sentence that starts at a seek target starts on its own.
    if (!s->audioPath || (pendingSeek_ && pendingSeek_->first == next)) return;
    if (player_->queue(*s->audioPath)) queuedIndex_ = next;
}

// The range of the whole sentence the piece at `index` belongs to.
std::optional<TextRange> Reader::sentenceRange(int index) const {
    if (index < 0 || index >= static_cast<int>(sentences_.size())) return std::nullopt;
    return wholes_[static_cast<size_t>(sentenceOf(index))]->range();
}

void Reader::keepOpenAcrossCut() {
    // A piece of a longer sentence is followed by the next: the output waits for it.
    if (player_ && playIndex_ < static_cast<int>(sentences_.size()))
        player_->setKeepOpenAtEnd(sentences_[static_cast<size_t>(playIndex_)]->continues ||
                                  (onOpeningHead() && !opening_->onRest));
}

void Reader::startTicking() {
    keepOpenAcrossCut();
    stopTicking();
    notePlayingFrom();
    ticker_ = std::make_unique<RepeatingTimer>();
    freshTicks_ = true;
    auto handler = [weak = weak_from_this()] {
        if (auto r = weak.lock()) r->tick();
    };
    ticker_->start(kTickInterval, handler);
    handler();
}

void Reader::stopTicking() {
    if (ticker_) ticker_->stop();
    ticker_.reset();
}

void Reader::tick() {
    if (!player_ || playIndex_ >= static_cast<int>(sentences_.size())) return;
    const double t = sentenceTime();
    const std::vector<Word>& words = sentences_[static_cast<size_t>(playIndex_)]->words;
    // A new player (a start, a seek, a resume) steps from where it is; a
    // sentence queued behind the last one from its start.
    if (lit_.sentence != playIndex_ || freshTicks_) lit_ = {playIndex_, -1, freshTicks_ ? t : 0.0};
    freshTicks_ = false;
    // At a high speed the output's clock moves on by more than a short word
    // between two ticks: every word passed is lit for a tick, in turn.
    for (int k = lit_.word + 1; k < static_cast<int>(words.size()) && words[static_cast<size_t>(k)].start <= t; ++k)
        if (words[static_cast<size_t>(k)].start >= lit_.since) return lightWord(k);
    int lo = 0, hi = static_cast<int>(words.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const Word& w = words[static_cast<size_t>(mid)];
        if (t < w.start) hi = mid - 1;
        else if (t > w.end) lo = mid + 1;
        else return lightWord(mid);
    }
    sendWord(std::nullopt);
}

double Reader::sentenceTime() const {
    // The rest of a first clause plays from the clause's end in the whole audio.
    return player_->currentTime() + (onOpeningHead() && opening_->onRest ? opening_->headSeconds : 0.0);
}

void Reader::lightWord(int index) {
    const Word& w = sentences_[static_cast<size_t>(playIndex_)]->words[static_cast<size_t>(index)];
    lit_.word = index;
    if (onTimedWord) onTimedWord(w.range, sentenceOf(playIndex_), wordInSentence(playIndex_, index));
    sendWord(w.range);
}

void Reader::keepPlaceLit() {
    if (!player_ || playIndex_ >= static_cast<int>(sentences_.size())) return;
    const std::vector<Word>& words = sentences_[static_cast<size_t>(playIndex_)]->words;
    if (words.empty()) return;
    const double t = sentenceTime();
    const auto next = std::find_if(words.begin(), words.end(), [t](const Word& w) { return w.end >= t; });
    sendWord((next == words.end() ? words.back() : *next).range);
}

void Reader::lightToTheEnd() {
    // A sentence that ended between two ticks (a busy main thread) still has
    // every word it played lit, in turn, before the next one's.
    if (freshTicks_ || lit_.sentence != playIndex_ || playIndex_ >= static_cast<int>(sentences_.size())) return;
    const std::vector<Word>& words = sentences_[static_cast<size_t>(playIndex_)]->words;
    for (int k = lit_.word + 1; k < static_cast<int>(words.size()); ++k)
        if (words[static_cast<size_t>(k)].start >= lit_.since) lightWord(k);
}

void Reader::playerFinished() {
    const auto keep = shared_from_this();
    const bool headEnded = onOpeningHead() && !opening_->onRest && !(opening_->whole && !opening_->restPath);
    stopTicking();
    if (player_ && player_->isOpen()) parked_ = player_;
    player_.reset();
    queuedIndex_.reset();
    if (atOpeningSentence() && opening_->restFailed && opening_->whole)
        return endWithPartError(partOf(*opening_->sentence));
    if (headEnded) {
        // The clause ended before its rest could be queued behind it.
        if (opening_->whole) return continueAfterHead();
        // Its rest will not come when the engine went and cannot be had.
        if (engineLostAt_ && playIndex_ >= *engineLostAt_) return endWithEngineError();
        opening_->waiting = true;
        return;
    }
    lightToTheEnd();
    ++playIndex_;
    notePlayback();
    if (playIndex_ < static_cast<int>(sentences_.size())) {
        pendingAutoPlay_ = true;
        startCurrent();
    } else {
        reachedEnd();
    }
}

// The queued sentence follows in the same stream: no new player, the clock
// goes on.
void Reader::playerAdvanced() {
    const auto keep = shared_from_this();
    if (onOpeningHead() && opening_->restQueued && !opening_->onRest) {
        opening_->onRest = true;
        keepOpenAcrossCut();
        tick();
        queueNext();
        return;
    }
    if (!queuedIndex_) return;
    lightToTheEnd();
    playIndex_ = *queuedIndex_;
    notePlayback();
    queuedIndex_.reset();
    pendingAutoPlay_ = false;
    keepOpenAcrossCut();
    announceSentence();
    sendState(true);
    // The new sentence's first word is lit now, not at the next tick.
    tick();
    queueNext();
}

void Reader::reachedEnd() {
    isPlaying_ = false;
    sendWord(std::nullopt);
    if (expectsMore) {
        pendingAutoPlay_ = true;
        if (onWaitingForText) onWaitingForText();
        return;
    }
    pendingAutoPlay_ = false;
    announced_.reset();
    sendSentence(std::nullopt);
    sendState(false);
    if (onFinish) onFinish();
}

bool Reader::isLive() const { return !stopped_ && playIndex_ < static_cast<int>(sentences_.size()); }

bool Reader::isUnderway() const { return isLive() && (isPlaying_ || pendingAutoPlay_); }
