#include "dictation/DictationController.h"

#include <cmath>
#include <thread>

#include "core/L10n.h"
#include "core/Log.h"
#include "dictation/HistoryStore.h"
#include "dictation/Paster.h"
#include "dictation/TakeSpacing.h"
#include "platform/Accessibility.h"
#include "platform/ActiveWindow.h"
#include "platform/MicrophoneAccess.h"
#include "platform/Pasteboard.h"
#include "platform/PlatformError.h"
#include "recognition/AudioRecorder.h"
#include "recognition/MixedSpeech.h"
#include "recognition/SpeechText.h"

namespace {

double secondsBetween(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to) / 1000.0; }

QString join(const std::vector<VoiceKeyAction>& actions) {
    QStringList names;
    for (auto a : actions) names << rawValue(a);
    return names.join(QStringLiteral(", "));
}

}  // namespace

bool DictationController::settlingWatchdogRearms(double elapsed, bool modelWarm) {
    return elapsed < settlingWatchdogCap && !modelWarm;
}

bool DictationController::prewarmsAtPress(const Prefs& prefs) { return prefs.separateShortcuts || prefs.triedDictation; }

DictationController::DictationController(HistoryStore& history, WhisperEngine& whisper)
    : history_(history),
      whisper_(whisper),
      recorder_(AudioRecorder::make()),
      self_(std::make_shared<DictationController*>(this)),
      work_(std::make_unique<SerialQueue>(QStringLiteral("com.quorline.dictation"))) {
    std::weak_ptr<DictationController*> weak = self_;
    auto with = [weak](auto fn) {
        return [weak, fn]() {
            if (auto self = weak.lock()) fn(**self);
        };
    };
    monitor_.key = [weak] {
        auto self = weak.lock();
        return self ? (*self)->prefs().voiceKey : KeyCombo::defaultVoice();
    };
    monitor_.isTakeActive = [weak] {
        auto self = weak.lock();
        return self && ((*self)->isBuffering_ || (*self)->isTakeActive_.load());
    };
    monitor_.onPress = with([](DictationController& c) { c.feed(VoiceKeyEvent::press); });
    monitor_.onRelease = with([](DictationController& c) { c.feed(VoiceKeyEvent::release); });
    monitor_.onCancel = with([](DictationController& c) { c.feed(VoiceKeyEvent::escape); });
    monitor_.onInput = with([](DictationController& c) { c.spacingMemory_.userActed(); });
    recorder_->onLevel = [weak](float level) {
        if (auto self = weak.lock(); self && (*self)->onLevel) (*self)->onLevel(level);
    };
}

DictationController::~DictationController() {
    disarm();
    self_.reset();
    work_.reset();  // finishes what is queued; each task finds the controller gone
}

template <typename F>
void DictationController::onMain(F fn) {
    std::weak_ptr<DictationController*> weak = self_;
    MainQueue::async([weak, fn = std::move(fn)]() mutable {
        if (auto self = weak.lock()) fn(**self);
    });
}

void DictationController::error(const QString& message) {
    onMain([message](DictationController& c) {
        if (c.onError) c.onError(message);
    });
}

bool DictationController::arm() { return monitor_.start(); }

void DictationController::disarm() {
    monitor_.stop();
    cancelTimers();
    if (isBuffering_ || isTakeActive_) cancel(true);
    machine_ = VoiceKeyMachine();
}

bool DictationController::isArmed() const { return monitor_.isActive(); }

void DictationController::setSimulatedAudio(const std::optional<QString>& file) { recorder_->simulatedFile = file; }
std::optional<QString> DictationController::simulatedAudio() const { return recorder_->simulatedFile; }
bool DictationController::simulatedAudioDelivered() const { return recorder_->simulationDelivered(); }

void DictationController::drainWork() {
    work_->sync([] {});
}

// Gestures

void DictationController::feed(VoiceKeyEvent event) {
    const Prefs p = prefs();
    if (p.separateShortcuts && p.toggleDictation) {
        if (event == VoiceKeyEvent::press) {
            if (isTakeActive_) {
                finish();
            } else {
                begin();
                commit();
            }
        } else if (event == VoiceKeyEvent::escape) {
            cancel(true);
        }
        return;
    }
    machine_.separateShortcuts = p.separateShortcuts;
    machine_.toggleMode = p.toggleDictation;
    const VoiceKeyState before = machine_.state;
    const auto actions = machine_.handle(event);
    if (gestureLogging && (!actions.empty() || before != machine_.state))
        Log::write(QStringLiteral("gesture: ") + rawValue(before) + QStringLiteral(" --") + rawValue(event) +
                   QStringLiteral("--> ") + rawValue(machine_.state) + QStringLiteral("  [") + join(actions) +
                   QStringLiteral("]"));
    for (auto action : actions) perform(action);
}

