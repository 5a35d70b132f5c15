#pragma once
// The one in-process speech recogniser, over a speech-model backend
// (SpeechModelBackend.h). Every use of the model runs on the engine's own
// serial queue "com.quorline.whisper": the public calls below enter it
// synchronously, so callers wait their turn and must never call them from
// that queue. Only isWarm, lastUnloadRequest and lastError answer at once
// from any thread.
//
// The model is loaded on warm() or first use and unloaded after the idle
// time-out (900 s, or QUORLINE_WHISPER_IDLE_SECONDS) since the last load or
// decode with no take under way, and when the machine goes to sleep.
//
// Written in WhisperEngine.cpp (its life: loading, unloads, failure texts)
// and WhisperDecoding.cpp (decoding, language, word times, audio files).
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/queues/NotificationCenter.h"
#include "platform/queues/SerialQueue.h"
#include "platform/queues/WallClockTimer.h"
#include "recognition/SpeechModelBackend.h"

class WhisperEngine {
public:
    struct AlignedWord {
        QString text;  // as heard, possibly with punctuation and blanks
        double start = 0, end = 0;
        bool operator==(const AlignedWord&) const = default;
    };

    struct Decode {
        QString text;
        float noSpeechProb = 0;  // the highest of any segment
        float avgLogprob = 0;    // mean over every token
        int tokens = 0;
        int promptTokens = 0;            // only when asked for and a prompt was sent
        std::optional<QString> context;  // the excerpt placed in the prompt
        int contextTokens = 0;
        bool looped = false;  // some of the text was cut where the model looped
        // What was cut as the model writing again, back to back, what it had
        // just written, over audio too short or too quiet to have said it.
        QStringList repeats;
        // Each segment's text and how sure the model was of it.
        struct Heard {
            QString text;
            float avgLogprob = 0, noSpeechProb = 0;
        };
        std::vector<Heard> segments;

        // The model's own figures say it heard no speech: every segment
        // taken for silence (no speech above 0.6) and unsure of its words.
        // Speech the model is merely unsure of is heard.
        static constexpr float unsureLogprob = -1.0f;
        static constexpr float silentNoSpeech = 0.6f;
        bool nothingHeard() const;
    };

    struct LanguageGuess {
        static constexpr float confidentShare = 0.75f;
        static constexpr float undeclaredProbability = 0.9f;
        static constexpr float declaredCeiling = 0.02f;

        QString code;
        float probability = 0;
        float share = 0;  // of the declared languages' probability
        std::optional<QString> undeclared;
        float undeclaredP = 0;
        float declaredP = 1;

        bool isConfident() const { return share >= confidentShare; }
        static bool isUndeclared(float top, float declared) {
            return top >= undeclaredProbability && declared <= declaredCeiling;
        }
    };

    class Failure : public std::exception {
    public:
        // languageUnavailable: the backend cannot decode the take's language
        // (its payload), so nothing is decoded rather than decoded wrongly.
        enum class Kind { modelMissing, loadFailed, decodeFailed, tooShort, languageUnavailable };
        Failure(Kind kind, QString payload = {}) : kind_(kind), payload_(std::move(payload)) {}
        Kind kind() const { return kind_; }
        // The model path, or the language code for languageUnavailable.
        const QString& path() const { return payload_; }
        QString errorDescription() const;
        // The case's own name with its payload: "modelMissing(/path)", "decodeFailed".
        QString caseText() const;
        const char* what() const noexcept override { return "speech model failure"; }

    private:
        Kind kind_;
        QString payload_;
    };

    using Clock = WallClockTimer::Clock;
    // Seconds the alignment moves a word's start earlier than its first
    // token's time, where the model gives token times.
    static constexpr double dtwLead = 0.13;
    // How many tokens of prompt the decoder reads at most.
    static constexpr int promptWindow = 223;
    // The prompt of a decode that goes on after `said` (what a stream's
    // windows decoded): `prompt`, then their text. The recogniser builds the
    // same string for its draft (whisper_stream.prompt_after); a test holds
    // the two to each other.
    static QString promptAfter(const QString& prompt, const std::vector<SpeechModelBackend::Segment>& said);

    // The backend this platform decodes with: whisper where its model is
    // installed (scripts/setup-whisper), else pocketsphinx. QUORLINE_RECOGNISER
    // ("whisper" or "pocketsphinx") chooses one.
    static std::unique_ptr<SpeechModelBackend> defaultBackend();
    // "whisper" or "pocketsphinx": which recogniser defaultBackend gives.
    static QString defaultRecogniser();

