#pragma once
// Turns the voice key into dictation: feeds the gesture machine, records a
// take while the key is held, and once it is released settles the take's
// language, decodes it and lands the text in the focused field with the
// right leading space (pasted) or in a simulated field.
//
// Threads: everything public runs on the main thread. The settling, the
// decoding and the work half of a landing run on `work` one take at a time;
// what they share with the main thread is atomic or under `lock_`.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/Prefs.h"
#include "dictation/HotkeyMonitor.h"
#include "dictation/InsertionMemory.h"
#include "dictation/LanguageSettling.h"
#include "dictation/LiveTyper.h"
#include "dictation/VoiceKeyMachine.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "recognition/WhisperEngine.h"

class AudioRecorder;
class HistoryStore;
class Pasteboard;

class DictationController : public LanguageSettling {
public:
    // The take kept for a redo in another language.
    struct RetainedTake {
        struct Landed {
            QString text;  // as pasted, lead included
            InsertionMemory::Spot spot;
            int epoch = 0;
        };
        std::vector<float> samples;
        QString language;
        QString text;
        QDateTime date;
        std::optional<Landed> landed;
    };

    struct Paste {
        QString text;  // with its leading space
        InsertionMemory::Spot spot;
        int epoch = 0;
    };

    static constexpr double settlingWatchdog = 5.0;
    static constexpr double settlingWatchdogCap = 30.0;
    static bool settlingWatchdogRearms(double elapsed, bool modelWarm);
    static bool prewarmsAtPress(const Prefs& prefs);

    // `history` receives every landed take; it and `whisper` outlive the controller.
    DictationController(HistoryStore& history, WhisperEngine& whisper);
    // Disarms; released takes still queued on `work` finish first.
    ~DictationController();
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    // Hooks, set before arming; called on the main thread.
    std::function<Prefs()> prefs = [] { return Prefs(); };
    std::function<void(float)> onLevel;
    std::function<void(bool)> onActive;
    std::function<void(bool)> onSettling;
    std::function<void(const QString&)> onError;
    std::function<void()> onRead;
    std::function<void(const QString&)> onInserted;
    std::function<void()> onCancelRead;
    // Each triple tap's log line and next language (the developer command line only).
    std::function<void(const QString&, const std::optional<QString>&)> onTripleTap;
    // Simulation: replaces the real landing with a report of the text, its language and parts.
    std::function<void(const QString&, const QString&)> onDryRun;
    // A simulated focused field for spacing and landing; owned by whoever sets it.
    LiveTyper::Sink* simulatedField = nullptr;
    double testDecodeStall = 0;
    bool gestureLogging = false;
    // Where pastes go (the general pasteboard unless set).
    Pasteboard* pasteboard = nullptr;

    bool arm();
    void disarm();
    bool isArmed() const;

    void feed(VoiceKeyEvent event);
    void simulateKey(VoiceKeyEvent event) { feed(event); }
    void simulate(VoiceKeyEvent event) { feed(event); }
    void simulateTypedKey(std::uint16_t keyCode);
    void simulateClick();
    void directPress();
    void directRelease();

    // The take lifecycle.
    void begin();
    void commit();
    void finish();
    void discard();
    void cancel(bool log);

    void setSimulatedAudio(const std::optional<QString>& file);
    std::optional<QString> simulatedAudio() const;
    bool simulatedAudioDelivered() const;

    bool isBuffering() const { return isBuffering_; }
    bool isTakeActive() const { return isTakeActive_.load(); }
    bool waitingOnClipboard() const { return waitingOnClipboard_; }
    void clearWaitingOnClipboard() { waitingOnClipboard_ = false; }
    const std::optional<RetainedTake>& lastTake() const { return lastTake_; }
    const std::set<int>& settlingTakes() const { return settlingTakes_; }
    bool hasTimers() const { return bool(holdTimer_) || bool(tapTimer_); }
    InsertionMemory& spacingMemory() { return spacingMemory_; }
    HotkeyMonitor& monitor() { return monitor_; }
    const VoiceKeyMachine& machine() const { return machine_; }
    // Waits until every released take queued so far has been worked through.
    void drainWork();

    // The language a take of these settings starts in.
    QString languageForTake(const Prefs& prefs) const;

    static QString settledLine(const QDateTime& released, const QDateTime& whisperStart, double whisperTime,
                               const QDateTime& now, const std::optional<QDateTime>& keyUp, int correctionKeys);

    // The main-queue landing proper: history, paste, spacing memory.
    void land(const QString& text, const std::optional<Paste>& paste, const std::optional<QString>& replacing,
              bool trusted, Pasteboard& board);

private:
    void perform(VoiceKeyAction action);
    void armTimer(WorkItem& slot, VoiceKeyEvent event, double seconds);
    void cancelTimers();
    void beginSettling(int serial);
    void armSettlingWatchdog(int serial, QDateTime since);
    void endSettling(int serial);
    // work queue
    void settle(std::vector<float> samples, Prefs prefs, int serial, QDateTime released,
                std::optional<QDateTime> keyUp, std::optional<int> settleSerial);
    void transcribeAndInsert(const std::vector<float>& samples, const QString& language, const Prefs& prefs,
                             const std::optional<QString>& replacing, const std::optional<QDateTime>& released,
                             const std::optional<QDateTime>& keyUp, std::optional<int> settleSerial);
    Paste spaced(const QString& text);
    void error(const QString& message);
    template <typename F>
    void onMain(F fn);

    HistoryStore& history_;
    WhisperEngine& whisper_;
    std::shared_ptr<AudioRecorder> recorder_;
    HotkeyMonitor monitor_;
    VoiceKeyMachine machine_;
    InsertionMemory spacingMemory_;
    WorkItem holdTimer_, tapTimer_;

    bool isBuffering_ = false;
    std::atomic<bool> isTakeActive_{false};
    std::atomic<int> takeSerial_{0};
    QDateTime pressedAt_ = QDateTime::currentDateTimeUtc();
    bool waitingOnClipboard_ = false;
    std::optional<RetainedTake> lastTake_;
    std::set<int> settlingTakes_;
    int settleSerial_ = 0;
    // The settle serial of the take being decoded now; 0 for none.
    std::atomic<int> decodingSettle_{0};

    // Shared with `work`; held only for the read or write itself.
    mutable std::mutex lock_;
    struct Detection {
        int serial = 0;  // the take it was heard in
        WhisperEngine::LanguageGuess guess;
        int samples = 0;
    };
    std::optional<Detection> detection_;
    std::optional<QString> stickyLanguage_;

    // Queued work holds this weakly: a controller that is gone does nothing.
    std::shared_ptr<DictationController*> self_;
    // Declared last: destroyed first, so running work finishes with the rest alive.
    std::unique_ptr<SerialQueue> work_;
};
