// One take from the press to its hand-over: begin, commit, finish, discard,
// cancel, and the settling of released takes with its watchdog.
#include <cmath>

#include "core/L10n.h"
#include "core/Log.h"
#include "dictation/DictationController.h"
#include "dictation/LiveSession.h"
#include "platform/audio/MicrophoneAccess.h"
#include "platform/audio/PlatformError.h"
#include "platform/desktop/DesktopWatch.h"
#include "platform/desktop/RunningApplication.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/ActiveWindow.h"
#include "recognition/AudioRecorder.h"
#include "recognition/MixedSpeech.h"

namespace {
double secondsSince(const QDateTime& from) { return from.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0; }
}  // namespace

void DictationController::begin() {
    if (isBuffering_ || isTakeActive_) return;
    if (MicrophoneAccess::status() == MicrophoneAccess::Status::NotDetermined && !recorder_->simulatedFile) {
        Log::write(QStringLiteral("dictation: microphone permission not decided — asking, this take skipped"));
        return;
    }
    try {
        recorder_->start();
    } catch (const PlatformError& e) {
        const QString description = e.localizedDescription();
        Log::write(QStringLiteral("dictation: could not start recording — ") + description);
        error(description);
        return;
    }
    pressedAt_ = QDateTime::currentDateTimeUtc();
    focusDuringTake_ = ActiveWindow::window();
    clickDuringTake_.reset();
    clickedDuringTake_.reset();
    keyDuringTake_ = false;
    isBuffering_ = true;
    if (prewarmsAtPress(prefs())) requestPrewarm();
}

void DictationController::discard() {
    if (!isBuffering_) return;
    isBuffering_ = false;
    cancelLanguageTimers();
    recorder_->cancel();
}

void DictationController::commit() {
    if (!isBuffering_) return;
    if (!whisper_.modelIsInstalled()) {
        discard();
        Log::write(QStringLiteral("dictation: model not installed yet, take refused"));
        // Nothing downloads here: the model comes with a package.
        const QString package = whisper_.modelPackage();
        error(L(QStringLiteral("Dictation needs a speech model: install the %@ package, then dictate again."),
                package.isEmpty() ? whisper_.modelPath() : package));
        return;
    }
    isBuffering_ = false;
    isTakeActive_ = true;
    Log::write(QStringLiteral("dictation: take started"));

    contextPending_.reset();
    if (ContextPrompt::isOn()) {
        if (simulatedField) {
            const ContextPrompt::Capture captured = ContextPrompt::capture(*simulatedField);
            contextPending_ = ContextPrompt::atPress(captured.app, [captured] { return captured; });
        } else {
            const auto front = RunningApplication::frontmost();
            const std::int32_t pid = front ? front->processIdentifier : 0;
            const QString app = front && front->bundleIdentifier ? *front->bundleIdentifier : QStringLiteral("unknown");
            contextPending_ = ContextPrompt::atPress(app, [pid, app] { return ContextPrompt::capture(pid, app); });
        }
    }
    onMain([](DictationController& c) {
        if (c.onActive) c.onActive(true);
    });
    requestPrewarm();

    {
        std::lock_guard guard(lock_);
        detection_.reset();
    }
    cancelLanguageTimers();
    const int serial = ++takeSerial_;

    const Prefs p = prefs();
    const QStringList declared = hearableLanguages(p);
    {
        std::lock_guard guard(lock_);
        takeLanguages_.serial = serial;
        takeLanguages_.list = declared;
    }
    startLive(p, languageForTake(p), declared);
    if (declared.size() > 1) {
        scheduleDetectionPass(0, p, serial);
        if (LanguageSwitch::applies(declared)) watchForSwitch(declared, serial);
    }
}

