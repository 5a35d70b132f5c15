#pragma once
// What a Connect read session drives its reading through. Callbacks and the
// expectsMore switch are plain fields the session sets; everything else is
// the playback's own. Every member is used, and every callback runs, on the
// main thread.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/LanguagePref.h"
#include "core/Sentence.h"
#include "core/TextRange.h"

// What kind of trouble `onError` reports, so that listeners never have to
// tell a skip from a failure by its (localised) message.
enum class PlaybackError {
    skippedLanguage,    // a run in a language the user has not added was left out; reading goes on
    engineUnavailable,  // the speech engine could not be prepared
    audioUnavailable,   // the audio output could not be opened; the message names the device
    synthesisFailed,
};

class ConnectPlayback {
public:
    virtual ~ConnectPlayback() = default;

    // Audio is playing (true) or not (false).
    std::function<void(bool)> onState;
    // The sentence that starts playing; none when the reading ends or stops.
    std::function<void(std::optional<TextRange>)> onSentence;
    // The word being spoken, with its sentence and word index; only while
    // the clock is inside a word.
    std::function<void(TextRange, int, int)> onTimedWord;
    // Playback caught up with the streamed text while more is expected.
    std::function<void()> onWaitingForText;
    // The reading reached its end and no more text is expected.
    std::function<void()> onFinish;
    // A user-facing error text and its kind.
    std::function<void(const QString&, PlaybackError)> onError;
    // More sentences will be appended; the end then waits instead of finishing.
    bool expectsMore = false;

    virtual bool isPlaying() const = 0;
    virtual const std::vector<SentencePtr>& sentences() const = 0;
    virtual int currentSentenceIndex() const = 0;
    virtual const std::vector<LanguagePref>& languages() const = 0;
    virtual const std::optional<LanguagePref>& sharedVoice() const = 0;

    virtual void start(int atChar) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool seek(int toChar) = 0;
    virtual void skipToEnd() = 0;
    virtual void setSpeed(double speed) = 0;
    virtual void setLanguages(const std::vector<LanguagePref>& languages) = 0;
    virtual void extend(const std::vector<SentencePtr>& sentences) = 0;
    virtual void finishAppending() = 0;
    virtual void stop() = 0;
    virtual void deleteAudio() = 0;
};
