/*
 * Runs one reading from acceptance to its end. Playback callbacks go through mapper_, which turns
 * them into client events and holds the phase; deliver() then sends the events and tells the
 * hooks. Controls test the phase, drive the playback and deliver what the mapper makes of it.
 * end(), fail() and endSilently() all close through teardown(), and the tornDown_ flag turns later
 * calls away. The session must be owned by a shared_ptr before begin(), which takes
 * shared_from_this().
 */
#include "connect-sessions/ConnectSessionController.h"

#include <QStringList>
#include <algorithm>
#include <ctime>

#include "connect/ClientText.h"
#include "connect/ConnectConnection.h"
#include "core/Log.h"
#include "reading/VoicePlanning.h"
#include "synthesis/EngineState.h"
#include "synthesis/Supervisor.h"

namespace {

quint64 uptimeNanoseconds() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<quint64>(ts.tv_sec) * 1000000000ULL + static_cast<quint64>(ts.tv_nsec);
}

bool coalesced(const QString& type) {
    return type == QLatin1String("word") || type == QLatin1String("sentence") || type == QLatin1String("progress");
}

// Word and sentence events are left out because their handlers in wire() call changed()
// themselves, and only when the position moves.
bool changesShownValues(const QString& type) {
    return type == QLatin1String("state") || type == QLatin1String("rate") || type == QLatin1String("ended");
}

}  // namespace

std::function<void()> ConnectSessionController::noteReviewSuccess;

// mapper_ reads the member sessionId_, as the parameter is moved from by then, so sessionId_ must
// stay declared before mapper_. Without an owner the id is -1 and the capabilities are empty.
ConnectSessionController::ConnectSessionController(QString sessionId, const std::shared_ptr<ConnectConnection>& owner,
                                                   std::unique_ptr<ChunkAssembler> assembler,
                                                   std::shared_ptr<ConnectPlayback> playback, Send send)
    : sessionId_(std::move(sessionId)),
      owner_(owner),
      ownerId_(owner ? owner->id() : -1),
      assembler_(assembler ? std::move(assembler) : std::make_unique<ChunkAssembler>()),
      playback_(std::move(playback)),
      mapper_(sessionId_, owner ? owner->capabilities : QSet<QString>()),
      send_(std::move(send)),
      startedAt_(QDateTime::currentDateTime()) {
    if (!send_) {
        send_ = [weak = owner_](const ConnectMessage& event, const std::optional<QString>& key) {
            const auto connection = weak.lock();
            if (connection && connection->isOpen()) connection->send(event, key);
        };
    }
    now = uptimeNanoseconds;
    engineDetail = [] { return Supervisor::shared().reading().message(); };
    // An engine still being installed counts as down too, so failed() then reports
    // engineUnavailable instead of engineError.
    engineDown = [] {
        const EngineState::Case c = Supervisor::shared().reading().kind();
        return c == EngineState::Case::installing || c == EngineState::Case::failed;
    };
}

// end() cannot be used here, because shared_from_this() throws once the last owner is gone; the
// playback is stopped without events or hooks.
ConnectSessionController::~ConnectSessionController() {
    // A session released without an end still leaves nothing playing.
    if (!tornDown_ && playback_) {
        unwire();
        playback_->stop();
        playback_->deleteAudio();
    }
}

void ConnectSessionController::deliver(const SessionEventMapper::Events& events) {
    bool shown = false;
    for (const ConnectMessage& event : events) {
        const QString type = event.messageType().value_or(QString());
        send_(event, coalesced(type) ? std::optional<QString>(type + "|" + sessionId_) : std::nullopt);
        shown = shown || changesShownValues(type);
    }
    // Read after the whole batch, so onSpeaking fires only when the phase has entered or left
    // playing. speaking_ is set first, so a nested deliver() does not report the same change
    // again.
    const bool speaking = mapper_.phase == SessionPhase::playing;
    if (speaking != speaking_) {
        speaking_ = speaking;
        if (onSpeaking) onSpeaking(speaking);
    }
    if (shown) changed();
}

