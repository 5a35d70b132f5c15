/*
 * Types a take's words into the focused field while they are spoken. Recognisers, one per
 * candidate language, are fed from the recorder and leave their words in heard_; compose() picks
 * from these by the segments of plan_ and submits the whole text to the typer. Detection results
 * arrive through languageChecked(), which may change language_ and reset plan_, while follow()
 * sets a plan of several languages. A take finishes with release() and then end(), or with
 * cancel(). lock_ guards heard_ and plan_, which recogniser callbacks reach too.
 */
#include "dictation/LiveSession.h"

#include "core/Log.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/ActiveWindow.h"
#include "recognition/AudioRecorder.h"
#include "recognition/LanguageSwitch.h"
#include "recognition/MixedSpeech.h"
#include "recognition/SpeechText.h"

LiveSession::LiveSession(const QString& language, const Prefs& prefs, std::unique_ptr<LiveTyper> typer,
                         WhisperEngine* engine)
    : language_(language), typer_(std::move(typer)), prefs_(prefs), engine_(engine), plan_{{0, language}} {}

LiveSession::~LiveSession() { stopRecognizers(); }

std::shared_ptr<LiveSession> LiveSession::begin(const QString& language, const std::shared_ptr<AudioRecorder>& recorder,
                                                const Prefs& prefs, bool confirmLanguage, LiveTyper::Sink* sink,
                                                InsertionMemory* memory, WhisperEngine& engine) {
    // A null result means the take has no live typing. A sink given by the caller skips the field
    // checks below and the lookup of the active window.
    if (!prefs.liveTyping || !LiveDictation::isSupportedOS()) return nullptr;
    if (!sink) {
        const FieldAccess& access = FieldAccess::system();
        if (!access.trusted || !access.trusted()) return nullptr;
        // A focused password field: nothing may be typed or read there.
        if (access.secureInput && access.secureInput()) {
            Log::write(QStringLiteral("live: secure input is on (password field?) — this take pastes on release"));
            return nullptr;
        }
    }
    if (!LiveDictation::locale(language)) return nullptr;
    const std::int32_t pid = sink ? 0 : ActiveWindow::pid().value_or(0);
    std::shared_ptr<LiveSession> session(
        new LiveSession(language, prefs, std::make_unique<LiveTyper>(pid, sink, memory), &engine));
    session->recorder_ = recorder;
    session->typer_->captureFocus();
    // Until a check confirms or corrects the language, text is held back rather than typed. The
    // timer bounds that wait, but leaves the hold in place when an unsure check has named another
    // language: the next check then decides.
    if (confirmLanguage) {
        session->typer_->hold();
        std::weak_ptr<LiveSession> weak = session;
        MainQueue::after(holdForCheck, [weak] {
            if (auto self = weak.lock(); self && !self->disputedBy_) self->typer_->unhold(true);
        });
    }
    // The other declared languages are recognised from the start too, so a later switch finds
    // their words already in heard_.
    QStringList candidates{language};
    if (LanguageSwitch::applies(prefs.dictationLanguages()))
        for (const QString& other : prefs.dictationLanguages())
            if (other != language && LiveDictation::locale(other)) candidates << other;
    session->startRecognizers(candidates);
    return session;
}

std::shared_ptr<LiveSession> LiveSession::model(const QString& text, LiveTyper::Sink& sink, const Prefs& prefs,
                                                InsertionMemory* memory) {
    const QString en = QStringLiteral("en");
    // Without an engine or recorder no recogniser runs; the given text goes straight to the typer.
    std::shared_ptr<LiveSession> session(
        new LiveSession(en, prefs, std::make_unique<LiveTyper>(0, &sink, memory), nullptr));
    session->typer_->submit(text);
    session->typer_->flush();
    return session;
}

