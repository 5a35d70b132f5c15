/*
 * Renders a run of text as audio with timed words, along a separate path for each provider. The
 * system voice goes through SpokenText, whose swaps bring the voice's marks back to the written
 * text. The two engine paths ask TTSClient for an audio file and take word times from the engine
 * or from the whisper model, which reads that same file, so the file is deleted only after
 * alignment. A failed run comes back as nothing. endAfterLastWord and startAtFirstWord change
 * audio and word times together, because the times count from the start of the buffer.
 */
#include "synthesis/RunSynthesizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUuid>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <unicode/uchar.h>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "core/Splitter.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/SystemSynthesizer.h"
#include "platform/audio/SystemVoices.h"
#include "platform/files/Folders.h"
#include "platform/queues/MainQueue.h"
#include "platform/text/TextBreaks.h"
#include "synthesis/AppleVoice.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"

namespace RunSynthesizer {
namespace {

// A rate of zero gives a duration of 0 instead of a division by zero.
double durationOf(const PCMBuffer& b) { return b.sampleRate() > 0 ? b.frameLength() / b.sampleRate() : 0; }

// Last resort when nothing timed the run: one word over the whole text and the whole duration. A
// 12-unit run at offset 30 lasting 2 s becomes {30, 12} from 0 to 2.
Word blockWord(const QString& text, int offset, double duration) {
    return Word{{offset, static_cast<int>(text.size())}, 0, duration};
}

// A thrown error becomes an empty list, so a failed alignment costs only the word times and the
// audio already made is still used.
std::vector<AlignedWord> alignFile(const QString& path, const QString& language) {
    try {
        return Supervisor::shared().whisper().align(path, language);
    } catch (...) {
        return {};
    }
}

// The engine's own word times of a run, on the splitter's words.
std::vector<Word> engineWords(const TTSClient::Synthesis& reply, const QString& spoken, int offset,
                              const QString& locale) {
    // The words are first located in the text that was really spoken, shifted by the run's offset
    // into the whole text, and only then regrouped on the splitter's words.
    return splitterWords(Splitter::locate(nlohmann::json(reply.words), Sentence(spoken, offset)), spoken, offset,
                         locale);
}

// Who read it, for every place that names the voice (the list is on the main thread).
void noteSpokenBy(const QString& voice, const TTSClient::Synthesis& reply) {
    if (reply.spokenBy.isEmpty()) return;
    // Both strings are captured by value, since the lambda runs later on the main thread, when the
    // reply may be gone.
    MainQueue::async([voice, who = reply.spokenBy] { VoiceCatalog::shared().noteSpokenBy(voice, who); });
}

// Only the end is trimmed: cutting blanks at the front would shift the positions that word ranges
// are counted from.
QString trailingTrimmed(const QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace()) --n;
    return text.left(n);
}

std::optional<AudioRun> apple(const QString& text, int offset, const LanguagePref& pref) {
    const QString voice = appleVoiceID(pref);
    // The first call returns the hook and the second runs it, so the vocabulary is fetched anew
    // for each run.
    const SpokenText spoken(text, SpokenText::respellings(pref.code, vocabulary()()));
    const SpokenAudioWait result;
    AppleVoice::speak(spoken.spoken, voice, 1.0, std::nullopt, result.completion());
    std::optional<SpokenAudio> audio = result.wait(30);
    if (!audio) {
        Log::write("run: apple voice " + voice + " produced nothing");
        return std::nullopt;
    }
    // Marks arrive as positions in the respelled text and must be mapped back before appleWords,
    // which works on the written text.
    const auto marks = writtenMarks(audio->words, spoken);
    // Taken before the buffer is moved out on the next line, as the duration can't be relied on
    // afterwards.
    const double duration = audio->duration();
    return AudioRun{std::move(audio->buffer), appleWords(marks, text, offset, duration)};
}

// The engine's request for a run's text.
TTSClient::Request engineRequest(const Request& run, const QString& text) {
    // The text is a separate argument because kokoro may send the run with an added mark, while
    // the other fields go as they are.
    return {text, run.pref.voice, run.romanize, run.aheadOfPlayback, run.givenUp};
}

// Speaks the run, with a continuation mark when another run of the sentence follows, and prefers
// the engine's own word times. Alignment is a fallback, used only when the engine timed nothing
// and the caller needs words.
std::optional<AudioRun> kokoro(const Request& run) {
    const QString& text = run.text;
    const int offset = run.offset;
    const LanguagePref& pref = run.pref;
    QString written = text, spokenText = text;
    std::optional<QString> mark = run.continuing ? continuation(text, pref.voice) : std::nullopt;
    if (mark) {
        // Trailing blanks go first so that the mark touches the last word: "Hello " is written as
        // "Hello" and spoken as "Hello,".
        written = trailingTrimmed(text);
        spokenText = written + *mark;
    }
    auto reply = TTSClient::synthesize(engineRequest(run, spokenText));
    if (!reply) return std::nullopt;
    noteSpokenBy(pref.voice, *reply);
    auto buffer = readWAV(reply->audioFile);
    if (!buffer) {
        TTSClient::removeEngineFile(reply->audioFile);
        return std::nullopt;
    }
    std::vector<Word> words;
    // Drops words that reach past the written text, such as one holding the added mark. With
    // offset 10 and "Hello", a word ending at 15 stays and one ending at 16 goes.
    for (const Word& w : engineWords(*reply, spokenText, offset, pref.code))
        if (w.range.end() <= offset + written.size()) words.push_back(w);
    // Needs the filtered words: the cut is measured from the last written word, which removes the
    // pause the mark brought. Without words the audio stays whole.
    if (mark) endAfterLastWord(*buffer, words);
    if (words.empty() && run.needsWords) {
        QElapsedTimer clock;
        clock.start();
        // Read before aligning, because the alignment may itself load the model.
        const bool warm = Supervisor::shared().whisper().isWarm();
        const double duration = durationOf(*buffer);
        const TimedWords timed =
            kokoroWords({}, text, offset, duration, [&] { return alignFile(reply->audioFile, pref.code.left(2)); });
        words = timed.words;
        Log::write(
            QString::asprintf("kokoro: no word times from the engine (%s) — %s in %.2fs%s, %d words, %.2fs of audio",
                              qPrintable(pref.code), qPrintable(wordSourceName(timed.source)), clock.elapsed() / 1000.0,
                              warm ? "" : " (whisper loaded cold)", static_cast<int>(words.size()), duration));
    }
    // The align callback above reads this file, so it can't be deleted any earlier.
    TTSClient::removeEngineFile(reply->audioFile);
    return AudioRun{std::move(*buffer), std::move(words)};
}

// Expects the two-letter code, not the full one of the pref.
bool alignable(const QString& language) {
    return Supervisor::shared().whisper().decodableLanguages().contains(language, Qt::CaseInsensitive);
}

// A run the speech model cannot align keeps the engine's word times: taking
// it again would give no alignment either, and would hold the reading up.
std::optional<AudioRun> supertonicWithEngineWords(const QString& text, int offset, const LanguagePref& pref,
                                                  const TTSClient::Synthesis& reply) {
    // Reads the engine's file and deletes it at once, whether or not the read worked. A caller
    // must therefore still have the file in place and must not use it afterwards.
    auto buffer = readWAV(reply.audioFile);
    TTSClient::removeEngineFile(reply.audioFile);
    if (!buffer) return std::nullopt;
    const double duration = durationOf(*buffer);
    std::vector<Word> words = fillGaps(engineWords(reply, text, offset, pref.code), text, offset, duration);
    Log::write(QString::asprintf("supertonic: no alignment for %s \u2014 %d words from the engine",
                                 qPrintable(pref.code), static_cast<int>(words.size())));
    // Two fallbacks in falling order of detail: words laid out by length, then a single block. The
    // result thus has at least one word.
    if (words.empty()) words = laidWords(text, offset, duration, pref.code);
    if (words.empty()) words = {blockWord(text, offset, duration)};
    return AudioRun{std::move(*buffer), std::move(words)};
}

// Synthesizes, then aligns the audio with the speech model if the language allows it and time is
// left. Each way out of alignment ends in supertonicWithEngineWords, so the run is never
// synthesized twice.
std::optional<AudioRun> supertonic(const Request& run) {
    const QString& text = run.text;
    const int offset = run.offset;
    const LanguagePref& pref = run.pref;
    const QString language = pref.code.left(2);
    const std::optional<double>& ahead = run.aheadOfPlayback;
    QElapsedTimer synthClock;
    synthClock.start();
    TTSClient::Request asked = engineRequest(run, text);
    // This path sends its request without romanize, even when the run carries one.
    asked.romanize.reset();
    auto reply = TTSClient::synthesize(asked);
    if (!reply) return std::nullopt;
    noteSpokenBy(pref.voice, *reply);
    // Decided before the file is read here, as the helper does its own reading and deleting.
    if (!alignable(language) || alignmentFailedFor(language))
        return supertonicWithEngineWords(text, offset, pref, *reply);
    auto buffer = readWAV(reply->audioFile);
    if (!buffer) {
        TTSClient::removeEngineFile(reply->audioFile);
        return std::nullopt;
    }
    // Covers the request and the reading of the file. It is taken off the lead the run came with:
    // 12 s ahead and 3 s spent leaves 9 s for the aligner.
    const double synthSeconds = synthClock.elapsed() / 1000.0;
    const double duration = durationOf(*buffer);
    // The aligner never holds a reading: without the time to spare, the
    // engine's own word times serve.
    const std::optional<double> left = ahead ? std::optional<double>(*ahead - synthSeconds) : std::nullopt;
    if (!alignmentKeepsUp(left, duration)) {
        Log::write(QString::asprintf("supertonic: no time to align %.2fs of audio (%.2fs left)", duration,
                                     left.value_or(0.0)));
        return supertonicWithEngineWords(text, offset, pref, *reply);
    }
    // Must be sampled before alignFile, which may load the model; asked afterwards, a slow first
    // run could pass for a warm one and spoil the measured pace.
    const bool warm = Supervisor::shared().whisper().isWarm();
    QElapsedTimer alignClock;
    alignClock.start();
    std::vector<AlignedWord> aligned = alignFile(reply->audioFile, language);
    const double alignSeconds = alignClock.elapsed() / 1000.0;
    // A cold model's load is no measure of its pace.
    if (warm) noteAlignmentTook(alignSeconds, duration);
    // Checks stand in for a speech model that finds nothing in this voice.
    if (kTestHome() && qEnvironmentVariable("QUORLINE_TEST_NO_ALIGNMENT") == "1") aligned.clear();
    Log::write(QString::asprintf("supertonic: synth %.2fs · align %.2fs · %d words", synthSeconds, alignSeconds,
                                 static_cast<int>(aligned.size())));
    // Located words come first and the gaps between them are filled after, so a few words the
    // model missed don't count as a failure.
    std::vector<Word> words = fillGaps(locate(aligned, text, offset, duration), text, offset, duration);
    if (words.empty()) {
        // Later runs of the language go straight to the engine's times.
        noteAlignmentFailed(language);
        return supertonicWithEngineWords(text, offset, pref, *reply);
    }
    // Failures count only in a row, so a success has to be noted too: two failures, a success and
    // another failure don't stop alignment.
    noteAlignmentWorked(language);
    TTSClient::removeEngineFile(reply->audioFile);
    return AudioRun{std::move(*buffer), std::move(words)};
}

}  // namespace

