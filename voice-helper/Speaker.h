#pragma once
// What one synthesiser of the voice helper renders: 16-bit mono samples and,
// for every word it spoke, the written token the word came from and where its
// sound lies in the samples.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SpokenWord {
    int token = 0;          // ordinal of the written token, in text order
    std::string tokenText;  // that token as the synthesiser read it
    double start = 0;       // seconds
    double end = 0;
};

struct Rendering {
    int rate = 0;
    std::vector<int16_t> samples;
    std::vector<SpokenWord> words;
};

class Speaker {
public:
    virtual ~Speaker() = default;
    // Makes the voice ready (loading it the first time); false with a reason.
    virtual bool load(const std::string& voice, std::string& error) = 0;
    // `stretch` > 1 speaks slower.
    virtual std::optional<Rendering> speak(const std::string& voice, const std::string& text, double stretch,
                                           std::string& error) = 0;
};

// The one synthesiser this helper program is built with.
std::unique_ptr<Speaker> makeSpeaker();
