#pragma once
// One reading: its sentences, synthesised ahead of playback on the reader's
// own "quorline.gen" queue and played one at a time through a SpeechPlayer,
// with callbacks for word, sentence, state, end, error and waiting for
// streamed text. Every public member is called, and every callback runs, on
// the main thread. Readers are always owned through shared pointers (make).
//
// Written in Reader.cpp (building, playback and the word clock),
// ReaderStopping.cpp (pause, resume, stop and the ends on an error),
// ReaderGeneration.cpp (generation ahead of playback), ReaderOpening.cpp (the
// first sentence in two pieces) and ReaderSeeking.cpp (jumps, new audio,
// streamed sentences).
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/LanguagePref.h"
#include "core/Sentence.h"
#include "core/TextRange.h"
#include "platform/queues/MainQueue.h"
#include "reading/ConnectPlayback.h"
#include "reading/VoicePlanning.h"
#include "synthesis/LanguageRouter.h"

namespace RunSynthesizer {
struct Request;
}
struct AudioRun;

class SerialQueue;
class SpeechPlayer;

class Reader final : public ConnectPlayback, public std::enable_shared_from_this<Reader> {
    struct Token {};

public:
    // Type-level settings, read by every reader.
    // Forces (true) or forbids (false) the built-in voice for readers built
    // afterwards; none decides from engine readiness.
    static std::optional<bool> builtInVoiceOverride;
    // Players play at volume 0; from QUORLINE_TEST_MUTE="1" in a test home.
    static bool testMute();
    static void setTestMute(bool mute);
    // Self-check seam: generation only records where it would start.
    static bool testHoldGeneration;

    static std::shared_ptr<Reader> make(const QString& text, const QString& voice, double speed,
                                        const std::vector<LanguagePref>& languages,
                                        const std::optional<QString>& readAs, std::optional<bool> builtInVoice);
    static std::shared_ptr<Reader> make(std::vector<SentencePtr> sentences, const QString& voice, double speed,
                                        const std::vector<LanguagePref>& languages,
                                        const std::optional<QString>& readAs, std::optional<bool> builtInVoice);
    Reader(Token, std::vector<SentencePtr> sentences, const QString& voice, double speed,
           const std::vector<LanguagePref>& languages, const std::optional<QString>& readAs,
           std::optional<bool> builtInVoice);
    ~Reader() override;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The word being spoken (whole-text range), none between words.
    std::function<void(std::optional<TextRange>)> onWord;

    void start();
    void start(int atChar) override;
    void pause() override;
    void resume() override;
    void togglePause();
    void stop() override;
    void skipToEnd() override;
    bool seek(int toChar) override;
    void skip(int delta);
    void setVoice(const QString& voice);
    void setReadAs(const std::optional<QString>& code);
    void setLanguages(const std::vector<LanguagePref>& languages) override;
    void setSpeed(double speed) override;
    void extend(const std::vector<SentencePtr>& sentences) override;
    void finishAppending() override;
    void deleteAudio() override;

    bool isLive() const;
    bool isUnderway() const;
    // The sentence playing or about to play, in `sentences()`.
    int currentIndex() const { return sentenceOf(playIndex_); }
    int currentSentenceIndex() const override { return currentIndex(); }
    bool isPlaying() const override { return isPlaying_; }
    // The reading's sentences as given: what callers count, skip and light.
    // A long one's audio and words are on its pieces.
    const std::vector<SentencePtr>& sentences() const override { return wholes_; }
    // What is made and played: the sentences, each one too long to be asked
    // for at once replaced by its pieces.
    const std::vector<SentencePtr>& pieces() const { return sentences_; }
    const std::vector<LanguagePref>& languages() const override { return languages_; }
    const std::optional<LanguagePref>& sharedVoice() const override { return sharedVoice_; }
    bool sharedBySentence() const { return sharedBySentence_; }
    const std::vector<LanguagePref>& spokenLanguages() const { return spokenLanguages_; }
    const std::optional<QString>& readAs() const { return readAs_; }
    const QString& voice() const { return voice_; }
    double speed() const { return speed_; }
    bool usingBuiltInVoice() const { return usingBuiltInVoice_; }
    const std::shared_ptr<SpeechPlayer>& player() const { return player_; }
    // Self-check seam: where the last held generation pass would have started.
    std::optional<int> testGeneratedFrom() const { return testGeneratedFrom_; }