// Returns a reference to the one stored hook, so assigning to the result replaces it for later
// runs. The default loads the preferences on each call and caches nothing here.
std::function<std::vector<VocabEntry>()>& vocabulary() {
    static std::function<std::vector<VocabEntry>()> hook = [] { return PrefsStore::loadReadOnly().pronunciations(); };
    return hook;
}

// needsWords and continuing matter only to kokoro, and the system voice gets just text, offset and
// pref. The return after the switch covers a provider value outside the enum.
std::optional<AudioRun> synthesize(const Request& run) {
    switch (run.pref.provider) {
    case Provider::kokoro: return kokoro(run);
    case Provider::supertonic: return supertonic(run);
    case Provider::apple: return apple(run.text, run.offset, run.pref);
    }
    return std::nullopt;
}

std::optional<AudioRun> synthesize(const QString& text, int offset, const LanguagePref& pref, bool needsWords,
                                   const std::optional<QString>& romanize, bool continuing) {
    // No lead is given, so supertonic hands alignmentKeepsUp an empty time left, and the empty
    // givenUp means nothing can call the run off.
    return synthesize(Request{text, offset, pref, needsWords, romanize, continuing, std::nullopt, {}});
}

// The chosen voice wins if installed, then the best one for the language. Failing both, the chosen
// ID is returned as it is, so the result may name a voice that isn't installed.
QString appleVoiceID(const LanguagePref& pref) {
    if (SystemVoices::installed(pref.voice)) return pref.voice;
    if (auto best = ProviderRegistry::bestAppleVoice(pref.code)) return *best;
    return pref.voice;
}

