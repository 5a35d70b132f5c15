#pragma once
// The pause at a cut within a sentence: the longest silence (5 ms windows
// below about -48 dBFS) from the start of the word before `cut` to the end of
// the word after it, in mono audio at `rate` whose words are `words` (times in
// that audio); -1 without a word on each side.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <QString>

#include "core/Sentence.h"

namespace cutpause {

// The stretch of `text` the model reads at once around `cut`, as [from, to):
// whole words taken on each side in turn while the stretch holds no more
// than `longest` characters, the most the engine reads in one piece; the
// whole sentence when it fits. The voice's pause at a comma turns on words
// well away from it, on both sides.
inline std::pair<int, int> stretchAround(const QString& text, int cut, qsizetype longest) {
    int from = cut, to = cut;
    for (bool grew = true; grew;) {
        grew = false;
        int start = from;
        while (start > 0 && text.at(start - 1).isSpace()) --start;
        while (start > 0 && !text.at(start - 1).isSpace()) --start;
        if (start < from && to - start <= longest) from = start, grew = true;
        int end = to;
        while (end < int(text.size()) && text.at(end).isSpace()) ++end;
        while (end < int(text.size()) && !text.at(end).isSpace()) ++end;
        if (end > to && end - from <= longest) to = end, grew = true;
    }
    return {from, to};
}

inline double pauseAt(const std::vector<float>& samples, int rate, const std::vector<Word>& words, int cut) {
    constexpr double kWindow = 0.005;
    constexpr float kSilent = 0.004f;
    const Word* before = nullptr;
    const Word* after = nullptr;
    for (const Word& w : words) {
        if (w.range.end() <= cut) before = &w;
        if (!after && w.range.location >= cut) after = &w;
    }
    if (!before || !after) return -1;
    const size_t window = size_t(rate * kWindow);
    int run = 0, longest = 0;
    for (size_t k = size_t(before->start / kWindow) * window; k + window <= samples.size() && k < after->end * rate;
         k += window) {
        double sum = 0;
        for (size_t i = 0; i < window; ++i) sum += double(samples[k + i]) * samples[k + i];
        run = std::sqrt(sum / double(window)) < kSilent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest * kWindow;
}

}  // namespace cutpause
