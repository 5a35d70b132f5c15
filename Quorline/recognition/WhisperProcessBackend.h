#pragma once
// The speech model realised with whisper: a recogniser process
// (resources/recogniser/whisper_server.py, faster-whisper over CTranslate2) in
// the recogniser's own Python environment, with the model loaded once and
// kept warm until unload. The process is spoken to over two pipes that only
// this object holds; every message is bounded in size. A process that dies
// is started again by the next request, which fails alone. Multilingual:
// the languages are the model's own.
//
// Installed by scripts/setup-whisper into QUORLINE_WHISPER_HOME (by default
// /opt/quorline/whisper), or by the speech package into
// /usr/lib/quorline/whisper, the release variant's only place: venv/ and
// models/<name>/.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "recognition/SpeechModelBackend.h"

class WhisperProcessBackend : public SpeechModelBackend {
public:
    static QString defaultHome();
    // The model this installation decodes with: models/base in the home.
    static QString defaultModelFolder();
    // The model's files and the Python with faster-whisper are all there.
    static bool installedAt(const QString& modelFolder, const QString& python);
    // The threads of the model's second copy, which a stream behind its
    // audio and what the user waits for (a draft, the release's decode) run on.
    static int catchUpThreadsFor(int threads);
    static QString defaultPython();

    // `threads`: the decoder's CPU threads (0: up to 4, fewer on a small machine).
    explicit WhisperProcessBackend(QString modelFolder = defaultModelFolder(), int threads = 0,
                                   QString python = defaultPython());
    ~WhisperProcessBackend() override;

    QString modelPath() const override { return folder_; }
    bool modelPresent() const override;
    QStringList languages() const override;
    bool load() override;
    void unload() override;
    std::optional<std::vector<Segment>> decode(const float* samples, int count, const Params& params) override;
    std::optional<std::map<QString, float>> languageProbabilities(const float* samples, int count,
                                                                  bool brief = false) override;
    int countTokens(const QString& text) override;
    bool beginStream(const Params& params) override;
    bool feedStream(const float* samples, int count) override;
    QString streamText() override;
    std::optional<std::vector<Segment>> endStream() override;
    std::optional<StreamHead> lastStreamHead() const override;
    std::optional<StreamHead> closeStream() override;
    bool streamsInWindows() const override { return true; }
    bool judgesSpeech() const override { return true; }

    // Any thread: ends the request under way within a moment (its server is
    // killed) and refuses every later one; for the quit.
    void interrupt() override;

    // The process's id while it runs, else 0.
    int processId() const;
    QString arithmetic() const override;

    // How long a request may take to be written and answered: generous for
    // the slowest machine, a minute and ten times the audio. Checks shorten it.
    std::chrono::milliseconds replyDeadline{std::chrono::seconds(60)};
    std::chrono::milliseconds replyDeadlinePerSecond{std::chrono::seconds(10)};
    // A stream's end has a deadline of its own: only the audio after its last
    // window is left to decode, and the user waits for the take meanwhile. It
    // is this much, and `endPaceMargin` times as long as the recogniser's
    // decodes have taken for the audio its windows left (all of it when they
    // stopped, for speech in another language, say), never more than any
    // request may take. A recogniser that does not answer in time is ended;
    // the take is then decoded in a fresh one.
    std::chrono::milliseconds endReplyDeadline{std::chrono::seconds(6)};
    double endPaceMargin = 4.0;
    // A recogniser that uses no processor time this long while a request
    // waits on it is stopped or hung: it is ended, and a decode goes once
    // more to a fresh one. One ended at a feed is replaced at once, while the
    // take is still recorded.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(3)};

private:
    struct Child;
    bool start(bool forTake);
    std::optional<std::vector<Segment>> finish(bool tail);
    void keepWindows();
    std::chrono::milliseconds endDeadline() const;
    void refuse(const char* op, const QString& why);
    std::optional<QJsonObject> request(const QJsonObject& header, const float* samples, int count,
                                       const std::function<bool()>& abort = {},
                                       std::optional<std::chrono::milliseconds> within = std::nullopt);
    QString folder_;
    QString python_;
    QString arithmetic_;  // set by load(), on the engine's queue
    int threads_;
    std::unique_ptr<Child> child_;
    mutable std::optional<QStringList> languages_;
    int stream_ = 0;  // the open stream's number, 0 when none
    int streams_ = 0;
    qint64 streamSamples_ = 0;        // fed to the open stream
    qint64 streamHead_ = 0;           // of those, decoded in its windows
    std::vector<Segment> committed_;  // what those windows committed
    qint64 committedTo_ = 0;          // the samples those cover
    double pace_ = 0;                 // the recogniser's seconds of decoding per second of audio, as it last said
    std::atomic<bool> ending_{false};
    std::optional<StreamHead> head_;
};
