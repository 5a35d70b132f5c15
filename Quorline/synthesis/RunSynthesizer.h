#pragma once
// Renders one language run into audio with one timed word per spoken word,
// for the three voice families, and shapes word times from the engine's
// words, the speech model's alignment and the system voice's marks.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/LanguagePref.h"
#include "core/Sentence.h"
#include "core/VocabEntry.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/PCMBuffer.h"
#include "recognition/WhisperEngine.h"
#include "synthesis/SpokenText.h"

// One rendered run: its audio and one word per spoken word, ranges in the
// whole text, times in seconds from the start of `buffer`.
struct AudioRun {
    PCMBuffer buffer;
    std::vector<Word> words;
};

namespace RunSynthesizer {

// One run asked of a voice, with what the reading that asks for it knows;
// the engine's voices get the reading's part with their request.
struct Request {
    QString text;
    int offset = 0;  // where the run starts in the whole text
    LanguagePref pref;
    bool needsWords = true;  // false for audio nobody follows word by word
    std::optional<QString> romanize;
    bool continuing = false;                // another run of its sentence follows
    std::optional<double> aheadOfPlayback;  // as TTSClient::Request
    std::function<bool()> givenUp;          // as TTSClient::Request
};
// Renders one run; nothing on failure. Blocks; never on the main thread.
std::optional<AudioRun> synthesize(const Request& run);
// A run that a listener waits for, with no reading to pace it or give it up.
std::optional<AudioRun> synthesize(const QString& text, int offset, const LanguagePref& pref, bool needsWords = true,
                                   const std::optional<QString>& romanize = std::nullopt, bool continuing = false);
// The system voice a pref is read with.
QString appleVoiceID(const LanguagePref& pref);
// The mark spoken after a run that another run of its sentence follows.
std::optional<QString> continuation(const QString& text, const QString& voice);
std::optional<PCMBuffer> readWAV(const QString& path);
// Cuts a mono buffer at a time, fading over its last 0.01 s.
PCMBuffer trimmed(const PCMBuffer& buffer, double seconds);
// Folders of a reading's audio are named by this prefix and a UUID.
inline constexpr const char* stitchFolderPrefix = "quorline-stitch-";
// "run.wav" in a new "quorline-stitch-" + UUID folder of the temporary folder;
// 16-bit unless asked otherwise: speech needs no more, and a long reading's
// audio takes half the room.
std::optional<QString> writeWAV(const PCMBuffer& buffer, AudioFile::Encoding encoding = AudioFile::Encoding::PCM16);
// Cuts the voice's silence before the first word, keeping `lead` seconds of
// it, and moves every word by what was cut.
void startAtFirstWord(PCMBuffer& buffer, std::vector<Word>& words, double lead = 0.01);
// The vocabulary a system-voice run respells with; replaceable by checks.
std::function<std::vector<VocabEntry>()>& vocabulary();

using AlignedWord = WhisperEngine::AlignedWord;

// Where a run's word times came from.
enum class WordSource { engine, aligned, block };
QString wordSourceName(WordSource source);
std::optional<WordSource> wordSource(const QString& name);

constexpr double minLastWord = 0.15;
constexpr double lastMarkAtEnd = 0.02;
constexpr double continuationTail = 0.12;
// Cuts the audio `tail` after the last word, for a run that another
// follows, and keeps every word time within what is left.
void endAfterLastWord(PCMBuffer& buffer, std::vector<Word>& words, double tail = continuationTail);
// Ends the last word where its sound does: a voice may time a phrase's last
// word on into the silence after it.
void endLastWordAtItsSound(const PCMBuffer& buffer, std::vector<Word>& words);

// Aligned words found in the text, in order, from where the last one ended.
std::vector<Word> locate(const std::vector<AlignedWord>& aligned, const QString& text, int offset, double duration);
// Adds a word for every untimed stretch of letters or numbers.
std::vector<Word> fillGaps(const std::vector<Word>& words, const QString& text, int offset, double duration);
// Every word of the text laid over the duration in proportion to its length,
// for a run nothing timed: the highlight still moves word by word.
std::vector<Word> laidWords(const QString& text, int offset, double duration, const QString& locale);
// Whether the speech model found no words in the language's last few runs
// in a row; such a language's runs keep the engine's word times without
// asking it again. One short run that finds nothing does not stop it.
constexpr int alignmentFailuresToStop = 3;
bool alignmentFailedFor(const QString& language);
void noteAlignmentFailed(const QString& language);
void noteAlignmentWorked(const QString& language);
// The speech model aligns a run only where it is done before playback reaches
// the run, with alignmentMargin times the time it took over each second of
// audio so far (smoothed; alignmentSecondsPerSecond before it has aligned
// any) and alignmentSlack to spare: what a listener waits for (no seconds
// left) and read-ahead on a machine too busy for it keep the engine's times.
constexpr double alignmentMargin = 2.0;
constexpr double alignmentSlack = 0.5;
constexpr double alignmentSecondsPerSecond = 0.5;
bool alignmentKeepsUp(std::optional<double> secondsLeft, double audioSeconds);
void noteAlignmentTook(double seconds, double audioSeconds);
struct TimedWords {
    std::vector<Word> words;
    WordSource source;
};
TimedWords kokoroWords(const std::vector<Word>& engineWords, const QString& text, int offset, double duration,
                       const std::function<std::vector<AlignedWord>()>& align);
// In text written without spaces, the engine's words laid onto the words
// the text splitter finds: several engine words inside one word become that
// word, and one engine word over several (a Japanese clause) shares its
// time among them by their length. Other text keeps its words.
std::vector<Word> splitterWords(const std::vector<Word>& words, const QString& text, int offset, const QString& locale);
// Marks with ranges in the written run text → words.
std::vector<Word> appleWords(const std::vector<WordMark>& marks, const QString& text, int offset, double duration);
// Marks in the spoken text → marks in the written text.
std::vector<WordMark> writtenMarks(const std::vector<WordMark>& marks, const SpokenText& spoken);

}  // namespace RunSynthesizer
