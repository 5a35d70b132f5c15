#pragma once

// Turns the voice key into dictation: feeds the gesture machine, records a
// take while the key is held, watches which declared language is spoken,
// and once the key is released settles the take's language, decodes it and
// lands the text in the focused field with the right leading space (pasted)
// or in a simulated field. The last take is kept for a redo in another
// language, from a menu or by a triple tap of the voice key.
//
// The application creates one at launch, sets `prefs` and the hooks below,
// and calls arm(); checks and the developer modes make their own and drive
// them through the simulation entry points.
//
// Threads: everything public runs on the main thread, and every hook is
// called there. Detection passes and switch-watch ticks run on the detect
// queue "com.quorline.dictation.detect"; the settling, the decoding and the
// work half of a landing run on the work queue "com.quorline.dictation", one
// take at a time. What they share with the main thread is atomic or under
// `lock_`, held only for the read or write itself.
//
// The code is split by concern: DictationController.cpp (wiring, gestures),
// TakeLifecycle.cpp, LanguagePasses.cpp (passes, watch, settling),
// TakeDecoding.cpp, TakeLanding.cpp and TakeRedo.cpp.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>

#include "core/Prefs.h"
#include "dictation/ContextPrompt.h"
#include "dictation/FieldAccess.h"
#include "dictation/HotkeyMonitor.h"
#include "dictation/InsertionMemory.h"
#include "dictation/LanguageSettling.h"
#include "dictation/LiveOutcome.h"
#include "dictation/LiveTyper.h"
#include "dictation/VoiceKeyMachine.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/SerialQueue.h"
#include "recognition/LanguageSwitch.h"
#include "recognition/LiveRecognizer.h"
#include "recognition/WhisperEngine.h"

class AudioRecorder;
class HistoryStore;
class LiveSession;
class Pasteboard;

class DictationController : public LanguageSettling {
public:
    using Parts = std::vector<LanguageSwitch::Part>;

    // The take kept for a redo in another language.
    struct RetainedTake {
        // Where and how its text went into a field.
        struct Landed {
            QString text;  // as pasted, lead included
            InsertionMemory::Spot spot;
            int epoch = 0;  // the input epoch captured before the field was read
            bool operator==(const Landed&) const = default;
        };
        std::vector<float> samples;
        QString language;
        QString text;  // without a leading space
        QDateTime date;
        std::optional<Landed> landed;
        // The hearable languages the take was settled among: its decodes,
        // and a redo's, are given these.
        QStringList languages;
    };

    // What a triple-tap redo does in the field: replace the old take (the
    // text before it, at most 16 characters, decides the new space), or
    // append after it for the reason given.
    struct FieldReplacement {
        enum class Kind { replace, append };
        Kind kind = Kind::append;
        QString text;  // `before` for replace, the reason for append
        static FieldReplacement replace(QString before) { return {Kind::replace, std::move(before)}; }
        static FieldReplacement append(QString reason) { return {Kind::append, std::move(reason)}; }
        bool operator==(const FieldReplacement&) const = default;
    };

    struct Paste {
        QString text;  // with its leading space
        InsertionMemory::Spot spot;
        int epoch = 0;
    };

    // What decoding a take gives.
    struct Decoded {
        QString text;
        std::optional<Parts> splitInto;  // the parts when the split was kept
        std::optional<ContextPrompt::Outcome> context;
        QString language;       // the outside language when it was kept
        bool looped = false;    // the whole-take decode was cut where the model looped
        bool unheard = false;   // the model's own figures, or the audio, say the take held no speech
        QStringList repeats{};  // what was cut as the model writing a passage again
    };

    static constexpr std::array<double, 6> detectionSchedule{1, 2.5, 5, 10, 20, 30};
    static constexpr double settlingWatchdog = 5.0;
    static constexpr double settlingWatchdogCap = 30.0;
    static constexpr double redoWindow = 900.0;
    static constexpr double tripleTapWindow = 5.0;
    static bool settlingWatchdogRearms(double elapsed, bool modelWarm);
    static bool prewarmsAtPress(const Prefs& prefs);
    // Whether the active window changing to this process (none counts as
    // another) freezes the live typing of released takes.
    static bool activationFreezes(const std::optional<pid_t>& activated);