void ConnectSessionController::changed() {
    if (onChange) onChange(*this);
}

void ConnectSessionController::begin(const std::optional<JSONValue>& id, std::optional<double> requestedRate,
                                     int startOffset) {
    // Holds the session until the method returns, since a callback may end it and the router's
    // onEnded then drops activeSession, possibly the last reference.
    const auto keep = shared_from_this();
    // Accepted goes out before the playback is wired and started, so no playback event can precede
    // it.
    deliver(mapper_.accepted(id, engineDetail(), requestedRate));
    wire();
    std::weak_ptr<ConnectSessionController> weak = weak_from_this();
    engineObserver_ = NotificationCenter::shared().addObserver(
        QString::fromLatin1(NotificationName::engineStateChanged), [weak](const Notification&) {
            const auto self = weak.lock();
            if (self && self->mapper_.phase == SessionPhase::loading)
                self->deliver(self->mapper_.engineDetail(self->engineDetail()));
        });
    playback_->start(startOffset);
}

void ConnectSessionController::wire() {
    // The playback belongs to the session, so a strong capture would be a cycle and neither would
    // be freed.
    std::weak_ptr<ConnectSessionController> weak = weak_from_this();
    playback_->onState = [weak](bool playing) {
        // Only the change to playing is passed on; a stop reaches the client through pause(),
        // onWaitingForText or an end.
        if (const auto self = weak.lock(); self && playing) self->deliver(self->mapper_.playing());
    };
    playback_->onSentence = [weak](std::optional<TextRange> range) {
        const auto self = weak.lock();
        if (!self || !range) return;
        self->deliver(self->mapper_.sentence(*range, self->assembler_->full()));
        if (range->location != self->position_) {
            self->position_ = range->location;
            self->changed();
        }
    };
    playback_->onTimedWord = [weak](TextRange range, int sentence, int index) {
        const auto self = weak.lock();
        if (!self) return;
        self->deliver(self->mapper_.word(range, sentence, index, self->assembler_->full(), self->now()));
        if (range.end() != self->position_) {
            self->position_ = range.end();
            self->changed();
        }
    };
    playback_->onWaitingForText = [weak] {
        if (const auto self = weak.lock()) self->deliver(self->mapper_.waitingForText());
    };
    playback_->onFinish = [weak] {
        if (const auto self = weak.lock()) self->finished();
    };
    playback_->onError = [weak](const QString& message, PlaybackError kind) {
        if (const auto self = weak.lock()) self->failed(message, kind);
    };
}

void ConnectSessionController::unwire() {
    playback_->onState = nullptr;
    playback_->onSentence = nullptr;
    playback_->onTimedWord = nullptr;
    playback_->onWaitingForText = nullptr;
    playback_->onFinish = nullptr;
    playback_->onError = nullptr;
}

void ConnectSessionController::finished() {
    const std::vector<SentencePtr>& sentences = playback_->sentences();
    // all_of is true for an empty list, so that is tested first: a reading without sentences ends
    // as finished. With three sentences, two failed still give finished; three failed give
    // engineError.
    const bool allFailed = !sentences.empty() && std::all_of(sentences.begin(), sentences.end(),
                                                             [](const SentencePtr& s) { return s->failed; });
    if (allFailed) fail(QStringLiteral("engineError"), QStringLiteral("Speech synthesis failed."));
    else end(QStringLiteral("finished"), std::nullopt);
}

