/*
 * Feeds a take's samples to the engine's single decoder and hands the words heard so far to a
 * handler. Callers only change state under lock_ and post work; beginning, feeding, reading and
 * ending the stream happen in order on one serial queue. There, run() takes a stream ticket,
 * feed() passes batches on and lets deliver() read the text, and finishStream() gives the ticket
 * back. A newer run takes the decoder over simply by beginning, after which the older one finds
 * its ticket outdated and leaves the engine alone. The stream and its ownership are guarded by
 * streamLock.
 */
#include "recognition/LiveRecognizer.h"

#include <QTextBoundaryFinder>
#include <cmath>
#include <map>
#include <utility>

#include "core/Log.h"
#include "platform/queues/SerialQueue.h"
#include "recognition/WhisperEngine.h"

namespace {

// Guards ready(). Neither object is ever destroyed, so a call made while the program exits still
// finds them.
std::mutex& dictationLock() {
    static auto* m = new std::mutex();
    return *m;
}

std::map<QString, QString>& ready() {
    static auto* r = new std::map<QString, QString>();
    return *r;
}

// One queue for every run: the engine streams one utterance at a time, and
// a queue that is never destroyed cannot be joined from its own thread.
SerialQueue& recognitionQueue() {
    static auto* q = new SerialQueue(QStringLiteral("com.quorline.live.recognition"));
    return *q;
}

// The engine has one decoder: the run that began the stream last owns it.
std::mutex streamLock;
// Zero means no owner. Tickets are incremented before use, so the first is 1 and zero is never
// handed out. Both counters are used under streamLock.
int streamOwner = 0;
int streamTickets = 0;

// Looks at the first code point only; an empty string gives 0 and so false. Hangul is left out, as
// Korean puts spaces between words.
bool unspacedScript(const QString& character) {
    const char32_t c = character.toUcs4().value(0);
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF);
}

}  // namespace

bool LiveDictation::isSupportedOS() { return true; }

void LiveDictation::prepare(const Prefs& prefs, const WhisperEngine& engine) {
    if (!prefs.liveTyping || !isSupportedOS()) return;
    const QStringList streams = engine.modelIsInstalled() ? engine.decodableLanguages() : QStringList();
    for (const QString& lang : prefs.dictationLanguages()) {
        {
            std::lock_guard guard(dictationLock());
            // A language once ready is never checked again, while one that is not gets another try
            // at each call, so a model installed later is picked up.
            if (ready().count(lang)) continue;
        }
        if (!streams.contains(lang)) {
            Log::write(QStringLiteral("live: no streaming model for ") + lang +
                       QStringLiteral("; it dictates on release"));
            continue;
        }
        std::lock_guard guard(dictationLock());
        ready()[lang] = lang;
        Log::write(QStringLiteral("live: ") + lang + QStringLiteral(" ready (") + lang + ')');
    }
}

std::optional<QString> LiveDictation::locale(const QString& code) {
    std::lock_guard guard(dictationLock());
    const auto it = ready().find(code);
    if (it == ready().end()) return std::nullopt;
    return it->second;
}

LiveRecognizer::LiveRecognizer(WhisperEngine& engine) : engine_(engine), judgesSpeech_(engine.judgesSpeech()) {}

std::shared_ptr<LiveRecognizer> LiveRecognizer::make(WhisperEngine& engine) {
    // The constructor is private, which rules out make_shared. Shared ownership is required:
    // stop() calls shared_from_this().
    return std::shared_ptr<LiveRecognizer>(new LiveRecognizer(engine));
}

LiveRecognizer::Handler LiveRecognizer::onWords() const {
    std::lock_guard guard(lock_);
    return handler_;
}

void LiveRecognizer::setOnWords(Handler handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
}

void LiveRecognizer::start(const QString& locale, const QStringList& words, std::function<void(const QString&)> failed,
                           const std::optional<QString>& style) {
    // A queued start does not keep the run alive. If its last owner lets go first, nothing runs
    // and `failed` is not called.
    std::weak_ptr<LiveRecognizer> weak = weak_from_this();
    recognitionQueue().async([weak, locale, words, failed = std::move(failed), style] {
        if (auto self = weak.lock()) self->run(locale, words, failed, style);
    });
}