void LiveSession::startRecognizers(const QStringList& languages) {
    auto recorder = recorder_.lock();
    if (!recorder || !engine_) return;
    std::vector<std::shared_ptr<LiveRecognizer>> started;
    // weak_from_this() works only once a shared_ptr owns the session, so this cannot be called
    // from the constructor.
    std::weak_ptr<LiveSession> weak = weak_from_this();
    for (const QString& lang : languages) {
        const auto locale = LiveDictation::locale(lang);
        if (!locale) continue;
        auto recognizer = LiveRecognizer::make(*engine_);
        recognizer->setOnWords([weak, lang](const std::vector<LiveWord>& words) {
            if (auto self = weak.lock()) self->heardWords(lang, words);
        });
        recognizers_[lang] = recognizer;
        const QStringList words =
            MixedSpeech::vocabulary(prefs_.vocabularyTerms(lang), prefs_.dictationLanguages(), lang);
        // The raw pointer is used only after weak.lock() succeeds, since the session owns the
        // typer.
        LiveTyper* typer = typer_.get();
        recognizer->start(
            *locale, words,
            [weak, typer, locale = *locale](const QString& error) {
                Log::write(QStringLiteral("live: could not start (") + locale + QStringLiteral(") — ") + error);
                if (auto self = weak.lock()) typer->freeze(QStringLiteral("recogniser failed to start"));
            },
            MixedSpeech::style(prefs_.dictationLanguages(), lang));
        started.push_back(recognizer);
    }
    // The closure shares ownership of the recognisers: clearing recognizers_ does not free them
    // while the recorder still holds it.
    recorder->stream([started](const std::vector<float>& samples) {
        for (const auto& r : started) r->accept(samples, false);
    });
}

void LiveSession::stopRecognizers() {
    for (auto& [lang, recognizer] : recognizers_) {
        // The handler goes before cancel(), so words arriving late do not refill heard_.
        recognizer->setOnWords(nullptr);
        recognizer->cancel();
    }
    recognizers_.clear();
    std::lock_guard guard(lock_);
    heard_.clear();
}

void LiveSession::heardWords(const QString& language, const std::vector<LiveWord>& words) {
    {
        std::lock_guard guard(lock_);
        // Each delivery replaces the language's whole list, so a recogniser may revise earlier
        // words. The guard ends before compose(), which takes lock_ itself.
        heard_[language] = words;
    }
    compose();
}

void LiveSession::compose() {
    std::lock_guard guard(lock_);
    QStringList pieces;
    for (size_t i = 0; i < plan_.size(); ++i) {
        const Segment& segment = plan_[i];
        // A word belongs to the segment its start falls in, and the last segment is open-ended.
        // With en from 0 and de from 4.2, an en word starting at 4.1 stays even if it runs past
        // 4.2; from 4.2 on only de words count.
        const double to = i + 1 < plan_.size() ? plan_[i + 1].from : std::numeric_limits<double>::infinity();
        QString joined;
        const auto it = heard_.find(segment.language);
        if (it != heard_.end())
            for (const LiveWord& word : it->second)
                if (word.start >= segment.from && word.start < to) joined += word.text;
        const QString piece = SpeechText::clean(joined.trimmed(), prefs_, segment.language, true);
        if (!piece.isEmpty()) pieces << piece;
    }
    // Submitted under the lock, so that of two recognisers reporting at once the older text cannot
    // overtake the newer.
    typer_->submit(pieces.join(u' '));
}

void LiveSession::follow(const std::optional<Plan>& plan) {
    Plan next{{0, language_}};
    // A plan is followed only once the language is confirmed and the plan opens in it; otherwise
    // the take goes back to one segment in language_.
    if (confirmed_ && plan && !plan->empty() && plan->front().language == language_) next = *plan;
    // One language without a recogniser rejects the change, as its segment would stay blank.
    for (const Segment& s : next)
        if (!recognizers_.count(s.language)) return;
    {
        std::lock_guard guard(lock_);
        QStringList before, after, described;
        for (const Segment& s : plan_) before << s.language;
        for (const Segment& s : next) {
            after << s.language;
            described << QString::asprintf("%s from %.2fs", qPrintable(s.language), s.from);
        }
        // A boundary that merely moves is applied without a log line.
        if (before != after) Log::write(QStringLiteral("live: following ") + described.join(QStringLiteral(", ")));
        plan_ = next;
    }
    compose();
}

