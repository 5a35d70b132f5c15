#pragma once
// A real recogniser for the voice tests: pocketsphinx with Debian's US English
// acoustic model, dictionary and general language model, one long-lived
// decoder, one whole utterance per call. The cepstral mean is taken over each
// utterance, so what was decoded before does not change the result.
#include <QString>
#include <optional>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

class Recognizer {
public:
    Recognizer();
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    bool ready() const { return decoder_ != nullptr; }
    // 16 kHz mono samples in [-1, 1] -> the words heard, lower case.
    QString decode(const std::vector<float>& samples);

private:
    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
};

// Word-level edit distance between a written sentence and what was heard
// (case and punctuation ignored).
int wordErrors(const QString& reference, const QString& heard);

// espeak-ng's own en-us voice, as the engine spoke English before: 16 kHz samples.
std::optional<std::vector<float>> espeakEnglish(const QString& text);
