#pragma once
// The system speech synthesiser (espeak-ng in its synchronous mode). It renders
// a text into 16-bit audio chunks and announces each word before its audio,
// with the word's range in UTF-16 units of the text. The library keeps global
// state, so every call into it holds one process-wide lock.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// An installed system voice.
struct SystemVoice {
    QString identifier;  // "espeak-ng." + the voice file ("espeak-ng.gmw/en-US")
    QString name;        // "English (America)"
    QString language;    // a locale code with a region where one is known ("en-US", "ko-KR")
    QString gender;      // "Female", "Male" or empty
    int quality = 1;     // every espeak-ng voice is of the default quality

    // Every installed voice, in the library's order.
    static std::vector<SystemVoice> all();
    // The system's look-up by identifier.
    static std::optional<SystemVoice> withIdentifier(const QString& identifier);
    using Lookup = std::function<std::optional<SystemVoice>(const QString&)>;
    // The voice only when the look-up finds one whose own identifier equals
    // the requested one exactly.
    static std::optional<SystemVoice> installed(const QString& identifier, const Lookup& lookup = withIdentifier);
};

namespace SystemSynthesizer {
// The rate scale of utterances: 0 slowest, 0.5 normal, 1 fastest.
constexpr float kMinimumRate = 0.0f;
constexpr float kDefaultRate = 0.5f;
constexpr float kMaximumRate = 1.0f;
// Words per minute of a rate on that scale.
int wordsPerMinute(float rate);

struct Callbacks {
    // One chunk of mono 16-bit audio; frames may be 0 only for the end signal.
    std::function<void(const int16_t* samples, int frames, int sampleRate)> onAudio;
    // A word about to be spoken: its UTF-16 range in the text.
    std::function<void(int location, int length)> onWord;
    // After the last audio: an empty chunk (onAudio with 0 frames), then this.
    std::function<void()> onFinish;
};

// Renders synchronously on the calling thread. False when the voice cannot be
// loaded or the library fails; callbacks may have run before a failure.
bool render(const QString& text, const QString& voiceIdentifier, float rate, const Callbacks& callbacks);
// The same on the synthesiser's own background thread; returns at once.
void renderAsync(const QString& text, const QString& voiceIdentifier, float rate, Callbacks callbacks);

// Maps 1-based code-point positions of text to UTF-16 (position, length).
std::pair<int, int> utf16Range(const QString& text, int codePointPosition, int codePointLength);
// A locale code for one of the library's language names ("en-us" → "en-US", "ko" → "ko-KR").
QString localeCode(const QString& espeakLanguage);
}