    // The application's engine: the default backend, with the live stream
    // on the same model where the backend keeps streams apart (whisper),
    // else on another of its kind.
    WhisperEngine();
    // Streams go to `liveBackend` on a queue of their own, or without one to
    // `backend` on the engine's queue.
    explicit WhisperEngine(NotificationCenter& sleepCenter,
                           std::unique_ptr<SpeechModelBackend> backend = defaultBackend(),
                           std::unique_ptr<SpeechModelBackend> liveBackend = nullptr);
    ~WhisperEngine();
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    // True while the model is loaded; never waits for the queue.
    bool isWarm() const;
    // Loads the model when it is not loaded yet; none on success.
    std::optional<Failure> warm();
    // Frees the model when one is loaded; the reason is recorded either way.
    void unload(const QString& reason = QStringLiteral("idle"));
    // For the quit: the decode under way fails at once (its take with
    // "Transcription failed"), nothing loads again, and the models are freed.
    void end();
    std::optional<QString> lastUnloadRequest() const;
    // The text of the last load failure; none after a successful load.
    std::optional<QString> lastError() const;
    double idleTimeout() const { return idleTimeout_; }

    // The backend's model: where it lives, whether its files are there, and
    // the languages it decodes. Any thread.
    QString modelPath() const;
    bool modelIsInstalled() const;
    QStringList decodableLanguages() const;
    // The package that installs the model (empty when none does).
    QString modelPackage() const;

    // One take, with a prompt of the glossary line and the context excerpt
    // or else the style sample. An empty language is English; "auto" is the
    // backend's first language. Throws Failure.
    Decode decode(const std::vector<float>& samples, const QString& language, const QStringList& vocabulary,
                  const std::optional<QString>& style, const std::optional<QString>& context, bool countPromptTokens);
    QString transcribe(const std::vector<float>& samples, const QString& language, const QStringList& vocabulary = {},
                       const std::optional<QString>& style = std::nullopt);
    QString transcribe(const QString& file, const QString& language, const QStringList& vocabulary = {},
                       const std::optional<QString>& style = std::nullopt);
    // Which declared language the speech is in; none when it cannot tell. Never throws.
    // `brief`: a clip of a few seconds, read at a fraction of the cost.
    std::optional<LanguageGuess> detectLanguage(const std::vector<float>& samples, const QStringList& among,
                                                bool quiet = false, bool brief = false);
    // Each word with its times, in audio order. Throws Failure.
    std::vector<AlignedWord> align(const std::vector<float>& samples, const QString& language);
    std::vector<AlignedWord> align(const QString& file, const QString& language);
    // Any readable audio file as 16 kHz mono (its first channel); none when
    // unreadable or empty. Runs on the caller's thread.
    static std::optional<std::vector<float>> pcm16k(const QString& file);

    // Streaming (live typing) into the live decoder, so that a take's stream
    // never waits for or is ended by another take's decode. Each enters the
    // live queue; begin loads the live model when needed and throws Failure.
    // A decode of a take whose first samples a stream already decoded in
    // windows decodes only the rest.
    // The stream is prompted as the take's decode is without a context: the
    // glossary, then the style sample.
    void beginStream(const QString& language, const QStringList& vocabulary = {},
                     const std::optional<QString>& style = std::nullopt);
    bool feedStream(const std::vector<float>& samples);
    QString streamText();
    std::optional<Decode> endStream();
    // Ends the stream, keeping what it decoded for the take's decode, without
    // decoding its rest (the take's decode does that).
    void closeStream();
    // Whether this take's stream (still open, or what it decoded kept for
    // the take's decode) decodes it in `language`: its text then stands in
    // that language, as no other language's decode of it would.
    bool heldIn(const std::vector<float>& samples, const QString& language);
    // A take fed to a stream while it is recorded leaves only its end to
    // decode after release (the live decoder decodes in windows).
    bool decodesWhileHeld() const { return (liveBackend_ ? *liveBackend_ : *backend_).streamsInWindows(); }
    // The longest a take's decode waits for the stream the take was fed to,
    // still decoding it, before it decodes the take itself: as long as the
    // stream's requests may take (ten times their audio). The take's decode
    // goes to the same recogniser, behind the stream's work, so giving up
    // sooner only decodes again what the stream is still decoding (a busy
    // machine's slow back end decoded a four-minute take at nine times its
    // length). A stopped or hung recogniser ends the stream within seconds.
    static std::chrono::seconds longestStreamWait(size_t samples) {
        return std::chrono::seconds(10 + 10 * long(samples / 16000));
    }
    // A decode's nothingHeard() means something with this backend.
    bool judgesSpeech() const { return backend_->judgesSpeech(); }

    // How the context is cut to the token budget: the excerpt, or none when
    // nothing fits. By default the longest tail of whole words that fits.
    using ContextFit = std::function<std::optional<QString>(const QString& context, int budget,
                                                            const std::function<int(const QString&)>& count)>;
    ContextFit fitContext;