    // Removes a sentence's audio: its "quorline-stitch-" folder, else the file.
    static void removeAudio(const QString& path);

private:
    // Removes the folder only when synthesis wrote it ("quorline-stitch-…").
    static void removeStitchFolder(const QString& path);
    // What a generation pass shares with the reader across threads.
    struct Shared {
        std::atomic<int> genToken{0};
        std::atomic<int> voiceEpoch{0};
        std::atomic<bool> undeclaredFound{false};
        std::atomic<bool> undeclaredReported{false};
        // The sentence playing, for passes that wait to stay near it.
        std::mutex aheadLock;
        std::condition_variable aheadMoved;
        int playing = 0;
        // When `playing` would have begun, played straight from its start to
        // where it last started sounding: what of it is left.
        std::chrono::steady_clock::time_point playingSince = std::chrono::steady_clock::now();
        // Whether the output has sounded since this pass began: until then
        // none of the one playing has been heard, however long it took to make.
        bool sounding = false;
        // The reading's speed, for how soon playback reaches what is made.
        std::atomic<double> speed{1.0};
        // Seconds of audio made ahead of playback at most: as much as keeps
        // the margin, more only where the margin fell once it had been full.
        double aheadLimit = leastSecondsAhead;
        bool aheadFull = false;
    };
    // How far synthesis runs ahead of playback: sentences and seconds of audio.
    static constexpr int maxSentencesAhead = 20;
    static constexpr double leastSecondsAhead = 15;
    static constexpr double maxSecondsAhead = 90;
    // A margin below this, once read-ahead was full, makes it grow by a step.
    static constexpr double lowMargin = 4;
    static constexpr double aheadStep = 10;
    // How long a unit of text sounds until the reading's own audio shows it.
    static constexpr double kSecondsPerUnit = 0.075;

    struct Snapshot;
    using Result = std::optional<std::pair<QString, std::vector<Word>>>;

    void assignLanguages(const std::vector<LanguagePref>& languages);
    // The voice is decided from the text's opening, so that a long text's
    // first word waits for a bounded amount of work; each sentence is still
    // read in its own language's voice.
    static constexpr qsizetype decisionLength = 10'000;
    QStringList openingTexts() const;
    void decideHold();
    // `asked` holds the reading's part of each run's request: how soon
    // playback reaches the sentence and whether the reading still wants it.
    static Result synthesize(const Snapshot& pass, const SentencePtr& sentence, bool opening,
                             const RunSynthesizer::Request& asked);
    // The opening sentence in two pieces, its first clause handed back as
    // soon as it is made; false when the sentence is not cut.
    static bool synthesizeOpening(const Snapshot& pass, const SentencePtr& sentence, const LanguagePref& voice,
                                  const RunSynthesizer::Request& asked, Result& whole);
    // One run of a sentence. A piece of a longer sentence is made from the
    // last word of the piece before it on, so that the voice pauses there as
    // it would within the sentence; that word is cut off again, and a piece
    // another follows ends just after its last word (ReaderJoints.cpp).
    static std::optional<AudioRun> makeRun(const Snapshot& pass, const SentencePtr& sentence,
                                           const RunSynthesizer::Request& run);
    // Where in the piece before the words a piece `units` long is made from
    // begin, and how long they sound.
    static std::optional<int> contextFrom(const QString& before, qsizetype units);
    static qsizetype contextLength(const QString& before, qsizetype units);
    // How long the text asked for the `k`th sentence sounds, those words included.
    static qsizetype askedLength(const std::vector<SentencePtr>& sentences, size_t k);
    static void runPass(const Snapshot& given);
    // Read-ahead grows when a sentence was made with too little time to spare.
    static void noteMargin(const Snapshot& pass, double left);
    // A long sentence's next piece cut shorter, with the rest of its
    // sentence after it, when at the pace the piece before was just made
    // (`lastMaking` seconds) it would not be ready `untilPlayed` seconds
    // from now; true when it was.
    static bool fitToTime(Snapshot& pass, size_t k, std::vector<double>& seconds, double untilPlayed,
                          double lastMaking);
    static constexpr double kPieceMargin = 0.4;
    // A loaded machine's pace changes from one piece to the next by about this much.
    static constexpr double kPaceSlack = 1.25;
    // The reading's own list takes the new pieces in place of `old` (main thread).
    bool replacePieces(const std::vector<SentencePtr>& old, const std::vector<SentencePtr>& pieces);
    // Blocks a pass until sentence `index` is near enough to playback; false
    // when the pass was replaced or the reading stopped meanwhile. `ahead`:
    // then the seconds until playback reaches it, from the audio the pass
    // knows lies between (what is left of the one playing and those after
    // it); none while nothing plays before it.
    static bool waitForPlayback(const Snapshot& pass, int index, const std::vector<double>& seconds,
                                std::optional<double>& ahead);
    static bool passedBy(const Snapshot& pass, int index);
    // Tells waiting passes where playback is (and that their token may have changed).
    void notePlayback();
    void notePlayingFrom();
    // Where the player is in the playing sentence's whole audio (seconds).
    double sentenceTime() const;
    void lightWord(int index);
    void lightToTheEnd();
    // Paused between two words, the listener's place stays lit: the word
    // the reading goes on with, or after the sentence's last word, that one.
    void keepPlaceLit();
    void handBack(const SentencePtr& sentence, Result result, int epoch);
    // What to do with a sentence's new audio: play it, or queue it behind.
    void audioCame();
    // The opening sentence's pieces: its first clause, then the rest, which
    // comes just before the whole sentence's audio.
    void handBackHead(const SentencePtr& sentence, const QString& path, std::vector<Word> words, double seconds,
                      int epoch);
    void handBackRest(const SentencePtr& sentence, const QString& path, int epoch);
    void wholeOpeningCame(const SentencePtr& sentence, Result result);
    // Playback is at the opening sentence.
    bool atOpeningSentence() const;
    // The player plays the opening's first clause (and maybe its rest behind).
    bool onOpeningHead() const;
    // A place in the opening sentence past its first clause, before the
    // whole sentence's audio has come.
    bool beyondOpeningHead(const SentencePtr& sentence, int atChar) const;
    // The clause ended before the rest was there: play on in the whole audio.
    void continueAfterHead();
    void removePieceFiles();
    // The engine went and could not be started again: playback ends with an
    // error on reaching `index`, the first sentence without audio.
    void engineLost(int index);
    void endWithEngineError();
    // The audio output cannot be opened: the reading stops with an error
    // naming the device, since no later sentence could be heard either.
    void endWithAudioError(const QString& why);
    // A part of the sentence starting there could not be made: the reading
    // stops with an error naming the sentence, never reads on past the gap.
    void endWithPartError(int sentenceOffset);
    static int partOf(const Sentence& s) { return s.pieceOf.value_or(s.offset); }
    void endWithError(const QString& message, PlaybackError kind);
    void addSentences(const std::vector<SentencePtr>& added);
    // The sentence a piece belongs to (the number of sentences past the end),
    // a sentence's first piece, and a piece's word counted in its sentence.
    int sentenceOf(int piece) const;
    int firstPiece(int sentence) const;
    int wordInSentence(int piece, int word) const;
    // onSentence for the piece that starts, unless it goes on with a
    // sentence already told of.
    void announceSentence();
    void generate(int from);
    void startCurrent();
    void advance();
    void keepOpenAcrossCut();
    void startTicking();
    void stopTicking();
    void tick();
    std::optional<TextRange> sentenceRange(int index) const;
    std::shared_ptr<SpeechPlayer> makePlayer(const QString& path);
    // Queues the next sentence's audio behind the current one on the player.
    void queueNext();
    void playerFinished();
    void playerAdvanced();
    void reachedEnd();
    void stopPlayback();
    void regenerateFromCurrent();
    void jump(int index, double time, std::optional<int> atChar);

