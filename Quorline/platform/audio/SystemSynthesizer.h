#pragma once
// The system speech synthesiser (espeak-ng in its synchronous mode). It renders
// a text into 16-bit audio chunks and announces each word before its audio,
// with the word's range in UTF-16 units of the text. The library runs under
// the system voices' one lock; the callbacks run after it is released.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

// Renders synchronously on the calling thread with a voice of SystemVoices.
// False, with no callback run, when the voice cannot be loaded or the library fails.
bool render(const QString& text, const QString& voiceIdentifier, float rate, const Callbacks& callbacks);
// The same on the synthesiser's own background thread; returns at once.
void renderAsync(const QString& text, const QString& voiceIdentifier, float rate, Callbacks callbacks);

// Maps 1-based code-point positions of text to UTF-16 (position, length).
std::pair<int, int> utf16Range(const QString& text, int codePointPosition, int codePointLength);
}