void DictationController::finish() {
    if (!isTakeActive_) return;
    isTakeActive_ = false;
    cancelLanguageTimers();
    const std::optional<QDateTime> keyUp = monitor_.eventTime();
    const float peak = recorder_->peakLevel();
    const double duration = recorder_->elapsed();
    std::vector<float> samples = recorder_->stop();
    Log::write(QString::asprintf("dictation: take released after %.1fs", duration));
    std::shared_ptr<ContextPrompt::Pending> context = std::move(contextPending_);
    contextPending_.reset();
    std::shared_ptr<LiveSession> live = std::move(live_);
    live_.reset();
    if (live) live->release();

    std::optional<int> settle;
    if (!samples.empty() && peak >= silenceThreshold) settle = ++settleSerial_;
    // Only a take that is settled is decoded.
    stopPrefeed(settle.has_value());
    onMain([settle](DictationController& c) {
        if (c.onActive) c.onActive(false);
        if (settle) c.beginSettling(*settle);
    });

    if (settle) {
        const Prefs p = prefs();
        const QDateTime released = QDateTime::currentDateTimeUtc();
        const int serial = takeSerial_;
        std::weak_ptr<DictationController*> weak = self_;
        if (live) awaitingCorrection_.push_back(live);
        work_->async([weak, samples = std::move(samples), p, serial, released, keyUp, settle, context, live]() mutable {
            if (auto self = weak.lock()) {
                (*self)->settle(std::move(samples), p, serial, released, keyUp, settle, std::move(context),
                                std::move(live));
                (*self)->workEnded(*settle);
            }
        });
        return;
    }
    // A silent or empty take: whatever was typed of it goes again.
    if (live) work_->async([live] { live->end(std::nullopt, true); });
    if (!samples.empty()) {
        const bool authorised = MicrophoneAccess::status() == MicrophoneAccess::Status::Authorized;
        Log::write(QString::asprintf("dictation: take was silent (peak %.2f)", double(peak)) +
                   (authorised ? QStringLiteral(", ignored") : QStringLiteral(" — no microphone found")));
        error(authorised ? L(QStringLiteral("Didn't hear anything — is the mic muted?"))
                         : L(QStringLiteral("No microphone found — connect one, or choose one in the sound settings")));
        return;
    }
    if (duration >= 1.0) {
        Log::write(QStringLiteral("dictation: take captured no audio — the microphone stopped"));
        error(L(QStringLiteral("The microphone stopped — try again, or pick another input")));
    }
}

void DictationController::cancel(bool log) {
    if (!isBuffering_ && !isTakeActive_) return;
    const bool wasActive = isTakeActive_;
    isBuffering_ = false;
    isTakeActive_ = false;
    // A pending detection pass finds no active take and does nothing.
    {
        std::lock_guard guard(lock_);
        if (switchTimer_) switchTimer_.cancel();
        switchTimer_ = WorkItem();
    }
    recorder_->cancel();
    if (live_) live_->cancel();
    live_.reset();
    stopPrefeed(false);
    if (log) Log::write(QStringLiteral("dictation: cancelled"));
    if (wasActive)
        onMain([](DictationController& c) {
            if (c.onActive) c.onActive(false);
        });
}

// Settling

void DictationController::beginSettling(int serial) {
    const bool wasEmpty = settlingTakes_.empty();
    settlingTakes_.insert(serial);
    takeWork_.insert(serial);
    if (wasEmpty && onSettling) onSettling(true);
    armSettlingWatchdog(serial, QDateTime::currentDateTimeUtc());
}

void DictationController::endSettling(int serial) {
    if (settlingTakes_.erase(serial) && settlingTakes_.empty() && onSettling) onSettling(false);
}

// On the work queue, once a take's work is over: its outcome, if it had
// one, is on the main queue ahead of this.
void DictationController::workEnded(int serial) {
    onMain([serial](DictationController& c) { c.takeWork_.erase(serial); });
}

void DictationController::armSettlingWatchdog(int serial, QDateTime since) {
    std::weak_ptr<DictationController*> weak = self_;
    MainQueue::after(settlingWatchdog, [weak, serial, since] {
        auto self = weak.lock();
        if (!self) return;
        DictationController& c = **self;
        if (!c.settlingTakes_.count(serial)) return;
        const double elapsed = secondsSince(since);
        // Decoding runs on the CPU here and can outlast the watchdog even
        // with the model loaded: while the take's work is queued or under
        // way (settled, decoded, landed) the recogniser is not free of it
        // and its outcome is on its way, so the watchdog waits for it.
        if (c.takeWork_.count(serial) || settlingWatchdogRearms(elapsed, c.whisper_.isWarm())) {
            c.armSettlingWatchdog(serial, since);
            return;
        }
        Log::write(QString::asprintf("dictation: no outcome %.0fs after release — working state cleared", elapsed));
        c.endSettling(serial);
    });
}

// Live typing

void DictationController::startLive(const Prefs& p, const QString& language, const QStringList& languages) {
    if (simulatedLive) {
        live_ = LiveSession::model(simulatedLive->second, *simulatedLive->first, p, &spacingMemory_);
    } else {
        if (!p.liveTyping) {
            if (!simulatedRecognisers && !simulatedField && whisper_.decodesWhileHeld() && recorder_) {
                prefeed_ = LiveRecognizer::make(whisper_);
                prefeed_->start(language, decodeVocabulary(whisper_, p, language, languages), {},
                                MixedSpeech::style(languages, language));
                recorder_->stream([feed = prefeed_](const std::vector<float>& s) { feed->accept(s, false); });
            }
            return;
        }
        LiveDictation::prepare(p, whisper_);
        // A simulation never posts keys.
        LiveTyper::Sink* sink = simulatedRecognisers ? simulatedRecognisers : simulatedField;
        live_ = LiveSession::begin(language, recorder_, p, languages.size() > 1, sink, &spacingMemory_, whisper_);
    }
    if (!live_ || awaitingCorrection_.empty()) return;
    // An earlier take's correction still has to type: this one waits for it.
    live_->typer().gate();
    gatedLive_.push_back(live_);
}