    void sendState(bool playing) const;
    void sendSentence(std::optional<TextRange> range) const;
    void sendWord(std::optional<TextRange> range) const;

    // The pieces: generation, playback and the word clock go by them, and
    // so do playIndex_, queuedIndex_ and pendingSeek_.
    std::vector<SentencePtr> sentences_;
    std::vector<SentencePtr> wholes_;  // the sentences as given
    std::vector<int> wholeOf_;         // each piece's sentence in wholes_
    std::optional<int> announced_;     // the sentence onSentence last told of
    int playIndex_ = 0;
    std::shared_ptr<SpeechPlayer> player_;
    // The player of a piece whose sentence goes on, its output kept open
    // while the next piece is awaited; the next player is this one.
    std::shared_ptr<SpeechPlayer> parked_;
    std::unique_ptr<RepeatingTimer> ticker_;
    // The word last lit, and the playhead from which words passed are lit in turn.
    struct Lit {
        int sentence = -1;
        int word = -1;
        double since = 0;
    } lit_;
    bool freshTicks_ = false;
    std::unique_ptr<SerialQueue> genQueue_;
    std::shared_ptr<Shared> shared_;
    QString voice_;
    std::vector<LanguagePref> languages_;
    std::optional<QString> readAs_;
    std::optional<LanguagePref> sharedVoice_;
    bool sharedBySentence_ = false;
    std::vector<LanguagePref> spokenLanguages_;
    double speed_ = 1.0;
    bool usingBuiltInVoice_ = false;
    bool isPlaying_ = false;
    bool stopped_ = false;
    bool pendingAutoPlay_ = true;
    std::optional<int> engineLostAt_;
    bool held_ = false;
    int startFloor_ = 0;
    std::optional<std::pair<int, int>> pendingSeek_;
    std::optional<int> queuedIndex_;  // the sentence queued on the player
    struct OpeningPieces {
        SentencePtr sentence;
        QString headPath;
        double headSeconds = 0;
        std::optional<QString> restPath;
        bool whole = false;       // the whole sentence's audio has come
        bool onHead = false;      // the player was made for the head
        bool restQueued = false;  // the rest is queued behind the head
        bool onRest = false;      // the player has gone on into the rest
        bool waiting = false;     // the head ended before the rest came
        bool restFailed = false;  // the rest could not be made
    };
    std::optional<OpeningPieces> opening_;
    // The pieces' files, removed with the reading's audio.
    std::vector<QString> pieceFiles_;
    std::optional<int> testGeneratedFrom_;
};
