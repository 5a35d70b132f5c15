#pragma once
// A text respelled for a system voice: every accepted occurrence of a term is
// replaced by its spoken form, with a map of the swaps so that positions the
// voice reports can be brought back to the written text. UTF-16 throughout.
#include <QString>
#include <map>
#include <utility>
#include <vector>

#include "core/TextRange.h"

struct VocabEntry;

// A term as written and what a voice is given instead.
struct Respelling {
    QString term;
    QString say;
    bool operator==(const Respelling&) const = default;
};

struct SpokenText {
    struct Swap {
        TextRange written;
        TextRange spoken;
    };
    QString written;
    QString spoken;
    std::vector<Swap> swaps;

    SpokenText(const QString& text, const std::vector<Respelling>& respellings);

    // The respellings that apply to a reading language, longest term first.
    static std::vector<Respelling> respellings(const QString& language, const std::vector<VocabEntry>& vocabulary);
    // Longest term (UTF-16 length) first; equal lengths keep their order.
    static std::vector<Respelling> longestFirst(std::vector<Respelling> respellings);
    // The range of the written text that a range of the spoken text stands for.
    TextRange writtenRange(const TextRange& spokenRange) const;
};

// The built-in respellings of the product name for system voices.
namespace BrandSay {
// word → (two-letter language → respelling)
const std::map<QString, std::map<QString, QString>>& apple();
}

// A word a voice announced: its range in the text it was given, and the second
// of its audio at which the word begins.
struct WordMark {
    TextRange range;
    double start = 0;
    bool operator==(const WordMark&) const = default;
};

// The location of a range that stands for "not found".
constexpr int kNotFound = 0x7fffffff;
