#pragma once
// Renders one language run into audio with one timed word per spoken word,
// for the three voice families, and shapes word times from the engine's
// words, the speech model's alignment and the system voice's marks.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/Sentence.h"
#include "recognition/WhisperEngine.h"
#include "synthesis/SpokenText.h"

namespace RunSynthesizer {

using AlignedWord = WhisperEngine::AlignedWord;

// Where a run's word times came from.
enum class WordSource { engine, aligned, block };
QString wordSourceName(WordSource source);
std::optional<WordSource> wordSource(const QString& name);

constexpr double minLastWord = 0.15;
constexpr double lastMarkAtEnd = 0.02;
constexpr double continuationTail = 0.12;

// Aligned words found in the text, in order, from where the last one ended.
std::vector<Word> locate(const std::vector<AlignedWord>& aligned, const QString& text, int offset, double duration);
// Adds a word for every untimed stretch of letters or numbers.
std::vector<Word> fillGaps(const std::vector<Word>& words, const QString& text, int offset, double duration);
struct TimedWords {
    std::vector<Word> words;
    WordSource source;
};
TimedWords kokoroWords(const std::vector<Word>& engineWords, const QString& text, int offset, double duration,
                       const std::function<std::vector<AlignedWord>()>& align);
// Marks with ranges in the written run text → words.
std::vector<Word> appleWords(const std::vector<WordMark>& marks, const QString& text, int offset, double duration);
// Marks in the spoken text → marks in the written text.
std::vector<WordMark> writtenMarks(const std::vector<WordMark>& marks, const SpokenText& spoken);

}  // namespace RunSynthesizer