std::optional<QString> continuation(const QString& text, const QString& voice) {
    // Works on whole code points, since the last UTF-16 unit of a rare character would be half a
    // surrogate pair and not count as a letter.
    const std::u32string scalars = text.trimmed().toStdU32String();
    if (scalars.empty()) return std::nullopt;
    const char32_t last = scalars.back();
    // Text that already ends in punctuation gets no second mark: "Hello" and "2024" get one,
    // "Hello." doesn't.
    if (!UnicodeFacts::isLetter(last) && !(UnicodeFacts::generalCategory(last) == U_DECIMAL_DIGIT_NUMBER))
        return std::nullopt;
    if (voice.startsWith('j')) return QString::fromUtf8("、");
    if (voice.startsWith('z')) return QString::fromUtf8("，");
    return QStringLiteral(",");
}

std::optional<PCMBuffer> readWAV(const QString& path) { return AudioFile::read(path); }

PCMBuffer trimmed(const PCMBuffer& buffer, double seconds) {
    const double wanted = std::max(seconds, 0.0) * buffer.sampleRate();
    // The clamp comes before the casts because converting a negative or too large double to an
    // unsigned integer is undefined. 1.5 s at 24000 Hz gives 36000 frames.
    const int64_t frames = static_cast<int64_t>(static_cast<uint32_t>(std::min(wanted, 4294967295.0)));
    // A cut at zero or past the end returns the buffer unchanged, so asking for 0 s yields the
    // whole audio, not an empty buffer.
    if (!(frames > 0 && frames < buffer.frameLength()) || buffer.channelCount() != 1) return buffer;
    PCMBuffer out = buffer.slice(0, frames);
    // The ramp avoids a click at the cut. At 24000 Hz it spans 240 frames, from a factor of
    // 240/240 down to 1/240, and it shrinks to fit a shorter buffer.
    const int64_t fade = std::min<int64_t>(static_cast<int64_t>(buffer.sampleRate() * 0.01), frames);
    float* y = out.channel(0);
    for (int64_t k = std::max<int64_t>(0, frames - fade); fade > 0 && k < frames; ++k)
        y[k] *= std::min(1.0, static_cast<double>(frames - k) / fade);
    return out;
}