void DictationController::perform(VoiceKeyAction action) {
    switch (action) {
    case VoiceKeyAction::beginBuffering: begin(); break;
    case VoiceKeyAction::discardBuffer: discard(); break;
    case VoiceKeyAction::commitTake: commit(); break;
    case VoiceKeyAction::endTakeAndInsert: finish(); break;
    case VoiceKeyAction::cancelTake: cancel(true); break;
    case VoiceKeyAction::toggleRead:
        if (onRead) onRead();
        break;
    case VoiceKeyAction::redoNextLanguage: break;
    case VoiceKeyAction::discardTake:
        if (isBuffering_ || isTakeActive_) {
            cancel(false);
            Log::write(QStringLiteral("dictation: tap (%1 ms), not a take")
                           .arg(std::llround(double(pressedAt_.msecsTo(QDateTime::currentDateTimeUtc())))));
        }
        break;
    case VoiceKeyAction::armHoldTimer:
        armTimer(holdTimer_, VoiceKeyEvent::holdElapsed, VoiceKeyMachine::holdThreshold);
        break;
    case VoiceKeyAction::armTapWindow:
        armTimer(tapTimer_, VoiceKeyEvent::tapWindowElapsed, VoiceKeyMachine::tapWindow);
        break;
    case VoiceKeyAction::cancelTimers: cancelTimers(); break;
    }
}

void DictationController::armTimer(WorkItem& slot, VoiceKeyEvent event, double seconds) {
    std::weak_ptr<DictationController*> weak = self_;
    slot = MainQueue::after(seconds, [weak, event] {
        if (auto self = weak.lock()) (*self)->feed(event);
    });
}

void DictationController::cancelTimers() {
    if (holdTimer_) holdTimer_.cancel();
    if (tapTimer_) tapTimer_.cancel();
    holdTimer_ = WorkItem();
    tapTimer_ = WorkItem();
}

void DictationController::simulateTypedKey(std::uint16_t keyCode) {
    monitor_.simulate(TapEvent::Type::keyDown, keyCode, 0);
    monitor_.simulate(TapEvent::Type::keyUp, keyCode, 0);
}

void DictationController::simulateClick() { monitor_.simulate(TapEvent::Type::leftMouseDown, 0, 0); }

void DictationController::directPress() {
    begin();
    commit();
}

void DictationController::directRelease() { finish(); }

// The take lifecycle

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
    isBuffering_ = true;
    if (prewarmsAtPress(prefs())) work_->async([&whisper = whisper_] { whisper.warm(); });
}

void DictationController::discard() {
    if (!isBuffering_) return;
    isBuffering_ = false;
    recorder_->cancel();
}

void DictationController::commit() {
    if (!isBuffering_) return;
    if (!whisper_.modelIsInstalled()) {
        discard();
        Log::write(QStringLiteral("dictation: model not installed yet, take refused"));
        error(L(QStringLiteral("Dictation is still downloading. It turns on by itself when that finishes.")));
        return;
    }
    isBuffering_ = false;
    isTakeActive_ = true;
    Log::write(QStringLiteral("dictation: take started"));
    onMain([](DictationController& c) {
        if (c.onActive) c.onActive(true);
    });
    work_->async([&whisper = whisper_] { whisper.warm(); });
    {
        std::lock_guard guard(lock_);
        detection_.reset();
    }
    ++takeSerial_;
}