    // A one-shot wall-clock timer on `queue`.
    static std::unique_ptr<WallClockTimer> makeIdleTimer(double seconds, WallClockTimer::Poster queue,
                                                         std::function<void()> handler);
    static Clock::time_point idleDeadline(double seconds);
    // The filter the model libraries' messages pass before the log.
    static void logFilter(SpeechModelBackend::LogLevel level, const char* text);

private:
    struct Life;
    std::optional<Failure> loadLocked();
    void unloadStep(const QString& reason);
    void touchIdleTimer();
    QString decodeLanguage(const QString& language) const;
    std::optional<Failure> prepareLocked(const QString& language, SpeechModelBackend::Params& params);
    Decode decodeOnce(const std::vector<float>& samples, const QString& language, const QStringList& vocabulary,
                      const std::optional<QString>& style, const std::optional<QString>& context,
                      bool countPromptTokens);
    // `audio`, when given, is what the segments were decoded from (their
    // times count from its start): a repeat over quiet audio is cut.
    static Decode summarise(const std::vector<SpeechModelBackend::Segment>& segments,
                            const std::vector<float>* audio = nullptr);

    // Records the request and unloads on the queue, without waiting for it.
    void requestUnload(const QString& reason);
    // The idle time-out's unload, unless a take is under way (a stream open,
    // a decode waiting for it or decoding): that is use, and the time-out
    // starts again.
    void unloadIfIdle();
    std::atomic<int> decodesUnderWay_{0};
    // When a stream last closed or a decode last ended: the time-out counts
    // from then. Counted from the timer's last arming, it could fall between
    // a take's stream closing and its decode beginning, and the model went.
    static constexpr std::chrono::steady_clock::rep kNeverUsed = -1;
    std::atomic<std::chrono::steady_clock::rep> lastUsed_{kNeverUsed};
    void noteUsed() { lastUsed_ = std::chrono::steady_clock::now().time_since_epoch().count(); }
    bool usedWithin(double seconds) const {
        const auto used = lastUsed_.load();
        return used != kNeverUsed &&
               std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(used) <
                   std::chrono::duration<double>(seconds);
    }
    void unloadLive();
    std::optional<Failure> loadLiveLocked();
    SerialQueue& liveQueue() { return liveBackend_ ? liveQueue_ : queue_; }
    SpeechModelBackend& live() { return liveBackend_ ? *liveBackend_ : *backend_; }
    bool& liveLoaded() { return liveBackend_ ? liveLoaded_ : loaded_; }

    SerialQueue queue_{QStringLiteral("com.quorline.whisper")};
    SerialQueue liveQueue_{QStringLiteral("com.quorline.whisper.live")};
    std::unique_ptr<SpeechModelBackend> backend_;
    std::unique_ptr<SpeechModelBackend> liveBackend_;
    bool loaded_ = false;      // the backend holds a model; on queue_ only
    bool liveLoaded_ = false;  // the live backend holds one; on liveQueue_ only
    // The audio of the open stream and, once it ended, what it decoded in
    // windows (on the live queue; read under headLock_).
    std::vector<float> streamed_;
    std::mutex headLock_;
    // `samples` are the stream's first samples: those the segments cover,
    // or with a draft, all of them.
    struct Head {
        QString language;
        std::vector<float> samples;
        size_t covered = 0;
        std::vector<SpeechModelBackend::Segment> segments;
        std::optional<SpeechModelBackend::StreamHead::Draft> draft;
    };
    std::optional<Head> head_;
    // A stream is open with this many samples (under headLock_): a take's
    // decode waits a moment for a stream of at most its length to close.
    bool streamOpen_ = false;
    size_t streamedCount_ = 0;
    std::condition_variable streamClosed_;
    void keepHead(const std::optional<SpeechModelBackend::StreamHead>& head);
    // The stream's last request that decoded (not a feed's round trip
    // alone): when it began, how much audio the stream held then, and how
    // long it ran; under headLock_. A release's log line tells from it what
    // the take's decode waited for.
    struct Pass {
        std::chrono::steady_clock::time_point began;
        size_t samples = 0;
        double seconds = 0;
    };
    std::optional<Pass> lastPass_;
    QString lastPassLine(const std::vector<float>& samples, std::chrono::steady_clock::time_point asked);
    QString streamLanguage_;
    std::optional<Head> takeHead(const std::vector<float>& samples, const QString& language);
    mutable std::mutex warmLock_;
    bool resident_ = false;
    std::unique_ptr<WallClockTimer> idleTimer_;  // main thread only
    NotificationCenter::Token sleepObserver_;
    std::optional<QString> lastUnloadRequest_;
    double idleTimeout_ = 900;
    std::optional<QString> lastError_;
    NotificationCenter& sleepCenter_;
    std::shared_ptr<Life> life_;
};