std::optional<QString> writeWAV(const PCMBuffer& buffer, AudioFile::Encoding encoding) {
    // A fresh UUID per call keeps runs from overwriting each other's run.wav. The folder outlives
    // this call; nothing here removes it.
    const QString folder =
        Folders::temporary() + "/" + stitchFolderPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QDir().mkpath(folder);
    const QString path = folder + "/run.wav";
    if (!AudioFile::writeWAV(path, buffer, encoding)) return std::nullopt;
    return path;
}

void endAfterLastWord(PCMBuffer& buffer, std::vector<Word>& words, double tail) {
    if (words.empty()) return;
    // Takes the last element as the latest word, so the words must be in time order. A last word
    // ending at 1.40 s with a tail of 0.12 s cuts at 1.52 s.
    buffer = trimmed(buffer, words.back().end + tail);
    // Measured again, because trimmed may have left the buffer as it was or rounded down to a
    // whole frame.
    const double d = durationOf(buffer);
    for (Word& w : words) w.start = std::min(w.start, d), w.end = std::min(w.end, d);
}

// A word's sound starts and ends where a sample passes this: about -48 dBFS.
constexpr float kAudibleSample = 0.004f;

void endLastWordAtItsSound(const PCMBuffer& buffer, std::vector<Word>& words) {
    if (words.empty() || buffer.sampleRate() <= 0 || buffer.channelCount() <= 0) return;
    Word& last = words.back();
    const double rate = buffer.sampleRate();
    const float* y = buffer.channel(0);
    // The backward scan stops at the word's own start, so silence before the word is never
    // touched. Only the first channel is examined.
    const auto from = static_cast<int64_t>(std::max(0.0, last.start) * rate);
    auto end = std::min<int64_t>(buffer.frameLength(), static_cast<int64_t>(last.end * rate));
    while (end > from && std::fabs(y[end - 1]) <= kAudibleSample) --end;
    // A word with no audible sample keeps its end. Otherwise a word from 1.0 to 1.8 s whose sound
    // stops at 1.5 s ends at 1.5 s; the end never moves later.
    if (end > from) last.end = std::min(last.end, static_cast<double>(end) / rate);
}

