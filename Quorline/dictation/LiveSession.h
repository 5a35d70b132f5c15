#pragma once
// One live-typed take, from the committed press to the landing: whether live
// typing applies, the take's typer for the application in front, one live
// recogniser per candidate language on the recorder's samples, the text
// composed from what they hear, the language checks that hold, switch or
// confirm the take's language, and at the landing the correction into the
// final text with the outcome that tells the landing whether to paste.
//
// Threads: begin, follow, languageChecked, switchLanguage, release and cancel
// run on the main thread; end runs on the dictation queue; word lists arrive
// on the live recognition queue and only touch `heard` under the lock. The
// lock order is always session lock, then typer lock.
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Prefs.h"
#include "dictation/InsertionMemory.h"
#include "dictation/LiveOutcome.h"
#include "dictation/LiveTyper.h"
#include "recognition/LiveRecognizer.h"

class AudioRecorder;
class WhisperEngine;

class LiveSession : public std::enable_shared_from_this<LiveSession> {
public:
    struct Segment {
        double from = 0;
        QString language;
        bool operator==(const Segment&) const = default;
    };
    using Plan = std::vector<Segment>;
    using Outcome = LiveOutcome;

    // Seconds a take of several declared languages waits for its first language check.
    static constexpr double holdForCheck = 2.0;

    // None when live typing does not apply to this take (setting off, no
    // accessibility, a password field focused, no streaming model for the
    // language); the take is then pasted.
    static std::shared_ptr<LiveSession> begin(const QString& language, const std::shared_ptr<AudioRecorder>& recorder,
                                              const Prefs& prefs, bool confirmLanguage, LiveTyper::Sink* sink,
                                              InsertionMemory* memory, WhisperEngine& engine);
    // A session without recognisers that has already typed `text` into `sink`.
    static std::shared_ptr<LiveSession> model(const QString& text, LiveTyper::Sink& sink, const Prefs& prefs,
                                              InsertionMemory* memory);
    ~LiveSession();

    void follow(const std::optional<Plan>& plan);
    void languageChecked(const std::optional<QString>& language, bool confident, double seconds);
    void switchLanguage(const QString& code);
    void release();
    Outcome end(const std::optional<QString>& final, bool erase);
    void cancel();

    // The words heard of one language (the live simulation feeds them).
    void heardWords(const QString& language, const std::vector<LiveWord>& words);

    LiveTyper& typer() { return *typer_; }
    const QString& language() const { return language_; }
    bool confirmed() const { return confirmed_; }

private:
    LiveSession(const QString& language, const Prefs& prefs, std::unique_ptr<LiveTyper> typer, WhisperEngine* engine);
    void startRecognizers(const QStringList& languages);
    void stopRecognizers();
    void compose();
    Outcome frozenOutcome();

    QString language_;
    std::optional<QString> disputedBy_;
    bool confirmed_ = false;
    std::unique_ptr<LiveTyper> typer_;
    Prefs prefs_;
    std::weak_ptr<AudioRecorder> recorder_;
    WhisperEngine* engine_;
    std::map<QString, std::shared_ptr<LiveRecognizer>> recognizers_;
    std::mutex lock_;
    std::map<QString, std::vector<LiveWord>> heard_;
    Plan plan_;
};