    // The triple-tap decisions.
    static std::optional<QString> nextLanguage(const QString& after, const QStringList& declared);
    static std::optional<QString> tripleTapDeclines(const std::optional<RetainedTake::Landed>& landed,
                                                    const QDateTime& at, const QDateTime& now, int epochNow, bool busy);
    static FieldReplacement fieldReplacement(const QString& old, bool samePid, bool sameElement, bool userActed,
                                             const std::optional<FieldRead>& read);

    // Decodes a take (whole, or part by part when the split's checks pass),
    // trying a clearly heard undeclared language first and guarding context
    // prompting. `languages` are the hearable languages the take was settled
    // among (worked out from `prefs` when none). Throws
    // WhisperEngine::Failure. Any thread but the engine's.
    static Decoded decodeTake(WhisperEngine& whisper, const std::vector<float>& samples, const QString& language,
                              const Prefs& prefs, const std::optional<Parts>& parts,
                              const std::optional<ContextPrompt::Capture>& context, bool quiet,
                              const std::optional<QString>& outside,
                              const std::optional<QStringList>& languages = std::nullopt);
    static QString contextLine(const ContextPrompt::Outcome& outcome);
    // The take is noise by a measure of its audio, with a recogniser whose
    // takes are judged for speech at all.
    static bool heardAsNoise(const WhisperEngine& whisper, const std::vector<float>& samples);
    // The terms a decode in `language` is told of: a stream begun with them
    // while the key is held decodes as the take's own decode would.
    static QStringList decodeVocabulary(const WhisperEngine& whisper, const Prefs& prefs, const QString& language,
                                        const std::optional<QStringList>& languages = std::nullopt);
    // Writes the take's line of the context-prompting log, decoding it again
    // without context on a background queue when that is needed; `whisper`
    // must outlive that decode (the application's engine does).
    static void logContext(WhisperEngine& whisper, const ContextPrompt::Outcome& outcome, const QString& text,
                           const std::vector<float>& samples, const QString& language, const Prefs& prefs,
                           const std::optional<Parts>& parts,
                           const std::optional<QStringList>& languages = std::nullopt);

    // What the landing does with a take's text after live typing ended so.
    struct Landing {
        bool paste = true;
        bool operator==(const Landing&) const = default;
    };
    static Landing landing(LiveOutcome outcome);

    static QString settledLine(const QDateTime& released, const QDateTime& whisperStart, double whisperTime,
                               const QDateTime& now, const std::optional<QDateTime>& keyUp, int correctionKeys);

    // `history` receives every landed take; it and `whisper` outlive the controller.
    DictationController(HistoryStore& history, WhisperEngine& whisper);
    // Disarms; released takes still queued on `work` finish first.
    ~DictationController();
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    // ---- Hooks: set before arming or before a take; called on the main thread.
    // The settings, asked afresh at every use.
    std::function<Prefs()> prefs = [] { return Prefs(); };
    // The recorder's input level.
    std::function<void(float)> onLevel;
    // A committed take started (true) or stopped (false).
    std::function<void(bool)> onActive;
    // Released takes are being settled (true) or none is left (false).
    std::function<void(bool)> onSettling;
    // A message for the user.
    std::function<void(const QString&)> onError;
    // The voice key asks to start or stop reading.
    std::function<void()> onRead;
    // A take's text landed.
    std::function<void(const QString&)> onInserted;
    // Stop the reading that the taps of a triple tap started.
    std::function<void()> onCancelRead;
    // Each triple tap's log line and next language (the developer command line only).
    std::function<void(const QString&, const std::optional<QString>&)> onTripleTap;
    // How live typing ended for each landing (checks).
    std::function<void(LiveOutcome)> onOutcome;
    // Simulation: replaces the real landing with a report of the text, its
    // language and the parts the decode split it into.
    std::function<void(const QString&, const QString&, const std::optional<Parts>&)> onDryRun;
    // Asks for the model to be loaded in the background (the supervisor's
    // prewarm in the application); by default the engine warms on a queue of
    // the controller.
    std::function<void()> prewarm;
    // A simulated focused field for context, spacing and landing; owned by whoever sets it.
    LiveTyper::Sink* simulatedField = nullptr;
    // Simulation: every take pretends live typing typed this text into this sink.
    std::optional<std::pair<LiveTyper::Sink*, QString>> simulatedLive;
    // Simulation: the real live recognisers type into this sink.
    LiveTyper::Sink* simulatedRecognisers = nullptr;
    // Checks: runs on the work queue before each decode; a check holds the
    // decode there until what must come before the correction has happened.
    std::function<void()> decodeGateForTests;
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