void LiveSession::languageChecked(const std::optional<QString>& guess, bool confident, double seconds) {
    size_t segments = 0;
    {
        std::lock_guard guard(lock_);
        segments = plan_.size();
    }
    // A dispute lasts for one check only: it is taken out here and set again below if still open.
    const std::optional<QString> previous = disputedBy_;
    disputedBy_.reset();
    if (!guess) {
        typer_->unhold(true);
        return;
    }
    // Once the plan has several segments, a differing guess no longer switches the take, as it may
    // only reflect the other language spoken in it.
    if (*guess != language_ && segments <= 1) {
        // A confident guess switches at once, an unsure one when two checks in a row agree. In an
        // en take, a first unsure de keeps the hold and a second unsure de switches.
        if (confident || previous == guess) {
            switchLanguage(*guess);
            // A confident check at 1.4 s switches but does not confirm, so follow() keeps to one
            // segment until a confident check over at least 2 s.
            confirmed_ = confident && seconds >= 2.0;
            typer_->unhold(false);
            compose();
            return;
        }
        if (typer_->isHolding()) {
            disputedBy_ = guess;
            Log::write(QString::asprintf("live: unsure check favours %s at %.1fs — still holding", qPrintable(*guess),
                                         seconds));
            return;
        }
    } else if (*guess == language_ && confident && seconds >= 2.0) {
        confirmed_ = true;
    }
    typer_->unhold(true);
}

void LiveSession::switchLanguage(const QString& code) {
    if (code == language_) return;
    const QString old = language_;
    // This recogniser has been listening all along, so its words are kept and only the plan
    // changes; languageChecked() composes afterwards.
    if (recognizers_.count(code)) {
        Log::write(QStringLiteral("live: language ") + old + QStringLiteral(" → ") + code);
        language_ = code;
        std::lock_guard guard(lock_);
        plan_ = {{0, code}};
        return;
    }
    Log::write(QStringLiteral("live: language ") + old + QStringLiteral(" → ") + code + QStringLiteral(", restarting"));
    stopRecognizers();
    language_ = code;
    {
        std::lock_guard guard(lock_);
        plan_ = {{0, code}};
    }
    if (LiveDictation::locale(code)) {
        startRecognizers({code});
        return;
    }
    // Keeps the session alive until the typer has erased and frozen.
    GlobalQueue::async([self = shared_from_this(), code] {
        self->typer_->eraseAll();
        self->typer_->freeze(QStringLiteral("no streaming model for ") + code);
    });
}

void LiveSession::release() {
    // The audio is cut off before the recognisers are cancelled. Text already submitted stays with
    // the typer for end() to reconcile.
    if (auto recorder = recorder_.lock()) recorder->stream(nullptr);
    stopRecognizers();
    typer_->markReleased();
}

void LiveSession::cancel() {
    if (auto recorder = recorder_.lock()) recorder->stream(nullptr);
    stopRecognizers();
    // The captured pointer keeps the session alive until the typed text is erased.
    GlobalQueue::async([self = shared_from_this()] { self->typer_->eraseAll(); });
}

LiveSession::Outcome LiveSession::frozenOutcome() {
    // A freeze during the take leaves partial text; one after it leaves the live text as typed,
    // with only the correction skipped.
    if (!typer_->frozeAfterTheTake()) return Outcome::frozen;
    Log::write(QStringLiteral("live: correction skipped — ") +
               typer_->frozenBecause().value_or(QStringLiteral("frozen")) +
               QStringLiteral(" (whisper's text in history)"));
    return Outcome::leftLive;
}

LiveSession::Outcome LiveSession::end(const std::optional<QString>& final, bool erase) {
    // Flushed first, so the questions below are asked after the submitted text has been dealt
    // with.
    typer_->flush();
    // An empty final text counts as none. Otherwise every path in this block returns, and
    // nothingTyped tells the caller to paste.
    if (final && !final->isEmpty()) {
        if (typer_->isFrozen()) return typer_->hasTyped() ? frozenOutcome() : Outcome::nothingTyped;
        if (!typer_->hasTyped()) return Outcome::nothingTyped;
        switch (typer_->reconcile(*final)) {
        case LiveTyper::Correction::done: return Outcome::typed;
        case LiveTyper::Correction::interrupted: return Outcome::frozen;
        case LiveTyper::Correction::skipped: return frozenOutcome();
        }
    }
    if (erase) {
        typer_->eraseAll();
        return Outcome::nothingTyped;
    }
    // With no final text and no erasing, whatever was typed stays as partial text.
    return typer_->hasTyped() ? Outcome::frozen : Outcome::nothingTyped;
}