void LiveRecognizer::run(const QString& locale, const QStringList& words,
                         const std::function<void(const QString&)>& failed, const std::optional<QString>& style) {
    {
        // Abandoned before it began: nothing of it is wanted.
        std::lock_guard guard(lock_);
        // Only abandon() leaves both flags false. After cancel() or close() the run still begins,
        // so that audio accepted earlier reaches the stream.
        if (closed_ && !decodeRest_ && !keepQueued_) return;
    }
    try {
        std::lock_guard guard(streamLock);
        engine_.beginStream(locale, words, style);
        // Taking the ticket makes this run the owner and outdates any earlier one. If
        // beginStream() throws, stream_ stays 0, and feed() and finishStream() do nothing.
        stream_ = streamOwner = ++streamTickets;
    } catch (const WhisperEngine::Failure& failure) {
        if (failed) failed(failure.errorDescription());
        return;
    }
    std::vector<float> buffered;
    bool closed = false;
    {
        std::lock_guard guard(lock_);
        // Setting the flag and emptying pending_ under one lock keeps the order: later samples go
        // to queued_, whose feed can run only after this block.
        started_ = true;
        buffered.swap(pending_);
        closed = closed_;
    }
    // Audio from before the start goes first, even after a cancel.
    if (!buffered.empty()) feed(std::move(buffered), true);
    // A stop queued ahead of this run found no stream to end, so it is ended here. If the stop
    // comes later in the queue instead, it finds stream_ at 0 and does nothing.
    if (closed) finishStream();
}

void LiveRecognizer::accept(const std::vector<float>& samples, bool evenIfClosed) {
    if (samples.empty()) return;
    {
        std::lock_guard guard(lock_);
        if (closed_ && !evenIfClosed) return;
        // Steady noise (hiss, a fan) is not given to the recogniser, which
        // would decode its windows at length for nothing, the next take
        // waiting behind them. Once speech comes, all of it goes, in order.
        if (judgesSpeech_ && noise_.add(samples)) {
            if (held_.empty())
                Log::write(QStringLiteral("live: the take is steady noise so far — the recogniser is not given it"));
            held_.insert(held_.end(), samples.begin(), samples.end());
            return;
        }
        if (!held_.empty())
            Log::write(QString::asprintf("live: speech after %.1fs of steady noise — the recogniser is given it all",
                                         double(held_.size()) / 16000.0));
        // What arrives while the stream is busy goes on as one piece: the
        // stream then judges the speech as it is now, not pause by pause as
        // it was, and catches up in one request.
        std::vector<float>& into = started_ ? queued_ : pending_;
        into.insert(into.end(), held_.begin(), held_.end());
        into.insert(into.end(), samples.begin(), samples.end());
        held_.clear();
        if (!started_) return;
        // The batch is fed or dropped as a whole, so one piece allowed past the stop carries the
        // rest with it.
        queuedEvenIfClosed_ = queuedEvenIfClosed_ || evenIfClosed;
        // One feed is outstanding at a time; the block already posted will take these samples too.
        if (feedQueued_) return;
        feedQueued_ = true;
    }
    std::weak_ptr<LiveRecognizer> weak = weak_from_this();
    recognitionQueue().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<float> batch;
        bool evenIfClosed = false;
        {
            std::lock_guard guard(self->lock_);
            batch.swap(self->queued_);
            evenIfClosed = std::exchange(self->queuedEvenIfClosed_, false);
            // Must be cleared under the same lock as the swap. Otherwise samples could be added
            // after the swap while the flag still promised a feed, and would wait for the next
            // accept().
            self->feedQueued_ = false;
        }
        if (!batch.empty()) self->feed(std::move(batch), evenIfClosed);
    });
}

void LiveRecognizer::feed(std::vector<float> samples, bool evenIfClosed) {
    if (stream_ == 0) return;
    {
        // Samples queued before a cancel are not heard any more.
        std::lock_guard guard(lock_);
        if (closed_ && !evenIfClosed && !keepQueued_) return;
    }
    {
        std::lock_guard guard(streamLock);
        // Ownership is tested first, so a run that has been replaced never feeds its audio into
        // the newer run's stream.
        if (streamOwner != stream_ || !engine_.feedStream(samples)) {
            if (streamOwner == stream_) streamOwner = 0;
            stream_ = 0;
            Log::write(QStringLiteral("live: recogniser stopped — the decoder ended the stream"));
            return;
        }
    }
    fedSeconds_ += double(samples.size()) / 16000.0;
    deliver(false);
}

