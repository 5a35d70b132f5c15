// The controller's wiring, arming and the dispatch of voice-key gestures.
#include "dictation/DictationController.h"

#include <QCursor>
#include <cmath>
#include <unistd.h>

#include "core/Log.h"
#include "dictation/HistoryStore.h"
#include "dictation/LiveSession.h"
#include "platform/desktop/DesktopWatch.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/ClientWindows.h"
#include "recognition/AudioRecorder.h"
#include "recognition/LiveRecognizer.h"

namespace {

QString join(const std::vector<VoiceKeyAction>& actions) {
    QStringList names;
    for (auto a : actions) names << rawValue(a);
    return names.join(QStringLiteral(", "));
}

}  // namespace

bool DictationController::settlingWatchdogRearms(double elapsed, bool modelWarm) {
    return elapsed < settlingWatchdogCap && !modelWarm;
}

bool DictationController::prewarmsAtPress(const Prefs& prefs) {
    return prefs.separateShortcuts || prefs.triedDictation;
}

DictationController::Landing DictationController::landing(LiveOutcome outcome) {
    return Landing{outcome == LiveOutcome::nothingTyped};
}

bool DictationController::activationFreezes(const std::optional<pid_t>& activated) {
    return !activated || *activated != ::getpid();
}

DictationController::DictationController(HistoryStore& history, WhisperEngine& whisper)
    : history_(history),
      whisper_(whisper),
      recorder_(AudioRecorder::make()),
      self_(std::make_shared<DictationController*>(this)),
      prewarmQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.quorline.dictation.prewarm"))),
      detectQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.quorline.dictation.detect"))),
      work_(std::make_unique<SerialQueue>(QStringLiteral("com.quorline.dictation"))) {
    // The context before the caret is cut to the prompt budget the way the
    // context prompting wants it (whole sentences first), not by the
    // engine's bare tail of words.
    whisper_.fitContext = &ContextPrompt::fit;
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
    monitor_.onCancel = with([](DictationController& c) {
        const bool running = c.isBuffering_ || c.isTakeActive_;
        // Only an Esc with the voice key held is the window manager's chord
        // too; a toggle take runs with the key up.
        const bool chord = c.monitor_.held();
        c.feed(VoiceKeyEvent::escape);
        if (running && chord && !c.isBuffering_ && !c.isTakeActive_) c.keepFocusAfterEscape();
    });
    monitor_.onInput = with([](DictationController& c) {
        ++c.userInputs_;
        c.spacingMemory_.userActed();
    });
    // The user acting during or after a take stops its live typing.
    monitor_.onForeignKey = with([](DictationController& c) {
        if (c.isBuffering_ || c.isTakeActive_) c.keyDuringTake_ = true;
        if (c.live_) c.live_->typer().freeze(QStringLiteral("the user typed"));
    });
    monitor_.onUserKey = [weak](std::uint16_t keyCode) {
        constexpr std::uint16_t escape = 53;
        if (auto self = weak.lock())
            (*self)->freezeReleased(keyCode == escape ? QStringLiteral("the user pressed Esc after release")
                                                      : QStringLiteral("the user typed after release"));
    };
    monitor_.onClick = with([](DictationController& c) {
        if (c.isBuffering_ || c.isTakeActive_) {
            c.clickDuringTake_ = std::chrono::steady_clock::now();
            // Its word that the window under the pointer is active may come
            // only after the take has ended (an Esc right after the click).
            c.clickedDuringTake_ = ClientWindows::at(QCursor::pos());
            // The window clicked is where the user went. On a busy machine
            // the window manager may have acted on the chord's Alt+Esc too
            // before this is handled, so the active window by then is the
            // one it lowered the clicked one for.
            if (c.clickedDuringTake_) c.focusDuringTake_ = c.clickedDuringTake_;
            else if (const auto active = ActiveWindow::window()) c.focusDuringTake_ = active;
        }
        c.freezeReleased(QStringLiteral("the user clicked after release"));
    });
    DesktopWatch::onActiveWindowChange(with([](DictationController& c) { c.activeWindowChanged(); }));
    recorder_->onLevel = [weak](float level) {
        if (auto self = weak.lock(); self && (*self)->onLevel) (*self)->onLevel(level);
    };
}

DictationController::~DictationController() {
    disarm();
    cancelLanguageTimers();
    self_.reset();
    work_.reset();  // finishes what is queued; each task finds the controller gone
    detectQueue_.reset();
    prewarmQueue_.reset();
}

void DictationController::error(const QString& message) {
    onMain([message](DictationController& c) {
        if (c.onError) c.onError(message);
    });
}

void DictationController::takeNotice(const QString& message) {
    onMain([message](DictationController& c) {
        // A notice of a released take never lands in the next one's.
        if (c.isBuffering_ || c.isTakeActive_) {
            Log::write(QStringLiteral("dictation: an earlier take's notice not shown during this take"));
            return;
        }
        if (c.onError) c.onError(message);
    });
}

void DictationController::requestPrewarm() {
    if (prewarm) {
        prewarm();
        return;
    }
    if (whisper_.isWarm() || !whisper_.modelIsInstalled()) return;
    prewarmQueue_->async([&whisper = whisper_] { whisper.warm(); });
}

bool DictationController::arm() {
    LiveDictation::prepare(prefs(), whisper_);
    return monitor_.start();
}

void DictationController::disarm() {
    monitor_.stop();
    cancelTimers();
    if (isBuffering_ || isTakeActive_) cancel(true);
    machine_ = VoiceKeyMachine();
}

bool DictationController::isArmed() const { return monitor_.isActive(); }

void DictationController::setSimulatedAudio(const std::optional<QString>& file) {
    recorder_->simulatedFile = file;
    recorder_->forgetSimulation();
}
std::optional<QString> DictationController::simulatedAudio() const { return recorder_->simulatedFile; }
bool DictationController::simulatedAudioDelivered() const { return recorder_->simulationDelivered(); }

void DictationController::drainWork() {
    detectQueue_->sync([] {});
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
    // The monitor forgets a held key at Esc, so the release the machine
    // would wait for never comes: the next press must start a take.
    if (event == VoiceKeyEvent::escape && machine_.state == VoiceKeyState::consumingRelease)
        machine_.state = VoiceKeyState::idle;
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
    case VoiceKeyAction::redoNextLanguage: redoNextLanguage(); break;
    case VoiceKeyAction::discardTake:
        if (isBuffering_ || isTakeActive_) {
            cancelLanguageTimers();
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
