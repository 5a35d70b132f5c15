#pragma once
// Live recognition: words heard while the take is still being spoken, from
// the speech engine's incremental decoding. They are only a fast first
// version; the decode of the whole take gives the final text.
//
// LiveDictation remembers which dictation languages can be streamed (the
// engine's backend decodes them and its model is installed). A LiveRecognizer
// is one streaming run: it takes the take's 16 kHz mono samples as they are
// recorded and, each time the hypothesis changes, hands the words heard so
// far, as a complete list, to its callback.
//
// Threads: LiveDictation and LiveRecognizer's public calls may come from any
// thread. Feeding the engine and calling `onWords` happen on the one live
// recognition queue "com.quorline.live.recognition", never on the main thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Prefs.h"
#include "recognition/SoundLevels.h"

class WhisperEngine;

struct LiveWord {
    QString text;      // one piece, with the white space before it
    double start = 0;  // seconds from the run's first sample
    bool operator==(const LiveWord&) const = default;
};

namespace LiveDictation {
// Every speech backend here decodes incrementally.
bool isSupportedOS();
// Marks every dictation language the engine can stream as ready and logs the
// others; does nothing unless live typing is on. Returns at once.
void prepare(const Prefs& prefs, const WhisperEngine& engine);
// The streaming locale of a dictation language, or none when it has none (yet).
std::optional<QString> locale(const QString& code);
}  // namespace LiveDictation

class LiveRecognizer : public std::enable_shared_from_this<LiveRecognizer> {
public:
    using Handler = std::function<void(const std::vector<LiveWord>&)>;

    // Hypotheses are read at most this often, in seconds of fed audio.
    static constexpr double hypothesisEvery = 0.25;

    // `engine` must outlive the run; its destructor settles the queued work.
    static std::shared_ptr<LiveRecognizer> make(WhisperEngine& engine);
    LiveRecognizer(const LiveRecognizer&) = delete;
    LiveRecognizer& operator=(const LiveRecognizer&) = delete;

    Handler onWords() const;
    void setOnWords(Handler handler);

    // Starts the run on the recognition queue; `failed` is called there with
    // the reason when the engine cannot stream. Samples accepted before the
    // start keep their place ahead of later ones.
    // `style`: the sample the take's own decode is prompted with after the
    // glossary, so that what the stream decodes can stand for it.
    void start(const QString& locale, const QStringList& words, std::function<void(const QString&)> failed,
               const std::optional<QString>& style = std::nullopt);
    // 16 kHz mono samples; refused after cancel unless `evenIfClosed`.
    void accept(const std::vector<float>& samples, bool evenIfClosed = false);
    // Stops the run for good; no words are delivered afterwards.
    void cancel();
    // Stops it the same way, but ends the stream without decoding the audio
    // after its last window: the take's own decode follows and decodes that,
    // reusing the windows. Samples accepted before still reach the stream:
    // they are the take's too.
    void close();
    // Stops it for good with nothing more decoded: samples still queued are
    // dropped and the stream ends without its rest (a take abandoned).
    void abandon();

    // A text split into pieces that concatenate back to it (a new piece at
    // each blank after a word, and for each kana or CJK ideograph), the
    // range shared out in proportion to character positions.
    static std::vector<LiveWord> words(const QString& text, double start, double duration);

    // Waits for every run's queued work: an engine calls it before it goes,
    // since a cancelled run still ends its stream afterwards.
    static void settle();

private:
    explicit LiveRecognizer(WhisperEngine& engine);
    void run(const QString& locale, const QStringList& words, const std::function<void(const QString&)>& failed,
             const std::optional<QString>& style);
    void feed(std::vector<float> samples, bool evenIfClosed);
    void deliver(bool force);
    void stop(bool decodeRest, bool keepQueued);
    void finishStream();

    WhisperEngine& engine_;
    mutable std::mutex lock_;
    Handler handler_;
    std::vector<float> pending_;
    // Steady noise held back from the recogniser until speech comes (under lock_).
    const bool judgesSpeech_;
    SoundLevels::SteadyNoiseWatch noise_;
    std::vector<float> held_;
    bool started_ = false;
    bool closed_ = false;
    bool decodeRest_ = true;   // how the stream ends once closed
    bool keepQueued_ = false;  // samples accepted before the stop are still fed
    // Samples accepted since the last feed began, fed as one (under lock_).
    std::vector<float> queued_;
    bool queuedEvenIfClosed_ = false;
    bool feedQueued_ = false;
    // Recognition queue only.
    int stream_ = 0;  // this run's stream ticket; 0 while it owns none
    double fedSeconds_ = 0, readAt_ = 0;
    QString lastText_;
};