void ConnectSessionController::failed(const QString& message, PlaybackError kind) {
    if (kind == PlaybackError::skippedLanguage) {
        Log::connect("session " + ClientText::token(sessionId_) + " skipped text in an undeclared language");
        return;
    }
    // Peers switch on the code alone; a sound output that would not open
    // is said in "detail" (the device and why), beside the fixed message.
    std::optional<QString> detail;
    if (kind == PlaybackError::audioUnavailable) detail = message;
    if (engineDown())
        fail(QStringLiteral("engineUnavailable"), QStringLiteral("The speech engine is not available."), detail);
    else fail(QStringLiteral("engineError"), QStringLiteral("Speech synthesis failed."), detail);
}

// ---- controls ---------------------------------------------------------------

void ConnectSessionController::pause() {
    // Loading counts too, so a client can pause before the first sound.
    if (mapper_.phase != SessionPhase::loading && mapper_.phase != SessionPhase::playing) return;
    const auto keep = shared_from_this();
    playback_->pause();
    deliver(mapper_.pause());
}

void ConnectSessionController::resume() {
    if (mapper_.phase != SessionPhase::paused) return;
    const auto keep = shared_from_this();
    playback_->resume();
    deliver(mapper_.resume(playback_->isPlaying(), engineDetail()));
}

void ConnectSessionController::setRate(double value) {
    if (mapper_.phase == SessionPhase::ended) return;
    rate = value;
    playback_->setSpeed(value);
    deliver(mapper_.rate(value));
}

void ConnectSessionController::append(const QString& chunk, bool more) {
    if (mapper_.phase == SessionPhase::ended) return;
    const auto keep = shared_from_this();
    const std::vector<SentencePtr> released = assembler_->append(chunk, more);
    playback_->extend(released);
    // Comes after extend(), so the last sentences are in the playback before it learns that no
    // more follow.
    if (!more) playback_->finishAppending();
}

void ConnectSessionController::seek(int offset) {
    if (mapper_.phase == SessionPhase::ended) return;
    const auto keep = shared_from_this();
    if (playback_->seek(offset)) return;
    // The seek found no place to read from. While more text is expected the session stays open at
    // the end; otherwise it ends as finished, as if read through.
    if (assembler_->moreExpected()) {
        playback_->skipToEnd();
        return;
    }
    if (noteReviewSuccess) noteReviewSuccess();
    end(QStringLiteral("finished"), std::nullopt);
}

void ConnectSessionController::skipSentence(int by) {
    if (mapper_.phase == SessionPhase::ended) return;
    const std::vector<SentencePtr>& sentences = playback_->sentences();
    const int count = static_cast<int>(sentences.size());
    if (count == 0) return;
    const int current = std::min(playback_->currentSentenceIndex(), count - 1);
    // At index 1 of 5, by=-3 gives -2 and is raised to 0 below; at index 4, by=1 gives 5 and
    // nothing happens. With a negative index, the target is the value of by alone.
    int target = current < 0 ? by : current + by;
    // The last sentence is a valid target; only past it there is nowhere to go.
    if (target >= count) return;
    target = std::max(target, 0);
    seek(sentences[static_cast<size_t>(target)]->offset);
}

int ConnectSessionController::currentSentence() const {
    const int count = sentenceCount();
    // std::clamp needs a low bound that is not above the high one, so an empty list must return
    // before the range 0 to -1 is used.
    if (count == 0) return 0;
    return std::clamp(playback_->currentSentenceIndex(), 0, count - 1);
}

bool ConnectSessionController::setVoice(const LanguagePref& pref) {
    if (mapper_.phase == SessionPhase::ended) return false;
    std::vector<LanguagePref> list = playback_->languages();
    auto same = std::find_if(list.begin(), list.end(), [&](const LanguagePref& l) { return l.code == pref.code; });
    // Without an exact match, the first entry with the same two leading letters is replaced, so
    // en-GB takes the place of en-US instead of standing beside it.
    if (same == list.end())
        same = std::find_if(list.begin(), list.end(),
                            [&](const LanguagePref& l) { return l.code.left(2) == pref.code.left(2); });
    if (same != list.end()) *same = pref;
    else list.push_back(pref);
    // Set even when the list turns out unchanged, so voiceLanguage() shows the language just
    // chosen.
    voiceCode_ = pref.code;
    if (list == playback_->languages()) return false;
    playback_->setLanguages(list);
    changed();
    return true;
}