void startAtFirstWord(PCMBuffer& buffer, std::vector<Word>& words, double lead) {
    if (words.empty() || buffer.sampleRate() <= 0) return;
    // Picked by earliest start, so this function doesn't depend on the order of the words.
    const Word& firstWord =
        *std::min_element(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.start < b.start; });
    // The engine's first word may open before its sound does: the cut goes
    // to the first audible sample inside that word, never past its end.
    const double rate = buffer.sampleRate();
    const auto wordEnd = std::min<int64_t>(buffer.frameLength(), static_cast<int64_t>(firstWord.end * rate));
    auto onset = static_cast<int64_t>(std::max(0.0, firstWord.start) * rate);
    const float* y = buffer.channelCount() > 0 ? buffer.channel(0) : nullptr;
    while (y && onset < wordEnd && std::fabs(y[onset]) <= kAudibleSample) ++onset;
    // No audible sample inside the word: fall back to the start the engine gave.
    if (onset >= wordEnd) onset = static_cast<int64_t>(std::max(0.0, firstWord.start) * rate);
    // Sound at 0.30 s with a lead of 0.01 s cuts 0.29 s.
    const auto frames = std::max<int64_t>(0, onset - static_cast<int64_t>(lead * rate));
    // With nothing to cut, or a cut that would take the whole buffer, audio and times both stay as
    // they were.
    if (frames <= 0 || frames >= buffer.frameLength()) return;
    buffer = buffer.slice(frames, buffer.frameLength() - frames);
    // Times move by the frames cut, so the word clock stays exact.
    const double cut = static_cast<double>(frames) / buffer.sampleRate();
    for (Word& w : words) {
        // The first word may open before the cut. With 0.29 s cut, a word from 0.20 to 0.60 s
        // would start at -0.09, so it becomes 0 to 0.31 s; the end is held at or after the start.
        w.start = std::max(0.0, w.start - cut);
        w.end = std::max(w.start, w.end - cut);
    }
}

}  // namespace RunSynthesizer