// Esc with a modifier voice key held is a window manager's chord too (Alt+Esc
// lowers the window and focuses another): the focus goes back to the window
// the user was in when the take ended (the one it began in, or one they
// moved to meanwhile), once. A user who clicked or typed since the Esc (to
// switch windows) keeps the focus where they put it.
void DictationController::keepFocusAfterEscape() {
    if (!focusDuringTake_) return;
    auto settled = std::make_shared<bool>(false);
    const auto weak = std::weak_ptr<DictationController*>(self_);
    // The window to give the focus back to now, if any; settles it for good
    // when a new take began or the user acted.
    auto due = [weak, settled, inputs = userInputs_]() -> std::optional<unsigned long> {
        auto self = weak.lock();
        if (!self || *settled) return std::nullopt;
        if ((*self)->isBuffering_ || (*self)->isTakeActive_ || (*self)->userInputs_ != inputs) {
            *settled = true;
            return std::nullopt;
        }
        // Read each time: the window clicked during the take may be known only now.
        const std::optional<unsigned long> window = (*self)->focusDuringTake_;
        if (!window || ActiveWindow::window() == window) return std::nullopt;
        return window;
    };
    auto check = [weak, settled, due] {
        auto self = weak.lock();
        if (!self || !due()) return;
        // The click that moved the focus may be the user's and still on its
        // way to us (the tap's thread, then the main queue, both behind on a
        // busy machine): asked again once it would have come.
        (*self)->monitor_.afterHeardUntilNow([weak, settled, due](std::uint64_t userActs) {
            auto self = weak.lock();
            const auto window = due();
            if (!self || !window) return;
            *settled = true;
            // Decided again where the clicks are heard, and sent from there:
            // a click after that reaches the window manager after the request.
            (*self)->monitor_.activateUnlessTheUserActed(*window, userActs, [](bool given) {
                Log::write(given ? QStringLiteral("dictation: the focus left the window after Esc — given back")
                                 : QStringLiteral("dictation: the focus left the window after Esc — the user "
                                                  "acted meanwhile, not given back"));
            });
        });
    };
    check();
    // The window manager may act on the chord a moment after the cancel, and
    // later on a busy machine.
    for (const double seconds : {0.1, 0.3, 0.6, 1.0, 1.6, 2.5}) MainQueue::after(seconds, check);
}

void DictationController::stopPrefeed(bool decodeFollows) {
    if (!prefeed_) return;
    recorder_->stream(nullptr);
    // The take's decode follows and decodes the rest: the stream closes
    // without a tail decode of its own, which the take's decode would wait
    // for. A take abandoned leaves nothing for the recogniser to do, so the
    // next take never waits behind it.
    if (decodeFollows) prefeed_->close();
    else prefeed_->abandon();
    prefeed_.reset();
}

void DictationController::flushReleasedTyping() {
    for (const auto& live : awaitingCorrection_) live->typer().flush();
}

bool DictationController::hasTypedLive() const { return live_ && live_->typer().hasTyped(); }

void DictationController::flushLiveTyping() {
    if (live_) live_->typer().flush();
}

void DictationController::freezeReleased(const QString& reason) {
    for (const auto& live : awaitingCorrection_) live->typer().freeze(reason);
}

void DictationController::correctionLanded(const std::shared_ptr<LiveSession>& live) {
    std::erase(awaitingCorrection_, live);
    if (!awaitingCorrection_.empty()) return;
    for (const auto& gated : gatedLive_) gated->typer().ungate();
    gatedLive_.clear();
}

void DictationController::activeWindowChanged() {
    // The window a click during the take brought up is where the user went,
    // also when the news comes after an Esc ended the take. Any other change
    // soon after the click is the window manager's Alt+Esc chord, which may
    // act before the Esc reaches us; it first leaves no window active.
    const auto active = ActiveWindow::window();
    const bool running = isBuffering_ || isTakeActive_.load();
    const bool clickedThere = clickedDuringTake_ ? active == clickedDuringTake_ : running;
    if (active && clickDuringTake_ && std::chrono::steady_clock::now() - *clickDuringTake_ < std::chrono::seconds(1) &&
        clickedThere)
        focusDuringTake_ = active;
    // The chord's Esc is no such key, and it first leaves no window active.
    if (active && running && keyDuringTake_) focusDuringTake_ = active;
    if (awaitingCorrection_.empty()) return;
    const auto activated = ActiveWindow::pid();
    if (!activationFreezes(activated)) return;
    const auto focused = ActiveWindow::focused();
    for (const auto& live : awaitingCorrection_)
        if (!focused || focused != live->typer().window())
            live->typer().freeze(QStringLiteral("another app came forward after release"));
}