// Tries the remembered code, then a single language, then the playback's shared voice, and last a
// guess from the text. The last two are remembered in voiceCode_, so they are worked out once
// while that code stays in the list.
std::optional<LanguagePref> ConnectSessionController::voiceLanguage() {
    const std::vector<LanguagePref>& list = playback_->languages();
    auto withCode = [&](const QString& code) -> std::optional<LanguagePref> {
        for (const LanguagePref& l : list)
            if (l.code == code) return l;
        return std::nullopt;
    };
    if (voiceCode_)
        if (auto known = withCode(*voiceCode_)) return known;
    if (list.empty()) return std::nullopt;
    if (list.size() == 1) return list.front();
    const std::vector<SentencePtr>& sentences = playback_->sentences();
    // Not remembered, so the choice is made from the text once some has arrived.
    if (sentences.empty()) return list.front();

    QStringList sample;
    qsizetype taken = 0;
    for (const SentencePtr& s : sentences) {
        sample << s->text;
        taken += s->text.size();
        // Whole sentences are taken until the total reaches voiceSample: 19990 units and a
        // sentence of 50 give 20040.
        if (taken > voiceSample - 1) break;
    }
    LanguagePref chosen;
    const std::optional<LanguagePref>& shared = playback_->sharedVoice();
    if (shared && withCode(shared->code)) chosen = *withCode(shared->code);
    else chosen = VoicePlanning::pickerLanguage(sample.join(QLatin1Char(' ')), list);
    voiceCode_ = chosen.code;
    return chosen;
}

// ---- ending -----------------------------------------------------------------

void ConnectSessionController::end(const QString& reason, const std::optional<QString>& by) {
    if (tornDown_) return;
    const auto keep = shared_from_this();
    // The client gets its last event before teardown() tells the router through onEnded.
    deliver(mapper_.end(reason, by));
    teardown(reason);
}

void ConnectSessionController::fail(const QString& code, const QString& message, const std::optional<QString>& detail) {
    if (tornDown_) return;
    const auto keep = shared_from_this();
    deliver(mapper_.error(code, message, detail));
    teardown(QStringLiteral("error"));
}

void ConnectSessionController::endSilently() {
    if (tornDown_) return;
    const auto keep = shared_from_this();
    mapper_.endSilently();
    teardown(QStringLiteral("disconnected"));
}

void ConnectSessionController::teardown(const QString& reason) {
    // Set first, so a hook called from here that ends the session again returns at once.
    tornDown_ = true;
    // Comes before stop(), so nothing the playback reports while stopping becomes an event.
    unwire();
    if (engineObserver_) NotificationCenter::shared().removeObserver(engineObserver_);
    engineObserver_.reset();
    playback_->stop();
    playback_->deleteAudio();
    // Needed for endSilently(), which skips deliver() and so can leave speaking_ set.
    if (speaking_) {
        speaking_ = false;
        if (onSpeaking) onSpeaking(false);
    }
    changed();
    const double seconds = static_cast<double>(startedAt_.msecsTo(QDateTime::currentDateTime())) / 1000.0;
    Log::connect(QStringLiteral("session %1 ended reason=%2 words=%3 sentences=%4 utf16=%5 after %6s")
                     .arg(ClientText::token(sessionId_), reason)
                     .arg(mapper_.wordEvents())
                     .arg(mapper_.sentenceEvents())
                     .arg(assembler_->utf16Length())
                     .arg(seconds, 0, 'f', 1));
    // Comes last, since the router drops its reference here; the pointer held by the calling
    // method keeps the session alive until it returns.
    if (onEnded) onEnded(shared_from_this(), reason);
}
