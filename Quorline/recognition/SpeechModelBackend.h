#pragma once
// The speech model beneath WhisperEngine, shaped like a small C recogniser:
// the model is loaded once, the decoder keeps its state from utterance to
// utterance (it adapts to the microphone), each decode takes a parameters
// record, and a long decode can be aborted. Realisations: pocketsphinx
// (PocketsphinxBackend.h), whisper in a recogniser process
// (WhisperProcessBackend.h) and a scripted fake for checks
// (ScriptedSpeechBackend.h).
//
// Every member runs on the engine's queue ("com.quorline.whisper"), except
// interrupt, setLog and log, which any thread may call.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class SpeechModelBackend {
public:
    // The model's messages, ranked as the engine's log filter ranks them.
    enum class LogLevel { debug = 1, info = 2, warning = 3, error = 4, continuation = 5 };
    using LogCallback = void (*)(LogLevel level, const char* text);

    struct Params {
        QString language;  // a code from languages()
        // Text the decode should expect (glossary, vocabulary, context); the
        // backend biases its language model towards it.
        std::optional<QString> prompt;
        // The user's own terms, spelt as the user wrote them, for a backend
        // that writes its words out itself.
        QStringList vocabulary;
        bool wordTimes = false;       // one segment per word, with its times
        std::function<bool()> abort;  // polled while decoding; true stops the decode (a failure)
    };
    struct Segment {
        QString text;
        double start = 0, end = 0;  // seconds from the start of the audio
        float noSpeechProb = 0;
        std::vector<float> tokenLogprobs;  // natural logarithms, one per token
        bool looped = false;               // the text ends where the model started to loop
    };

    virtual ~SpeechModelBackend() = default;

    // Where the model lives, for failure texts and reports.
    virtual QString modelPath() const = 0;
    // The model's files are all there (they are not opened).
    virtual bool modelPresent() const = 0;
    // The languages this backend can decode.
    virtual QStringList languages() const = 0;
    // The Debian package that installs the model, for the text that asks
    // the user to install it; empty when no package does.
    virtual QString modelPackage() const { return {}; }
    // How the loaded model computes ("int8 on oneDNN"), for the log: the
    // arithmetic libraries differ, and with them a decode's words now and
    // then. Empty where there is one way.
    virtual QString arithmetic() const { return {}; }
    // The recogniser that decodes, as the log names it.
    virtual QString recogniser() const { return QStringLiteral("whisper"); }

    // Loads the model; false when it cannot be loaded. Loading a loaded model
    // is not asked.
    virtual bool load() = 0;
    virtual void unload() = 0;
    // Any thread: ends the work under way as soon as it can (a failure) and
    // refuses all later work, so that the quit need not wait for a decode.
    virtual void interrupt() {}
    // One whole utterance of 16 kHz mono samples; none when decoding failed.
    virtual std::optional<std::vector<Segment>> decode(const float* samples, int count, const Params& params) = 0;
    // The probability of every language the backend knows; none on failure.
    // `brief`: a clip of a few seconds, which may be read in a shorter window
    // at a fraction of the cost (the passes that watch a held take).
    virtual std::optional<std::map<QString, float>> languageProbabilities(const float* samples, int count,
                                                                          bool brief = false) = 0;
    // How many tokens the model reads in the text.
    virtual int countTokens(const QString& text) = 0;

    // Streaming into the same long-lived decoder, for live typing: begin,
    // feed chunks as they are recorded, read the words so far, end.
    virtual bool beginStream(const Params& params) = 0;
    virtual bool feedStream(const float* samples, int count) = 0;
    virtual QString streamText() = 0;
    virtual std::optional<std::vector<Segment>> endStream() = 0;
    // What the last ended stream had already decoded, window by window, while
    // its audio came in: that many of its first samples, and their segments
    // (times from the stream's start). None where streams are not windowed.
    struct StreamHead {
        int samples = 0;
        std::vector<Segment> segments;
        // The draft: the rest of the stream, decoded while it came in once
        // its speech had paused (only quiet followed), and the prompt it was
        // decoded with; none when no such decode stands.
        struct Draft {
            std::vector<Segment> segments;
            QString prompt;
        };
        std::optional<Draft> draft;
    };
    virtual std::optional<StreamHead> lastStreamHead() const { return std::nullopt; }
    // Streams decode in windows while their audio comes in (lastStreamHead answers).
    // The segments' no-speech and log-probability figures are the model's
    // own (whisper's), good enough to tell a take that held no speech.
    virtual bool judgesSpeech() const { return false; }
    virtual bool streamsInWindows() const { return false; }
    // Ends the stream without waiting for the rest to be decoded, where the
    // backend can: what it had decoded already, as lastStreamHead.
    virtual std::optional<StreamHead> closeStream() {
        endStream();
        return lastStreamHead();
    }

    // The one process-wide receiver of the model libraries' messages.
    static void setLog(LogCallback callback);
    static void log(LogLevel level, const char* text);
};