void DictationController::finish() {
    if (!isTakeActive_) return;
    isTakeActive_ = false;
    const std::optional<QDateTime> keyUp = monitor_.eventTime();
    const float peak = recorder_->peakLevel();
    const double duration = recorder_->elapsed();
    std::vector<float> samples = recorder_->stop();

    std::optional<int> settle;
    if (!samples.empty() && peak >= silenceThreshold) settle = ++settleSerial_;
    onMain([settle](DictationController& c) {
        if (c.onActive) c.onActive(false);
        if (settle) c.beginSettling(*settle);
    });

    if (!samples.empty() && peak >= silenceThreshold) {
        const Prefs p = prefs();
        const QDateTime released = QDateTime::currentDateTimeUtc();
        const int serial = takeSerial_;
        std::weak_ptr<DictationController*> weak = self_;
        work_->async([weak, samples = std::move(samples), p, serial, released, keyUp, settle]() mutable {
            if (auto self = weak.lock()) (*self)->settle(std::move(samples), p, serial, released, keyUp, settle);
        });
        return;
    }
    if (!samples.empty()) {
        const bool authorised = MicrophoneAccess::status() == MicrophoneAccess::Status::Authorized;
        Log::write(QString::asprintf("dictation: take was silent (peak %.2f)", double(peak)) +
                   (authorised ? QStringLiteral(", ignored") : QStringLiteral(" — microphone not authorised")));
        error(authorised ? L(QStringLiteral("Didn't hear anything — is the mic muted?"))
                         : L(QStringLiteral("Microphone access is off — grant it in Settings › Permissions")));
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
    recorder_->cancel();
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
    if (wasEmpty && onSettling) onSettling(true);
    armSettlingWatchdog(serial, QDateTime::currentDateTimeUtc());
}

void DictationController::endSettling(int serial) {
    if (settlingTakes_.erase(serial) && settlingTakes_.empty() && onSettling) onSettling(false);
}

void DictationController::armSettlingWatchdog(int serial, QDateTime since) {
    std::weak_ptr<DictationController*> weak = self_;
    MainQueue::after(settlingWatchdog, [weak, serial, since] {
        auto self = weak.lock();
        if (!self) return;
        DictationController& c = **self;
        if (!c.settlingTakes_.count(serial)) return;
        const double elapsed = secondsBetween(since, QDateTime::currentDateTimeUtc());
        // Decoding runs on the CPU here and can outlast the watchdog: while
        // this take is still being decoded its outcome is on its way.
        const bool decoding = c.decodingSettle_.load() == serial;
        if (decoding || settlingWatchdogRearms(elapsed, c.whisper_.isWarm())) {
            c.armSettlingWatchdog(serial, since);
            return;
        }
        Log::write(QString::asprintf("dictation: no outcome %.0fs after release — working state cleared", elapsed));
        c.endSettling(serial);
    });
}

QString DictationController::languageForTake(const Prefs& p) const {
    std::optional<WhisperEngine::LanguageGuess> guess;
    int heard = 0;
    std::optional<QString> sticky;
    {
        std::lock_guard guard(lock_);
        if (detection_ && detection_->serial == takeSerial_) {
            guess = detection_->guess;
            heard = detection_->samples;
        }
        sticky = stickyLanguage_;
    }
    return chooseLanguage(guess, heard, sticky, p.dictationLanguages());
}

void DictationController::settle(std::vector<float> samples, Prefs p, int serial, QDateTime released,
                                 std::optional<QDateTime> keyUp, std::optional<int> settleSerial) {
    const QStringList declared = p.dictationLanguages();
    std::optional<WhisperEngine::LanguageGuess> guess;
    int seen = 0;
    std::optional<QString> sticky;
    {
        std::lock_guard guard(lock_);
        if (detection_ && detection_->serial == serial) {
            guess = detection_->guess;
            seen = detection_->samples;
        }
        sticky = stickyLanguage_;
    }
    const int total = static_cast<int>(samples.size());
    if (declared.size() > 1 && needsRedetectAtCommit(guess, seen, total, {}, false)) {
        if (auto heard = whisper_.detectLanguage(samples, declared)) {
            guess = heard;
            seen = total;
            // Only into the slot of the same take: a newer take keeps its own.
            std::lock_guard guard(lock_);
            if (!detection_ || detection_->serial <= serial) detection_ = Detection{serial, *heard, total};
        }
    }
    const QString language = chooseLanguage(guess, seen, sticky, declared);
    transcribeAndInsert(samples, language, p, std::nullopt, released, keyUp, settleSerial);
}

// Landing

QString DictationController::settledLine(const QDateTime& released, const QDateTime& whisperStart, double whisperTime,
                                         const QDateTime& now, const std::optional<QDateTime>& keyUp,
                                         int correctionKeys) {
    const double total = secondsBetween(released, now);
    const double language = secondsBetween(released, whisperStart);
    const double live = secondsBetween(whisperStart, now) - whisperTime;
    QString line = QString::asprintf("dictation: settled %.2fs after release (language %.2fs, whisper %.2fs, live %.2fs",
                                     total, language, whisperTime, live);
    if (keyUp)
        line += QString::asprintf("; keyup→settled %.2fs, release→handler %.2fs", secondsBetween(*keyUp, now),
                                  secondsBetween(*keyUp, released));
    return line + QStringLiteral("; correction %1 events)").arg(correctionKeys);
}

void DictationController::transcribeAndInsert(const std::vector<float>& samples, const QString& language,
                                              const Prefs& p, const std::optional<QString>& replacing,
                                              const std::optional<QDateTime>& released,
                                              const std::optional<QDateTime>& keyUp,
                                              std::optional<int> settleSerial) {
    auto complete = [this, settleSerial] {
        onMain([settleSerial](DictationController& c) {
            if (settleSerial) c.endSettling(*settleSerial);
        });
    };
    if (testDecodeStall > 0) std::this_thread::sleep_for(std::chrono::duration<double>(testDecodeStall));
    const QDateTime whisperStart = QDateTime::currentDateTimeUtc();
    if (settleSerial) decodingSettle_ = *settleSerial;
    WhisperEngine::Decode decoded;
    try {
        const QStringList declared = p.dictationLanguages();
        decoded = whisper_.decode(samples, language, MixedSpeech::vocabulary(p.vocabularyTerms(), declared, language),
                                  MixedSpeech::style(declared, language), std::nullopt, false);
    } catch (const WhisperEngine::Failure& failure) {
        decodingSettle_ = 0;
        if (failure.kind() == WhisperEngine::Failure::Kind::tooShort) {
            Log::write(QStringLiteral("dictation: take too short, ignored"));
        } else {
            Log::write(QStringLiteral("dictation: failed — ") + failure.errorDescription());
            error(failure.errorDescription());
        }
        complete();
        return;
    }
    decodingSettle_ = 0;
    const QString text = SpeechText::clean(decoded.text, p, language);
    if (p.dictationLanguages().contains(language)) {
        std::lock_guard guard(lock_);
        stickyLanguage_ = language;
    }
    if (text.isEmpty()) {
        Log::write(QStringLiteral("dictation: nothing recognised"));
        complete();
        return;
    }
    Log::write(QStringLiteral("dictation: %1 chars as %2").arg(text.size()).arg(language));
    const double whisperTime = secondsBetween(whisperStart, QDateTime::currentDateTimeUtc());
    if (released)
        Log::write(settledLine(*released, whisperStart, whisperTime, QDateTime::currentDateTimeUtc(), keyUp, 0));

    RetainedTake retained{samples, language, text, QDateTime::currentDateTimeUtc(), std::nullopt};
    std::optional<Paste> paste;
    if (!(onDryRun && !simulatedField)) paste = spaced(text);

    onMain([retained = std::move(retained), paste, replacing, text, language](DictationController& c) mutable {
        const bool canLand = c.onDryRun ? c.simulatedField != nullptr : Accessibility::isProcessTrusted();
        if (paste && canLand) retained.landed = RetainedTake::Landed{paste->text, paste->spot, paste->epoch};
        c.lastTake_ = std::move(retained);
        if (c.onDryRun) {
            if (c.simulatedField && paste) {
                c.simulatedField->text += paste->text;
                c.simulatedField->caret = static_cast<int>(c.simulatedField->text.size());
                c.spacingMemory_.landed(paste->text, paste->spot, paste->epoch);
            }
            c.onDryRun(text, language);
            return;
        }
        c.land(text, paste, replacing, Accessibility::isProcessTrusted(),
               c.pasteboard ? *c.pasteboard : Pasteboard::general());
    });
    complete();
}

DictationController::Paste DictationController::spaced(const QString& text) {
    const int epoch = spacingMemory_.currentEpoch();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    TakeSpacing::Read read;
    if (simulatedField) {
        read = TakeSpacing::read(*simulatedField);
    } else if (!Accessibility::isProcessTrusted()) {
        return {text, {}, epoch};
    } else {
        read = TakeSpacing::read(ActiveWindow::pid().value_or(0));
    }
    const auto resolved = TakeSpacing::resolve(read, &spacingMemory_);
    const QString lead = TakeSpacing::lead(resolved.before, text);
    Log::write(TakeSpacing::logLine(lead, resolved.source, secondsBetween(start, QDateTime::currentDateTimeUtc()),
                                    false));
    spacingMemory_.forget();
    return {lead + text, read.spot, epoch};
}

void DictationController::land(const QString& text, const std::optional<Paste>& paste,
                               const std::optional<QString>& replacing, bool trusted, Pasteboard& board) {
    if (replacing) {
        for (const auto& item : history_.items())
            if (item.text == *replacing) {
                history_.remove(item.id);
                break;
            }
    }
    history_.add(text);
    if (paste) {
        if (Paster::paste(paste->text, trusted, board, prefs().keepTranscriptOnClipboard)) {
            spacingMemory_.landed(paste->text, paste->spot, paste->epoch);
            waitingOnClipboard_ = false;
        } else {
            waitingOnClipboard_ = true;
        }
    }
    if (onInserted) onInserted(text);
}