    // Redo in another language: the languages the menu offers, the menu's
    // redo (added where the caret is now), and whether a triple tap would
    // redo now (read when the voice key asks for a reading).
    QStringList redoLanguages() const;
    void redo(const QString& language);
    bool isRedoArmed() const;

    void setSimulatedAudio(const std::optional<QString>& file);
    std::optional<QString> simulatedAudio() const;
    bool simulatedAudioDelivered() const;

    bool isBuffering() const { return isBuffering_; }
    bool isTakeActive() const { return isTakeActive_.load(); }
    // Checks: returns once the live typing of released takes has typed what
    // it was given before the release (main thread).
    void flushReleasedTyping();
    // Checks: whether the live typing of the take under way has typed
    // anything yet (main thread).
    bool hasTypedLive() const;
    // Checks: returns once the live typing of the take under way has typed
    // what it was given so far (main thread).
    void flushLiveTyping();
    int takeSerial() const { return takeSerial_.load(); }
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
    // The declared languages the recogniser can decode, in the declared
    // order: the only ones a take is settled in, detected among or redone
    // in. All of the declared ones when it can decode none of them (the take
    // is then refused in words the user sees).
    QStringList hearableLanguages(const Prefs& prefs) const;
    // The hearable languages of take `serial`, as its commit found them;
    // worked out from these settings for a take that was never committed.
    QStringList languagesOfTake(int serial, const Prefs& prefs) const;

    // The main-queue landing proper: history, paste, spacing memory, clipboard.
    void land(const QString& text, LiveOutcome outcome, const std::optional<Paste>& paste,
              const std::optional<QString>& replacing, bool trusted, Pasteboard& board);

private:
    // A last take young enough to be redone.
    bool lastTakeInRedoWindow() const;
    void perform(VoiceKeyAction action);
    void armTimer(WorkItem& slot, VoiceKeyEvent event, double seconds);
    void cancelTimers();
    void requestPrewarm();
    void beginSettling(int serial);
    void armSettlingWatchdog(int serial, QDateTime since);
    void endSettling(int serial);
    void workEnded(int serial);
    void cancelLanguageTimers();

    // Detection passes and the switch watch (detect queue).
    // `after`: seconds from now, for a pass put off (else its schedule's).
    void scheduleDetectionPass(int index, const Prefs& prefs, int serial, std::optional<double> after = std::nullopt);
    void runDetectionPass(int index, const QStringList& declared, const Prefs& prefs, int serial);
    void watchForSwitch(const QStringList& among, int serial);
    // One watch pass; the seconds its detection took.
    double watchTick(const QStringList& among, int serial);
    void record(const LanguageSwitch::Reading& reading, int serial);

    // Work queue.
    struct Settled {
        QString language;
        std::vector<LanguageSwitch::Reading> readings;
        std::optional<QString> outside;
        std::optional<Parts> parts;
    };
    Settled settleLanguage(const std::vector<float>& samples, const Prefs& prefs, int serial);
    void settle(std::vector<float> samples, Prefs prefs, int serial, QDateTime released, std::optional<QDateTime> keyUp,
                std::optional<int> settleSerial, std::shared_ptr<ContextPrompt::Pending> context,
                std::shared_ptr<LiveSession> live);
    void transcribeAndInsert(const std::vector<float>& samples, const QString& language, const Prefs& prefs,
                             const QStringList& languages, const std::optional<QString>& replacing,
                             const std::optional<RetainedTake::Landed>& replacingInField,
                             const std::optional<QDateTime>& released, const std::optional<QDateTime>& keyUp,
                             const std::optional<Parts>& parts, const std::optional<QString>& outside,
                             std::optional<int> settleSerial, std::shared_ptr<ContextPrompt::Pending> context,
                             std::shared_ptr<LiveSession> live = nullptr);
    Paste spaced(const QString& text);
    // The in-field replacement of a triple-tap redo: the erase count and the
    // paste, or none when the new take is appended instead.
    std::optional<std::pair<int, Paste>> replaceInField(const QString& text, const RetainedTake::Landed& old);