void LiveRecognizer::deliver(bool force) {
    // Paced by audio fed, not by the clock. Batches of 1600 samples are 0.1 s each, so the text is
    // read at every third; a long batch after a delay causes one read.
    if (!force && fedSeconds_ - readAt_ < hypothesisEvery) return;
    readAt_ = fedSeconds_;
    {
        // A run that only feeds the decoder reads no words.
        std::lock_guard guard(lock_);
        if (!handler_) return;
    }
    const QString text = engine_.streamText();
    if (text == lastText_) return;
    lastText_ = text;
    Handler handler;
    {
        std::lock_guard guard(lock_);
        // Checked again because a stop may have come while the engine was read without the lock.
        // The handler is then called outside it, so it can call setOnWords() or cancel() without
        // deadlock.
        if (closed_) return;
        handler = handler_;
    }
    if (handler) handler(words(text, 0, fedSeconds_));
}

void LiveRecognizer::cancel() { stop(true, false); }

void LiveRecognizer::close() { stop(false, true); }

void LiveRecognizer::abandon() { stop(false, false); }

// The first stop decides how the stream ends; later calls return at once, so abandon() after
// close() changes nothing.
void LiveRecognizer::stop(bool decodeRest, bool keepQueued) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        closed_ = true;
        decodeRest_ = decodeRest;
        keepQueued_ = keepQueued;
        handler_ = nullptr;
        if (!decodeRest && !keepQueued) {
            pending_.clear();
            queued_.clear();
            held_.clear();
        }
    }
    // Keeps the run alive until its stream is ended.
    recognitionQueue().async([self = shared_from_this()] { self->finishStream(); });
}

void LiveRecognizer::settle() {
    // The queue is serial, so an empty block waited for returns only after everything queued
    // before it has run.
    recognitionQueue().sync([] {});
}

void LiveRecognizer::finishStream() {
    // Makes ending repeatable, as both run() and stop() may bring a run here.
    if (stream_ == 0) return;
    bool decodeRest = true;
    {
        std::lock_guard guard(lock_);
        decodeRest = decodeRest_;
    }
    std::lock_guard guard(streamLock);
    // If a newer run has taken the decoder, its stream must not be ended; only this run's ticket
    // is cleared.
    if (streamOwner == stream_) {
        if (decodeRest) engine_.endStream();
        else engine_.closeStream();
        streamOwner = 0;
    }
    stream_ = 0;
}

// Start times are estimates from character positions. "go on" over 2 s has five characters in the
// pieces "go" and " on"; the second begins after two, at 2 * 2 / 5 = 0.8 s.
std::vector<LiveWord> LiveRecognizer::words(const QString& text, double start, double duration) {
    QStringList pieces;
    int total = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int from = 0;
    std::vector<int> offsets;  // characters before each piece
    while (from < text.size()) {
        finder.setPosition(from);
        // Steps by grapheme, so a letter with its combining marks is never split and counts as one
        // character.
        int to = finder.toNextBoundary();
        if (to < 0) to = int(text.size());
        const QString c = text.mid(from, to - from);
        const bool blank = c.front().isSpace();
        bool opens = pieces.isEmpty();
        if (!opens) {
            const QString& last = pieces.back();
            // Only the first blank after a word opens a piece; further blanks and the next word
            // join it, so "a  b" gives "a" and "  b".
            if (blank) opens = !last.back().isSpace();
            else opens = unspacedScript(c);
        }
        if (opens) {
            pieces << c;
            offsets.push_back(total);
        } else {
            pieces.back() += c;
        }
        ++total;
        from = to;
    }
    // A start or duration that is not finite becomes zero, so it cannot spread into the word
    // times.
    if (!std::isfinite(start)) start = 0;
    if (!std::isfinite(duration)) duration = 0;
    std::vector<LiveWord> out;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        out.push_back({pieces[i], start + duration * offsets[size_t(i)] / std::max(total, 1)});
    return out;
}