    // Main thread.
    std::pair<std::optional<std::pair<RetainedTake, QString>>, QString> tripleTapPlanOrReason() const;
    void redoNextLanguage();
    // `replaceInField`: the triple tap's redo, which deletes the old take
    // from the field; the menu's adds the new one where the caret is.
    void redo(const RetainedTake& take, const QString& language, bool replaceInField);

    // Live typing (main thread): the take's session, released takes whose
    // correction is still to come, and typers gated behind them.
    void startLive(const Prefs& prefs, const QString& language, const QStringList& languages);
    void freezeReleased(const QString& reason);
    void correctionLanded(const std::shared_ptr<LiveSession>& live);
    void activeWindowChanged();

    void error(const QString& message);
    // A released take's notice, shown unless another take is under way.
    void takeNotice(const QString& message);
    // Runs fn on the main queue with the controller, unless it is gone by then.
    template <typename F>
    void onMain(F fn) {
        std::weak_ptr<DictationController*> weak = self_;
        MainQueue::async([weak, fn = std::move(fn)]() mutable {
            if (auto self = weak.lock()) fn(**self);
        });
    }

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
    std::shared_ptr<ContextPrompt::Pending> contextPending_;
    std::shared_ptr<LiveSession> live_;
    // Without live typing, the take is still fed to the live decoder while it
    // is recorded, so that at release only its end is left to decode.
    std::shared_ptr<LiveRecognizer> prefeed_;
    void stopPrefeed(bool decodeFollows);
    // Main thread: the window in front while the take ran (at the press, then
    // any the user moved to with a click or the keyboard).
    std::optional<unsigned long> focusDuringTake_;
    // When the user last clicked during the take: a window that comes to the
    // front soon after is one they moved to. One that comes without (the
    // window manager's Alt+Esc chord) is not.
    std::optional<std::chrono::steady_clock::time_point> clickDuringTake_;
    // The window under the pointer at that click.
    std::optional<unsigned long> clickedDuringTake_;
    // The user pressed a key during the take: a window that comes to the
    // front while it runs is one they switched to (Alt+Tab, which the
    // window manager may carry out only as Alt goes up).
    bool keyDuringTake_ = false;
    // Clicks and keys of the user's (not the voice key's), counted.
    unsigned long userInputs_ = 0;
    void keepFocusAfterEscape();
    std::vector<std::shared_ptr<LiveSession>> awaitingCorrection_, gatedLive_;
    // Settle serials of released takes whose work (settling, decoding,
    // landing) is queued or under way on `work` (main thread only).
    std::set<int> takeWork_;

    // Shared between the main thread, the detect queue and `work`.
    mutable std::mutex lock_;
    struct Detection {
        int serial = 0;  // the take it was heard in
        WhisperEngine::LanguageGuess guess;
        int samples = 0;
    };
    std::optional<Detection> detection_;
    // The hearable languages of one take, computed once at its commit.
    struct {
        int serial = 0;
        QStringList list;
    } takeLanguages_;
    std::optional<QString> stickyLanguage_;
    WorkItem detectTimer_, switchTimer_;

    // Detect queue only (the settling reads them through sync calls onto it).
    struct {
        int serial = 0;
        std::vector<LanguageSwitch::Reading> list;
    } readings_;
    struct {
        int serial = 0, count = 0;
        double seconds = 0, longest = 0;
    } watchPasses_;
    struct {
        int serial = 0;
        double end = 0;
    } lastGridEnd_;

    // Queued work holds this weakly: a controller that is gone does nothing.
    std::shared_ptr<DictationController*> self_;
    // Declared last: destroyed first, so running work finishes with the rest alive.
    std::unique_ptr<SerialQueue> prewarmQueue_;
    std::unique_ptr<SerialQueue> detectQueue_;
    std::unique_ptr<SerialQueue> work_;
};
